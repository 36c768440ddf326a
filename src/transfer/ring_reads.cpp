/*
 * Reads many whole files at once through a private io_uring: Read queues one read per file,
 * submits all together and matches each completion back to its file by index. A failure of the
 * ring as a whole shuts it down, and ok_ tells whether it still stands.
 */
#include "transfer/ring_reads.h"

#include <liburing.h>

#include <cerrno>

namespace ff {

struct RingReads::Ring {
  io_uring ring;
};

RingReads::RingReads() : ring_(std::make_unique<Ring>()) {
  ok_ = io_uring_queue_init(kBatch, &ring_->ring, 0) == 0;
  if (!ok_) return;
  io_uring_probe* probe = io_uring_get_probe_ring(&ring_->ring);
  // A ring that cannot do plain reads is of no use here, so it is closed again.
  ok_ = probe && io_uring_opcode_supported(probe, IORING_OP_READ);
  if (probe) io_uring_free_probe(probe);
  if (!ok_) io_uring_queue_exit(&ring_->ring);
}

RingReads::~RingReads() {
  if (ok_) io_uring_queue_exit(&ring_->ring);
}

bool RingReads::Read(std::span<RingRead> reads) {
  // The ring was made with kBatch entries, so a larger span could not get a slot for each read.
  if (!ok_ || reads.size() > kBatch) return false;
  io_uring& ring = ring_->ring;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    RingRead& read = reads[i];
    read.got = 0;
    read.status = {};
    io_uring_sqe* sqe = io_uring_get_sqe(&ring);
    io_uring_prep_read(sqe, read.fd, read.buffer, static_cast<unsigned>(read.want), 0);
    // The index lets each completion, which may come in any order, find its file.
    sqe->user_data = i;
  }
  std::size_t pending = reads.size();
  if (pending == 0) return true;
  int submitted = 0;
  do {
    submitted = io_uring_submit_and_wait(&ring, static_cast<unsigned>(pending));
  } while (submitted == -EINTR);
  // Part of it may not have gone: the reads that went are waited for, the
  // buffers being theirs until then, and the ring is given up.
  const bool whole = submitted == static_cast<int>(pending);
  // A negative result (an error) means nothing went, so nothing is waited for.
  if (!whole) pending = submitted > 0 ? static_cast<std::size_t>(submitted) : 0;
  while (pending > 0) {
    io_uring_cqe* cqe = nullptr;
    const int error = io_uring_wait_cqe(&ring, &cqe);
    if (error == -EINTR) continue;
    if (error < 0) {
      ok_ = false;
      io_uring_queue_exit(&ring);
      return false;
    }
    RingRead& read = reads[cqe->user_data];
    if (cqe->res >= 0)
      read.got = static_cast<std::size_t>(cqe->res);
    else
      read.status = Status(-cqe->res);
    io_uring_cqe_seen(&ring, cqe);
    --pending;
  }
  if (!whole) {
    ok_ = false;
    io_uring_queue_exit(&ring);
  }
  return whole;
}

}  // namespace ff
