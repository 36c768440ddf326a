#include "metadata/first_pages.h"

#include <fcntl.h>
#include <liburing.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>

#include "metadata/byte_source.h"

namespace ff {
namespace {

// What a completion was for: the file's index times four plus the step.
enum Step : std::uint64_t { kOpen = 0, kAdvise = 1, kRead = 2, kClose = 3 };

// Whether the kernel takes every operation the batch needs: opening into
// the ring's own file table, reading and closing there; advise tells
// whether it also takes the hint of how a file is read.
bool Supported(io_uring& ring, bool& advise) {
  io_uring_probe* probe = io_uring_get_probe_ring(&ring);
  if (!probe) return false;
  const bool all = io_uring_opcode_supported(probe, IORING_OP_OPENAT) &&
                   io_uring_opcode_supported(probe, IORING_OP_READ) &&
                   io_uring_opcode_supported(probe, IORING_OP_CLOSE);
  advise = io_uring_opcode_supported(probe, IORING_OP_FADVISE);
  io_uring_free_probe(probe);
  return all;
}

}  // namespace

struct FirstPages::Ring {
  io_uring ring;
};

FirstPages::FirstPages() {
  // The pages mapped at once, not one page fault after another.
  void* pages = ::mmap(nullptr, kBatch * kPage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (pages == MAP_FAILED) return;
  pages_ = static_cast<char*>(pages);
  auto* ring = new Ring;
  // Every request of a batch is taken, also behind one the kernel refuses.
  if (io_uring_queue_init(4 * kBatch, &ring->ring, IORING_SETUP_SUBMIT_ALL) != 0) {
    delete ring;
    return;
  }
  ring_ = ring;
  // The files of a batch are held in slots 0 to kBatch - 1 of the ring's
  // file table, never as descriptors of the process.
  ok_ = Supported(ring->ring, advise_) && io_uring_register_files_sparse(&ring->ring, kBatch) == 0;
  // Where the files are slow to come (a card), up to half a batch of them
  // opened at once by the kernel's workers (reads wait without one).
  unsigned workers[2] = {kBatch / 2, 0};
  if (ok_) io_uring_register_iowq_max_workers(&ring->ring, workers);
}

bool FirstPages::Offered() {
  static const bool offered = [] {
    io_uring ring;
    if (io_uring_queue_init(8, &ring, IORING_SETUP_SUBMIT_ALL) != 0) return false;
    bool advise = false;
    const bool ok = Supported(ring, advise) && io_uring_register_files_sparse(&ring, 1) == 0;
    io_uring_queue_exit(&ring);
    return ok;
  }();
  return offered;
}

FirstPages::~FirstPages() {
  if (ring_) {
    io_uring_queue_exit(&ring_->ring);
    delete ring_;
  }
  if (pages_) ::munmap(pages_, kBatch * kPage);
}

void FirstPages::Read(std::span<const File> files) {
  const std::size_t n = std::min(files.size(), kBatch);
  got_.fill(0);
  if (!ok_ || n == 0) return;
  io_uring& ring = ring_->ring;
  // A file of the ring's own table has no descriptor to close on exec.
  const int flags = (FileSourceOpenFlags() & ~O_CLOEXEC) | O_NONBLOCK;
  // Each file: open into its slot, (no reading ahead,) read its first
  // page, close the slot; the steps of one file follow each other also
  // where one fails. The ring holds the steps of a whole batch.
  const std::size_t steps = advise_ ? 4 : 3;
  if (io_uring_sq_space_left(&ring) < steps * n) {
    ok_ = false;
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto slot = static_cast<unsigned>(i);
    io_uring_sqe* open = io_uring_get_sqe(&ring);
    io_uring_prep_openat_direct(open, files[i].folderFd, files[i].name, flags, 0, slot);
    open->flags |= IOSQE_IO_HARDLINK;
    open->user_data = i * 4 + kOpen;
    if (advise_) {
      // Only the first page is wanted: no reading ahead (a slow card
      // would deliver many pages more for every file).
      io_uring_sqe* advise = io_uring_get_sqe(&ring);
      io_uring_prep_fadvise(advise, static_cast<int>(slot), 0, 0, POSIX_FADV_RANDOM);
      advise->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
      advise->user_data = i * 4 + kAdvise;
    }
    io_uring_sqe* read = io_uring_get_sqe(&ring);
    io_uring_prep_read(read, static_cast<int>(slot), pages_ + i * kPage, kPage, 0);
    read->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
    read->user_data = i * 4 + kRead;
    io_uring_sqe* close = io_uring_get_sqe(&ring);
    io_uring_prep_close_direct(close, slot);
    close->user_data = i * 4 + kClose;
  }
  std::size_t pending = steps * n;
  if (io_uring_submit_and_wait(&ring, static_cast<unsigned>(pending)) !=
      static_cast<int>(pending)) {
    // Not all of it went to the kernel: these files and all that follow
    // are read one by one instead.
    ok_ = false;
    return;
  }
  std::array<bool, kBatch> opened{};
  while (pending > 0) {
    io_uring_cqe* cqe = nullptr;
    const int error = io_uring_wait_cqe(&ring, &cqe);
    if (error == -EINTR) continue;
    if (error < 0) {
      // The ring broke down: what was read is not to be trusted.
      got_.fill(0);
      ok_ = false;
      return;
    }
    const std::size_t i = cqe->user_data / 4;
    const auto step = static_cast<Step>(cqe->user_data % 4);
    if (step == kOpen) opened[i] = cqe->res >= 0;
    if (step == kRead) got_[i] = cqe->res > 0 ? cqe->res : 0;
    io_uring_cqe_seen(&ring, cqe);
    --pending;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!opened[i]) got_[i] = 0;
}

}  // namespace ff
