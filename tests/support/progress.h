// A progress for tests that answers as a script says.
#pragma once

#include <functional>
#include <utility>

#include "transfer/outcome.h"

namespace ff::test {

class ScriptedProgress : public FileOperationProgress {
 public:
  explicit ScriptedProgress(std::function<bool(const TransferProgress&)> answer)
      : answer_(std::move(answer)) {}
  bool Report(const TransferProgress& status) override {
    ++calls;
    return answer_(status);
  }
  int calls = 0;

 private:
  std::function<bool(const TransferProgress&)> answer_;
};

}  // namespace ff::test
