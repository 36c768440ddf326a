// The result of an operation that can fail in an expected way: nothing, or
// the system's error number and the path it concerns. A failure the system
// has no text for (a database's answer, a file of a newer format) carries a
// message of its own.
#pragma once

#include <string>
#include <utility>

namespace ff {

class Status {
 public:
  // Success.
  Status() = default;
  // A failure with errno value error (0 gives success) concerning path.
  explicit Status(int error, std::string path = {}) : error_(error), path_(std::move(path)) {}
  // A failure told in words of its own: error is the errno value that
  // stands closest to it (EBUSY for a file another program holds, EIO for
  // one that cannot be read, ...) and must not be 0; message replaces the
  // system's text and names what it concerns itself.
  Status(int error, std::string path, std::string message)
      : error_(error), path_(std::move(path)), message_(std::move(message)) {}

  bool ok() const { return error_ == 0; }
  int error() const { return error_; }
  const std::string& path() const { return path_; }
  // The message of its own; empty where the system's text is used.
  const std::string& message() const { return message_; }
  // The message where there is one; otherwise "path: the system's text", or
  // the text alone without a path; empty for success.
  std::string Text() const;

 private:
  int error_ = 0;
  std::string path_;
  std::string message_;
};

// The errno value of a system call's answer: Status() for 0, else errno.
Status StatusOf(int answer, const std::string& path = {});

}  // namespace ff
