// The folders a transfer writes into, each opened once: made where they are
// missing, with names their file system accepts, and cleared of what a
// killed import left in them.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <unordered_map>

#include "transfer/disk.h"
#include "transfer/failure.h"

namespace ff {

struct TargetFolder {
  int fd = -1;
  dev_t dev = 0;
  std::string path;                // as made: refused characters replaced
  bool unnamedRefused = false;     // the file system has no unnamed files
  bool refusesCharacters = false;  // FAT, exFAT: some characters are refused in names
  // Made by this run: nothing stood in it but what the run brings, so no
  // name in it needs looking up.
  bool made = false;
};

// Splits a path into its folder and its name ("/x" is in "/", a bare name in
// the current folder).
void SplitPath(const std::string& path, std::string& folder, std::string& name);

// Every call goes through the disk given, which must outlive the object. Not
// thread-safe.
class TargetFolders {
 public:
  // tempPrefix begins the names of the hidden temporary files of imports.
  TargetFolders(Disk& disk, std::string_view tempPrefix) : disk_(disk), tempPrefix_(tempPrefix) {}
  // Closes every folder.
  ~TargetFolders();
  TargetFolders(const TargetFolders&) = delete;
  TargetFolders& operator=(const TargetFolders&) = delete;

  // The folder of target, opened (and made with every folder above it where
  // missing); name receives the file's name in it, with the characters its
  // file system refuses replaced. The folder lives as long as this object.
  Failure Open(const std::string& target, TargetFolder*& folder, std::string& name);

 private:
  Disk& disk_;
  std::string tempPrefix_;
  std::unordered_map<std::string, TargetFolder> folders_;
};

}  // namespace ff
