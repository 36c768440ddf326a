#include "transfer/archive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd.h"
#include "platform/temp_files.h"

namespace ff {
namespace {

// In a locked archive root: the folders that held hidden temporary files.
constexpr char kUnfinishedList[] = ".fotoferry-unfinished";

}  // namespace

ArchiveLock::~ArchiveLock() {
  if (fd_ >= 0) close(fd_);
}

bool ArchiveLock::Take(const std::string& root, std::string_view tempPrefix,
                       const std::function<bool(const std::string&)>& waiting) {
  if (root.empty() || fd_ >= 0) return true;
  fd_ = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return true;  // a root that cannot be opened fails each file on its own
  const std::string waitingFor = "Waiting for another import into " + root + " to finish";
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return true;  // a file system without locks
    if (waiting && !waiting(waitingFor)) return false;
    usleep(100'000);
  }
  RemoveUnfinished(tempPrefix);
  return true;
}

void ArchiveLock::RemoveUnfinished(std::string_view tempPrefix) {
  const Fd list(openat(fd_, kUnfinishedList, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (list.get() < 0) return;
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(list.get(), buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const Fd folder(open(text.substr(start, end - start).c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (folder.get() >= 0) RemoveStaleTempFiles(folder.get(), tempPrefix);
    start = end + 1;
  }
  // Every run into this root holds the lock: nothing listed is in use now.
  unlinkat(fd_, kUnfinishedList, 0);
}

void ArchiveLock::Note(const std::string& folder) {
  if (fd_ < 0 || !noted_.insert(folder).second) return;
  const Fd list(
      openat(fd_, kUnfinishedList, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  const std::string line = folder + "\n";
  if (list.get() >= 0 && write(list.get(), line.data(), line.size()) < 0) return;
}

void ArchiveLock::Done() {
  if (fd_ >= 0 && !noted_.empty()) unlinkat(fd_, kUnfinishedList, 0);
}

}  // namespace ff
