// The system calls through which a copy is written and its attributes set.
// The engine goes through this seam so that tests can inject the faults the
// kernel cannot make on demand: a copy damaged on its way to the disk, a
// file system that refuses permission bits.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "shell/content_hash.h"

namespace ff {

// Called every kReportEvery bytes and after the last chunk, with the bytes
// since the last call; answering false stops the copy with ECANCELED.
using CopyChunkCallback = std::function<bool(std::uint64_t bytes)>;

class CopyIo {
 public:
  // Bytes per read and write: small enough that the bytes just read are
  // still in the processor's cache when they are hashed and written.
  static constexpr std::uint64_t kChunk = 256u << 10;
  // Bytes between two callbacks (and after the last chunk).
  static constexpr std::uint64_t kReportEvery = 4u << 20;

  virtual ~CopyIo() = default;

  // Copies up to size bytes from the current offset of in to the current
  // offset of out, feeding every byte read into hash. Stops early, with 0,
  // when the input ends first. Answers 0 or an errno value; copied receives
  // the bytes written. Not thread-safe.
  virtual int CopyData(int in, int out, std::uint64_t size, ContentHash& hash,
                       std::uint64_t& copied, const CopyChunkCallback& onChunk);
  // Whether the last CopyData failed writing out (rather than reading in).
  bool WriteFailed() const { return writeFailed_; }
  // fchmod and futimens: 0 or an errno value.
  virtual int SetMode(int fd, mode_t mode);
  virtual int SetTimes(int fd, const timespec times[2]);

 protected:
  bool writeFailed_ = false;

 private:
  std::vector<char> buffer_;
};

}  // namespace ff
