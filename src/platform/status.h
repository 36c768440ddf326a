// The result of an operation that can fail in an expected way: nothing, or
// the system's error number and the path it concerns.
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

  bool ok() const { return error_ == 0; }
  int error() const { return error_; }
  const std::string& path() const { return path_; }
  // "path: the system's text", or the text alone without a path; empty for
  // success.
  std::string Text() const;

 private:
  int error_ = 0;
  std::string path_;
};

// The errno value of a system call's answer: Status() for 0, else errno.
Status StatusOf(int answer, const std::string& path = {});

}  // namespace ff
