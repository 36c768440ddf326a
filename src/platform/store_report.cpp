/*
 * Keeps one process-wide State, guarded by its mutex, holding the current sink and the set of
 * messages already told. ReportStoreProblem records a message there and delivers it after
 * releasing the lock. ScopedStoreReportSink swaps its own sink and memory in and puts the previous
 * ones back in its destructor.
 */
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
  bool keepMemory = false;
  StoreReportSink sink;
  std::set<std::string> told;
};

void ReportStoreProblem(const std::string& message) {
  State& state = Shared();
  StoreReportSink sink;
  {
    const std::lock_guard<std::mutex> lock(state.mutex);
    // insert answers false for a text already told, so a repeat returns before any delivery.
    if (!state.told.insert(message).second) return;
    // The sink is copied so that it runs after the lock is released, and a sink that reports again
    // can take the mutex.
    sink = state.sink;
  }
  if (sink) {
    sink(message);
  } else {
    std::cerr << "fotoferry: " << message << '\n';
  }
}

std::string StoreProblemSentence(const std::string& message) {
  std::string text = message;
  // Only an ASCII lowercase first byte is raised. For example, "the file" becomes "The file.".
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  if (text.empty() || text.back() != '.') text += '.';
  return text;
}

ScopedStoreReportSink::ScopedStoreReportSink(StoreReportSink sink, bool keepMemory)
    : saved_(new Saved) {
  State& state = Shared();
  const std::lock_guard<std::mutex> lock(state.mutex);
  saved_->keepMemory = keepMemory;
  saved_->sink = std::exchange(state.sink, std::move(sink));
  if (!keepMemory) saved_->told = std::exchange(state.told, {});
}

ScopedStoreReportSink::~ScopedStoreReportSink() {
  State& state = Shared();
  const std::lock_guard<std::mutex> lock(state.mutex);
  state.sink = std::move(saved_->sink);
  if (!saved_->keepMemory) state.told = std::move(saved_->told);
}

}  // namespace ff
