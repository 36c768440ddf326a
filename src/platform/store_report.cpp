#include "platform/store_report.h"

#include <iostream>
#include <mutex>
#include <set>
#include <utility>

namespace ff {
namespace {

struct State {
  std::mutex mutex;
  StoreReportSink sink;
  std::set<std::string> told;
};

State& Shared() {
  static State state;
  return state;
}

}  // namespace

struct ScopedStoreReportSink::Saved {
  StoreReportSink sink;
  std::set<std::string> told;
};

void ReportStoreProblem(const std::string& message) {
  State& state = Shared();
  StoreReportSink sink;
  {
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.told.insert(message).second) return;
    sink = state.sink;
  }
  if (sink) {
    sink(message);
  } else {
    std::cerr << "fotoferry: " << message << '\n';
  }
}

ScopedStoreReportSink::ScopedStoreReportSink(StoreReportSink sink) : saved_(new Saved) {
  State& state = Shared();
  const std::lock_guard<std::mutex> lock(state.mutex);
  saved_->sink = std::exchange(state.sink, std::move(sink));
  saved_->told = std::exchange(state.told, {});
}

ScopedStoreReportSink::~ScopedStoreReportSink() {
  State& state = Shared();
  const std::lock_guard<std::mutex> lock(state.mutex);
  state.sink = std::move(saved_->sink);
  state.told = std::move(saved_->told);
}

}  // namespace ff
