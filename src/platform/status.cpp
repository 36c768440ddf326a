/*
 * Turns a failed Status into text, and turns a system call's zero-or-not answer into a Status
 * carrying errno.
 */
#include "platform/status.h"

#include <cerrno>

#include "platform/error.h"

namespace ff {

std::string Status::Text() const {
  if (ok()) return {};
  if (!message_.empty()) return message_;
  return path_.empty() ? ErrnoText(error_) : path_ + ": " + ErrnoText(error_);
}

Status StatusOf(int answer, const std::string& path) {
  return answer == 0 ? Status() : Status(errno, path);
}

}  // namespace ff
