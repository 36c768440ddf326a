// The one way the metadata reader reads a file: positioned reads through a
// ByteSource, which counts what it was asked for, so that a test can see how
// much of a file a reading takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ff {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Reads up to size bytes at offset into buffer. Answers the count read,
  // fewer only at the end of the source or on a read error (0 then).
  // Every call is counted.
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size);
  // The size of the source in bytes, as it was when it was opened.
  virtual std::uint64_t Size() const = 0;

  std::uint64_t BytesRead() const { return bytesRead_; }
  std::uint64_t Reads() const { return reads_; }

 protected:
  virtual std::size_t DoReadAt(std::uint64_t offset, void* buffer, std::size_t size) = 0;

 private:
  std::uint64_t bytesRead_ = 0;
  std::uint64_t reads_ = 0;
};

// A file opened for reading; reads go straight to the file (pread). Where
// the process may, the file is opened without updating its access time, so
// that reading a card's pictures writes nothing to it.
class FileSource final : public ByteSource {
 public:
  // Opens path read-only; Ok() tells whether that succeeded (error() holds
  // the errno value when not).
  explicit FileSource(const std::string& path);
  // Opens path, whose size the caller knows already (no look-up).
  FileSource(const std::string& path, std::uint64_t size);
  // Opens name in the open folder folderFd (no walk along a full path), a
  // file whose size the caller knows already.
  FileSource(int folderFd, const char* name, std::uint64_t size);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool Ok() const { return fd_ >= 0; }
  int error() const { return error_; }
  std::uint64_t Size() const override { return size_; }

 protected:
  std::size_t DoReadAt(std::uint64_t offset, void* buffer, std::size_t size) override;

 private:
  int fd_ = -1;
  int error_ = 0;
  std::uint64_t size_ = 0;
};

// The flags a FileSource opens with now: read-only, and O_NOATIME until the
// system refused it once.
int FileSourceOpenFlags();

// A file whose first bytes were read ahead (first, which must outlive the
// source): reads inside them are served from memory, any other opens the
// file (once, name in the open folder folderFd) and reads it there.
class PrefetchedSource final : public ByteSource {
 public:
  PrefetchedSource(int folderFd, const char* name, std::uint64_t size, std::string_view first)
      : folderFd_(folderFd), name_(name), size_(size), first_(first) {}
  std::uint64_t Size() const override { return size_; }

 protected:
  std::size_t DoReadAt(std::uint64_t offset, void* buffer, std::size_t size) override;

 private:
  int folderFd_;
  const char* name_;
  std::uint64_t size_;
  std::string_view first_;
  std::unique_ptr<FileSource> file_;
};

// Bytes in memory, for tests and the fuzz target. The bytes must outlive the
// source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }

 protected:
  std::size_t DoReadAt(std::uint64_t offset, void* buffer, std::size_t size) override;

 private:
  std::string_view bytes_;
};

}  // namespace ff
