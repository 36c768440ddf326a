// Helpers of the file operation tests: scripted progress and the volumes of
// support/volumes.h.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "shell/file_operation.h"
#include "support/progress.h"
#include "support/volumes.h"

namespace ff::test {

// Test names for copy and move cases.
inline std::string OperationName(const testing::TestParamInfo<TStFileOp>& param) {
  return param.param == TStFileOp::fopMove ? "Move" : "Copy";
}

}  // namespace ff::test
