#include "log/log_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/error.h"
#include "platform/fd.h"
#include "platform/paths.h"
#include "platform/store_report.h"

namespace ff {
namespace {

[[noreturn]] void Fail(const std::string& file, int code) {
  throw Error("Cannot write the log file '" + file + "': " + ErrnoText(code));
}

[[noreturn]] void Refuse(const std::string& file) {
  throw Error("Cannot write the log file '" + file +
              "': it is not a plain file (a link, a pipe or a device); remove or rename it");
}

}  // namespace

TLogHandler::TLogHandler(const Clock& clock, const Environment& env)
    : LogSettings{DefaultLogFolder()}, clock_(clock), env_(env) {}

TLogHandler::TLogHandler(LogStore store, const Clock& clock, const Environment& env)
    : LogSettings{store.defaultLogPath}, store_(std::move(store)), clock_(clock), env_(env) {
  LoadLogSettings();
  DeleteOldLogs();
}

TLogHandler::~TLogHandler() {
  try {
    SaveLogSettings();
  } catch (...) {
    // At exit there is nobody to tell: the settings are simply not stored.
  }
}

TLogHandler::Stored TLogHandler::ReadStored() {
  Registry key(RootKey::LocalMachine, store_->hiveFolder);
  // A key that may only be read is read all the same.
  if (!key.OpenKey(store_->keyPath, false) && !key.OpenKeyForReading(store_->keyPath))
    return key.Unreadable() ? Stored::kUnreadable : Stored::kMissing;
  ReadLogSettings(key, *this);
  return Stored::kRead;
}

bool TLogHandler::RunSetup() { return store_ && store_->setup && store_->setup(); }

void TLogHandler::LoadLogSettings() {
  if (!store_) return;
  // The dialog comes back while it is confirmed and the key still does not
  // open; a loop rather than recursion, so no confirmation can exhaust the stack.
  // A file that cannot be read was reported; the dialog could not store
  // anything there either, so the defaults stand.
  while (ReadStored() == Stored::kMissing && RunSetup()) {
  }
}

bool TLogHandler::ShowLogSetup() {
  if (!RunSetup()) return false;
  LoadLogSettings();
  return true;
}

void TLogHandler::SaveLogSettings() {
  if (!store_) return;
  Registry key(RootKey::LocalMachine, store_->hiveFolder);
  // Where the file may only be read, settings stored as they are need no save.
  if (!key.OpenKey(store_->keyPath, true) && !key.OpenKeyForReading(store_->keyPath)) {
    // Defaults that could not be stored lose nothing: they are the defaults
    // again at the next start.
    const LogSettings defaults{store_->defaultLogPath};
    if (LogPath != defaults.LogPath || LogKeepDays != defaults.LogKeepDays ||
        UseDebugLog != defaults.UseDebugLog || UseErrorLog != defaults.UseErrorLog ||
        UseInfoLog != defaults.UseInfoLog)
      ReportStoreProblem("the log settings could not be saved: " + key.WriteProblem());
    return;
  }
  try {
    WriteLogSettings(key, *this);
  } catch (const Error&) {
    ReportStoreProblem("the log settings could not be saved: " + key.WriteProblem());
  }
}

int TLogHandler::DeleteOldLogs() {
  return SweepLogFolder(LogPath, RetentionCutoff(env_.ToLocal(clock_.Now()), LogKeepDays));
}

std::string TLogHandler::LogFileName(Instant instant) const {
  const CalendarTime t = env_.ToLocal(instant);
  return JoinPath(LogPath,
                  PadNumber(t.year, 4) + PadNumber(t.month, 2) + PadNumber(t.day, 2) + " Info.txt");
}

void TLogHandler::WriteLog(std::string_view message, bool always) {
  if (!always && !UseInfoLog) return;
  Append(&message, 1);
}

void TLogHandler::WriteLogRecords(const std::vector<std::string>& messages, bool always) {
  if ((!always && !UseInfoLog) || messages.empty()) return;
  const std::vector<std::string_view> views(messages.begin(), messages.end());
  Append(views.data(), views.size());
}

void TLogHandler::Append(const std::string_view* messages, size_t count) {
  if (Discard) return;
  // One reading of the clock names the file and stamps the records, so a
  // record never lands in the file of another day.
  const Instant now = clock_.Now();
  const CalendarTime t = env_.ToLocal(now);
  const std::string file = LogFileName(now);
  const std::string stamp =
      PadNumber(t.hour, 2) + PadNumber(t.minute, 2) + PadNumber(t.second, 2) + '\t';

  // A link is never followed, and a pipe never blocks the open.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  Fd fd(::open(file.c_str(), kFlags, 0644));
  if (fd.get() < 0 && errno == ENOENT) {
    MakeFolders(LogPath);  // a failure shows up when the file is opened
    fd = Fd(::open(file.c_str(), kFlags, 0644));
  }
  if (fd.get() < 0 && errno == ELOOP) Refuse(file);
  if (fd.get() < 0 && errno == ENXIO) Refuse(file);  // a pipe nobody reads
  if (fd.get() < 0) Fail(file, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && !S_ISREG(st.st_mode)) Refuse(file);
  const off_t before = S_ISREG(st.st_mode) ? st.st_size : -1;

  // The records go out in gathered writes, without copying the messages.
  std::vector<iovec> parts;
  parts.reserve(count * 3);
  for (size_t i = 0; i < count; ++i) {
    parts.push_back({const_cast<char*>(stamp.data()), stamp.size()});
    parts.push_back({const_cast<char*>(messages[i].data()), messages[i].size()});
    parts.push_back({const_cast<char*>("\r\n"), 2});
  }
  iovec* next = parts.data();
  size_t left = parts.size();
  while (left > 0) {
    const ssize_t n = ::writev(fd.get(), next, static_cast<int>(std::min<size_t>(left, IOV_MAX)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = n < 0 ? errno : ENOSPC;
      // Take the partial records back so the log stays a sequence of whole records.
      if (before >= 0) (void)!::ftruncate(fd.get(), before);
      Fail(file, code);
    }
    size_t done = static_cast<size_t>(n);
    while (left > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  if (::close(fd.release()) != 0) Fail(file, errno);
}

}  // namespace ff
