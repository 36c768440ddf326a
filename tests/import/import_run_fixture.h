// The import run with the real transfer on a disk a test can script, the
// card a folder of the test's own.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "import/import_run.h"
#include "import/naming_template.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "support/error_of.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "transfer/faulty_disk.h"

namespace ff::test {

// The system's disk, with chosen files made to fail, to lose their source's
// removal or to be cancelled, by their names on the card. Calls through it
// are counted; during runs once the copies are made durable.
class ScriptedDisk : public FaultyDisk {
 public:
  std::vector<std::string> failNames;  // the source cannot be read
  std::vector<std::string> keptNames;  // copied, but the source stays
  std::function<void()> during;        // runs once the files are transferred
  int opens = 0;

  Status Open(int dirFd, const std::string& name, int flags, mode_t mode, int& fd) override {
    ++opens;
    if (Named(failNames, name)) return Status(EACCES);
    return FaultyDisk::Open(dirFd, name, flags, mode, fd);
  }
  Status Unlink(const std::string& path) override {
    if (Named(keptNames, path)) return Status(EROFS);
    return FaultyDisk::Unlink(path);
  }
  Status Read(int fd, char* buffer, std::size_t size, std::size_t& got) override {
    const Status read = FaultyDisk::Read(fd, buffer, size, got);
    Count(fd, got);
    return read;
  }
  Status ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset,
                std::size_t& got) override {
    const Status read = FaultyDisk::ReadAt(fd, buffer, size, offset, got);
    Count(fd, got);
    return read;
  }
  // How many bytes were read of the file at path, all reads together.
  std::uint64_t BytesRead(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    const std::lock_guard lock(countMutex_);
    return bytesRead_[st.st_ino];
  }
  Status SyncFileSystem(int fd) override {
    const Status synced = FaultyDisk::SyncFileSystem(fd);
    if (during) during();
    return synced;
  }

 private:
  void Count(int fd, std::size_t got) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return;
    const std::lock_guard lock(countMutex_);
    bytesRead_[st.st_ino] += got;
  }
  std::mutex countMutex_;
  std::map<ino_t, std::uint64_t> bytesRead_;
  // Whether path is a file of the card named in names.
  static bool Named(const std::vector<std::string>& names, const std::string& path) {
    return path.find("/card/") != std::string::npos &&
           std::find(names.begin(), names.end(), FileNamePart(path)) != names.end();
  }
};

// The card is the source folder itself.
class FakeDrives : public SourceDrives {
 public:
  std::string type = "Fixed";
  bool formatAnswer = false;
  int formats = 0;
  std::string DriveOf(const std::string& path) override { return path; }
  std::string DriveTypeName(const std::string&) override { return type; }
  std::string volume = "/dev/sdz1, vfat, \"CARD\"";
  std::string FormatVolumeOf(const std::string&, std::string& why) override {
    if (volume.empty()) why = "The disk service is not running.";
    return volume;
  }
  bool Format(const std::string&, std::string& why) override {
    ++formats;
    if (!formatAnswer) why = "the card is write-protected";
    return formatAnswer;
  }
  // The ejects asked for, each with the targets it was given.
  std::vector<std::vector<std::string>> ejects;
  bool Eject(const std::string&, const std::vector<std::string>& targets,
             std::string& message) override {
    ejects.push_back(targets);
    message = "The card CARD is unmounted and powered off: you can remove it.";
    return true;
  }
};

class FakePrompts : public ImportPrompts {
 public:
  bool answer = false;
  std::vector<std::string> asked;
  std::vector<std::string> told;
  bool Confirm(const std::string& text) override {
    asked.push_back(text);
    return answer;
  }
  void Inform(const std::string& text) override { told.push_back(text); }
};

class ImportRunTest : public ::testing::Test {
 protected:
  ImportRunTest() : clock_(UtcInstant(2026, 12, 11, 10)), log_(clock_, env_) {
    log_.LogPath = dir_ / "log";
    options_.settings.sourceFolder = dir_ / "card";
    options_.settings.searchPattern = "*.jpg";
    options_.settings.importRoot = dir_ / "new/archive";
    options_.settings.fileTemplate = StoredToTemplate("{File.Filename}");
  }

  std::string Card(const std::string& name, Instant created) {
    const std::string path = dir_ / ("card/" + name);
    test::WriteFile(path, name);
    test::SetTime(path, created);
    return path;
  }

  ImportRunReport Run() {
    options_.disk = &disk_;
    return RunImport(options_, drives_, prompts_, env_, clock_, log_);
  }

  std::string Log() { return test::ReadFile(log_.LogFileName(clock_.Now())); }

  static Instant Times(const std::string& path, Instant* access = nullptr) {
    struct stat st {};
    stat(path.c_str(), &st);
    if (access) *access = Instant{st.st_atim.tv_sec, static_cast<std::int32_t>(st.st_atim.tv_nsec)};
    return Instant{st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
  }

  test::TempDir dir_;
  test::FakeEnvironment env_;
  test::FakeClock clock_;
  TLogHandler log_;
  ImportRunOptions options_;
  ScriptedDisk disk_;
  FakeDrives drives_;
  FakePrompts prompts_;
};

}  // namespace ff::test
