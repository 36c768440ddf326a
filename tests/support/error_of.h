// The message of the error an action raises, for tests that compare it.
#pragma once

#include <functional>
#include <string>

#include "platform/error.h"

namespace ff::test {

// The text of the ff::Error that action throws, or "(no error)".
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace ff::test
