// What the transfer tests share: a card and an archive folder in a
// temporary folder, and runs of TransferFiles through the disk twin.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "faulty_disk.h"
#include "platform/error.h"
#include "support/progress.h"
#include "support/temp_dir.h"
#include "support/volumes.h"
#include "transfer/transfer.h"

namespace ff::test {

using Lines = std::vector<std::string>;

class TransferTest : public testing::Test {
 protected:
  std::string In(const std::string& name) const { return dir_ / ("card/" + name); }
  std::string Out(const std::string& name) const { return dir_ / ("archive/" + name); }

  // Carries the jobs through the twin (unless options name another disk);
  // the result is kept in result_ and answered.
  const TransferResult& Transfer(const std::vector<TransferJob>& jobs, TransferOptions options = {},
                                 FileOperationProgress* progress = nullptr) {
    if (!options.disk) options.disk = &disk_;
    result_ = TransferFiles(jobs, options, progress);
    return result_;
  }
  // Carries card/NAME to archive/NAME for every name.
  const TransferResult& Transfer(const Lines& names, TransferOptions options = {},
                                 FileOperationProgress* progress = nullptr) {
    std::vector<TransferJob> jobs;
    for (const std::string& name : names) jobs.push_back({In(name), Out(name)});
    return Transfer(jobs, options, progress);
  }
  // Whether every file of the last transfer arrived.
  bool AllArrived() const {
    for (const FileOutcome& item : result_.items)
      if (!item.Succeeded() || !item.Arrived()) return false;
    return true;
  }
  const FileOutcome& Item(std::size_t i) const { return result_.items.at(i); }

  static ino_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  static TransferOptions Moving() {
    TransferOptions options;
    options.move = true;
    return options;
  }

  TempDir dir_;
  FaultyDisk disk_;
  PosixDisk ownDisk_;  // the system's own, for a real volume
  TransferResult result_;
};

// How a case carries its files: a copy, a move within one volume (a
// rename), or a move across volumes (a copy whose source goes).
enum class Carry { kCopy, kRename, kMoveAcross };

inline std::string CarryName(const testing::TestParamInfo<Carry>& param) {
  switch (param.param) {
    case Carry::kCopy:
      return "Copy";
    case Carry::kRename:
      return "Rename";
    case Carry::kMoveAcross:
      return "MoveAcross";
  }
  return "?";
}

// A transfer test run for each way of carrying.
class CarryTest : public TransferTest, public testing::WithParamInterface<Carry> {
 protected:
  CarryTest() {
    if (GetParam() == Carry::kMoveAcross) disk_.ActAsTwoVolumes();
  }
  bool moving() const { return GetParam() != Carry::kCopy; }
  TransferOptions Options() const {
    TransferOptions options;
    options.move = moving();
    return options;
  }
};

#define FF_CARRY_CASES(suite)                                                              \
  INSTANTIATE_TEST_SUITE_P(                                                                \
      Carries, suite,                                                                      \
      testing::Values(test::Carry::kCopy, test::Carry::kRename, test::Carry::kMoveAcross), \
      test::CarryName)

// Another import holding folder's lock until the transfer says that it
// waits for it; what it said is in waited.
class HeldLock {
 public:
  explicit HeldLock(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY)),
        progress_([this](const TransferProgress& s) {
          if (waited.empty() && s.current.starts_with("Waiting")) {
            waited = s.current;
            flock(fd_, LOCK_UN);
          }
          return true;
        }) {
    EXPECT_EQ(flock(fd_, LOCK_EX), 0) << folder;
  }
  ~HeldLock() { close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  // The progress to give the transfer.
  ScriptedProgress* Progress() { return &progress_; }
  std::string waited;

 private:
  int fd_;
  ScriptedProgress progress_;
};

}  // namespace ff::test
