// Whole small files read at once: one submission of many reads, so that the
// block layer sends them to the disk together (and joins those that lie
// side by side) instead of one request and one wait per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/status.h"

namespace ff {

// One file to read from offset 0 into a buffer.
struct RingRead {
  int fd = -1;
  char* buffer = nullptr;  // room for want bytes
  std::size_t want = 0;    // the bytes asked for
  std::size_t got = 0;     // the bytes read: fewer than want only at the end of the file
  Status status;
};

// An io_uring of its own; one thread at a time.
class RingReads {
 public:
  // The most reads one Read submits at once.
  static constexpr std::size_t kBatch = 64;

  RingReads();
  ~RingReads();
  RingReads(const RingReads&) = delete;
  RingReads& operator=(const RingReads&) = delete;

  // Whether the system gave the ring (a kernel or a sandbox may refuse it).
  bool ok() const { return ok_; }
  // Reads every file of reads (at most kBatch): got and status answer for
  // each. False when the ring failed as a whole: nothing of the answers is
  // to be trusted, and the ring is not ok any more.
  bool Read(std::span<RingRead> reads);

 private:
  struct Ring;
  std::unique_ptr<Ring> ring_;
  bool ok_ = false;
};

}  // namespace ff
