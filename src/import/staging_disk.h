// The disk an import from a camera's stage goes through: the system's own,
// but a stage file's bytes are waited for until the camera gave them, a
// read of it is checked against what the camera sent, it is never renamed
// away (a move copies it), and its removal removes the file on the camera.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "transfer/content_hash.h"
#include "transfer/disk.h"

namespace ff {

class CameraStage;

class StagingDisk final : public PosixDisk {
 public:
  explicit StagingDisk(CameraStage& stage) : stage_(stage) {}

  Status Open(int dirFd, const std::string& name, int flags, mode_t mode, int& fd) override;
  void Advise(int fd, int advice) override;
  Status Duplicate(int fd, int& copy) override;
  Status Close(int fd) override;
  Status Stat(int dirFd, const std::string& name, struct stat& st) override;
  Status Read(int fd, char* buffer, std::size_t size, std::size_t& got) override;
  Status ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset,
                std::size_t& got) override;
  Status HashStored(int fd, ContentHash& hash, std::uint64_t& read, std::vector<char>& buffer,
                    std::uint64_t expected) override;
  void HashStoredFiles(std::vector<FileToHash>& files, std::vector<char>& buffer) override;
  Status RenameNoReplace(int fromDir, const std::string& from, int toDir,
                         const std::string& to) override;
  Status Link(int fromDir, const std::string& from, int toDir, const std::string& to) override;
  Status Rename(int fromDir, const std::string& from, int toDir, const std::string& to) override;
  Status Unlink(const std::string& path) override;
  std::string GoneText(const std::string& folder) override;
  // What the camera sent of the file, hashed as it came in.
  std::optional<ContentDigest> SourceDigest(int fd) override;

 private:
  // A stage file open for the transfer: how many descriptors of it.
  struct Reading {
    int open = 0;
  };
  int StagedFd(int fd) const;
  bool AsSent(int fd, std::uint64_t& read, ContentDigest& digest);
  int Staged(int dirFd, const std::string& name) const;

  CameraStage& stage_;
  mutable std::mutex mutex_;
  std::unordered_map<int, int> fds_;  // descriptor: stage file index
  std::unordered_map<int, Reading> readings_;
};

}  // namespace ff
