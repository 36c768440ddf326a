// Problems with the settings stores that the user hears of once per process:
// a file that cannot be read, a value of the wrong type, a save that could
// not be written. The front end decides where the text goes.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ff {

using StoreReportSink = std::function<void(const std::string& message)>;

// Hands message to the current sink unless the same text was reported
// before in this process. The default sink writes "fotoferry: " + message
// to stderr. Any thread may call it.
void ReportStoreProblem(const std::string& message);

// The message as a sentence for a message box: a capital first letter and
// a full stop.
std::string StoreProblemSentence(const std::string& message);

// Sends the reports to sink for the lifetime of the object, with a fresh
// memory of what was told unless keepMemory is set; restores the previous
// sink (and memory) after.
class ScopedStoreReportSink {
 public:
  explicit ScopedStoreReportSink(StoreReportSink sink, bool keepMemory = false);
  ~ScopedStoreReportSink();
  ScopedStoreReportSink(const ScopedStoreReportSink&) = delete;
  ScopedStoreReportSink& operator=(const ScopedStoreReportSink&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace ff
