// The first page of many files read together: through an io_uring where the
// system offers one, a batch of files is opened, read and closed with one
// system call instead of three for every file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace ff {

class FirstPages {
 public:
  static constexpr std::size_t kPage = 4096;
  static constexpr std::size_t kBatch = 128;

  // A file to read: name in the open folder folderFd (or a path, with
  // AT_FDCWD).
  struct File {
    int folderFd;
    const char* name;
  };

  // Sets up the ring; Ok() tells whether the system gave one that opens,
  // reads and closes files.
  FirstPages();
  ~FirstPages();
  FirstPages(const FirstPages&) = delete;
  FirstPages& operator=(const FirstPages&) = delete;

  bool Ok() const { return ok_; }
  // Whether this system gives rings that do (asked once per process).
  static bool Offered();

  // Reads the first page of each of files (at most kBatch). Page(i) then
  // holds what was read of files[i], empty where it could not be opened or
  // read, until the next Read.
  void Read(std::span<const File> files);
  std::string_view Page(std::size_t i) const {
    return {pages_ + i * kPage, static_cast<std::size_t>(got_[i])};
  }

 private:
  struct Ring;
  Ring* ring_ = nullptr;
  bool ok_ = false;
  bool advise_ = false;    // the kernel takes the hint that a file is read at random
  char* pages_ = nullptr;  // kBatch pages, mapped at once
  std::array<int, kBatch> got_{};
};

}  // namespace ff
