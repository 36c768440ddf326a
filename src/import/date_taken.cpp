#include "import/date_taken.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

#include "metadata/first_pages.h"
#include "platform/fat_clock.h"

namespace ff {
namespace {

constexpr std::int64_t kDaysFrom1899To1970 = 25'569;

std::int64_t SecondsSince1899(const CalendarTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86'400 + t.hour * 3'600 + t.minute * 60 + t.second;
}

// Seconds since 1970 of a calendar time, read as UTC.
std::int64_t UnixSeconds(const CalendarTime& t) {
  return SecondsSince1899(t) - kDaysFrom1899To1970 * 86'400;
}

std::int64_t Order(const CalendarTime& local, std::int32_t nanoseconds) {
  return SecondsSince1899(local) * 1'000'000'000 + nanoseconds;
}

// The local time of the instant a wall clock with a known offset names.
CalendarTime LocalOf(const CalendarTime& wall, int offsetMinutes, const Environment& env) {
  return env.ToLocal(Instant{UnixSeconds(wall) - std::int64_t(offsetMinutes) * 60, 0});
}

// Maps the whole pages of [data, data + size) with one system call: memory
// written for the first time otherwise costs a page fault for every page,
// which is slow (in virtual machines above all).
void Prefault(const void* data, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + page - 1) & ~(page - 1), end = (start + size) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

// The folder of the files a reading thread opens, held open while files of
// the same folder follow: each file is opened by its name in it, without
// walking its whole path again.
class HeldFolder {
 public:
  HeldFolder() = default;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  ~HeldFolder() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Whether file lies in the folder held now.
  bool Holds(const FileDescriber::Found& file) const {
    return tried_ && Folder(file.source) == std::string_view(path_);
  }

  // The file as a name in its folder, which is held from now on (its full
  // path where the folder cannot be opened). Valid while the folder is.
  FirstPages::File Locate(const FileDescriber::Found& file) {
    const std::string_view folder = Folder(file.source);
    if (folder.empty()) return {AT_FDCWD, file.source.c_str()};
    if (!tried_ || folder != path_) {
      if (fd_ >= 0) ::close(fd_);
      path_.assign(folder);
      fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      tried_ = true;
    }
    if (fd_ < 0) return {AT_FDCWD, file.source.c_str()};
    return {fd_, file.source.c_str() + folder.size() + 1};
  }

 private:
  // The folder part of path; empty for a name alone or a file of "/".
  static std::string_view Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view()
                                      : std::string_view(path).substr(0, slash);
  }

  std::string path_;
  int fd_ = -1;
  bool tried_ = false;
};

}  // namespace

CalendarTime FileDescriber::LocalClock::ToLocal(Instant instant) {
  const std::int64_t hour = instant.seconds - ((instant.seconds % 3'600) + 3'600) % 3'600;
  if (!known_ || hour != hour_) {
    // The offset at both ends of the hour: where they differ, the zone
    // changes within it, and each instant of it is asked on its own.
    const std::int64_t first = UnixSeconds(env_.ToLocal(Instant{hour, 0})) - hour;
    const std::int64_t last = UnixSeconds(env_.ToLocal(Instant{hour + 3'599, 0})) - hour - 3'599;
    known_ = first == last;
    if (!known_) return env_.ToLocal(instant);
    hour_ = hour;
    offset_ = first;
  }
  CalendarTime local = DecodeDateTime(InstantToDateTime(Instant{instant.seconds + offset_, 0}));
  local.millisecond = instant.nanoseconds / 1'000'000;
  return local;
}

FileDescriber::FileDescriber(const Environment& env, const std::string& sourceFolder,
                             bool readPictures, const MountSource& mounts)
    : env_(env),
      readPictures_(readPictures),
      fatOffset_(FatClockOffsetOf(sourceFolder, mounts)),
      clock_(env) {}

TFileInfo FileDescriber::FileOnly(std::string source, Instant creation) const {
  return TFileInfo(std::move(source), creation,
                   fatOffset_ ? FatWallClock(creation, *fatOffset_) : clock_.ToLocal(creation));
}

TFileInfo FileDescriber::Describe(std::string source, Instant creation, ByteSource* opened) const {
  TFileInfo info = FileOnly(std::move(source), creation);
  if (readPictures_)
    info.SetPicture(MakePictureFacts(
        opened ? ReadPictureMetadata(*opened, info.Path()) : ReadPictureMetadata(info.Path()), info,
        env_));
  return info;
}

std::vector<TFileInfo> FileDescriber::DescribeAll(const std::vector<Found>& files) const {
  std::vector<TFileInfo> infos;
  infos.reserve(files.size());
  Prefault(infos.data(), files.size() * sizeof(TFileInfo));
  for (const Found& file : files) infos.push_back(FileOnly(file.source, file.creation));
  if (!readPictures_) return infos;
  const auto describe = [&](std::size_t i, ByteSource& source) {
    TFileInfo& info = infos[i];
    info.SetPicture(MakePictureFacts(ReadPictureMetadata(source, info.Path()), info, env_));
  };
  // Where the system offers an io_uring, the first pages of a batch of
  // files come with one system call, and a thread per processor reads.
  // Elsewhere many threads read file by file, each mostly waiting for its
  // file's first bytes.
  auto firstPages = fileByFile_ ? nullptr : std::make_unique<FirstPages>();
  const bool batches = firstPages && firstPages->Ok();
  // The threads take the files in runs, in the order of the scan: the
  // files of one folder mostly go to the thread that holds it open.
  const std::size_t run = batches ? FirstPages::kBatch : 8;
  std::atomic<std::size_t> next{0};
  const auto work = [&](std::unique_ptr<FirstPages> pages) {
    HeldFolder folder;
    std::vector<FirstPages::File> batch;
    std::size_t first = 0;  // the index of batch's first file
    const auto readBatch = [&] {
      pages->Read(batch);
      for (std::size_t k = 0; k < batch.size(); ++k) {
        PrefetchedSource source(batch[k].folderFd, batch[k].name, files[first + k].size,
                                pages->Page(k));
        describe(first + k, source);
      }
      batch.clear();
    };
    for (std::size_t begin; (begin = next.fetch_add(run)) < files.size();) {
      const std::size_t end = std::min(files.size(), begin + run);
      for (std::size_t i = begin; i < end; ++i) {
        if (!pages || !pages->Ok()) {
          const FirstPages::File file = folder.Locate(files[i]);
          FileSource source(file.folderFd, file.name, files[i].size);
          MemorySource nothing({});
          describe(i, source.Ok() ? static_cast<ByteSource&>(source) : nothing);
          continue;
        }
        // A batch holds files of one folder.
        if (!batch.empty() && !folder.Holds(files[i])) readBatch();
        if (batch.empty()) first = i;
        batch.push_back(folder.Locate(files[i]));
      }
      if (!batch.empty()) readBatch();
    }
  };
  constexpr std::size_t kThreads = 32, kFilesPerThread = 32;
  const std::size_t threadCount =
      batches ? std::max(1u, std::thread::hardware_concurrency()) : kThreads;
  const std::size_t helpers = std::min(threadCount - 1, files.size() / kFilesPerThread);
  std::vector<std::jthread> threads;
  threads.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t)
    threads.emplace_back(work, batches ? std::make_unique<FirstPages>() : nullptr);
  work(batches ? std::move(firstPages) : nullptr);
  threads.clear();  // joins
  return infos;
}

PictureFacts MakePictureFacts(const PictureMetadata& metadata, const TFileInfo& file,
                              const Environment& env) {
  PictureFacts facts;
  facts.camera = CameraName(metadata.make, metadata.model);
  if (!metadata.taken) {
    facts.taken = file.CreationLocal();
    facts.taken.millisecond = 0;
    facts.nanoseconds = file.Creation().nanoseconds;
    facts.order = Order(facts.taken, facts.nanoseconds);
    return facts;
  }
  const DateTaken& taken = *metadata.taken;
  facts.dateText = DateTakenText(taken);
  facts.nanoseconds = taken.nanoseconds;
  if (taken.utc) {
    // A movie header's UTC time, shown in local time at that instant.
    facts.taken = LocalOf(taken.wall, 0, env);
    facts.order = Order(facts.taken, taken.nanoseconds);
  } else {
    // The camera's wall clock as written; with its own offset the order
    // puts it where it happened in local time.
    facts.taken = taken.wall;
    facts.order =
        Order(taken.hasOffset ? LocalOf(taken.wall, taken.offsetMinutes, env) : taken.wall,
              taken.nanoseconds);
  }
  facts.taken.millisecond = taken.nanoseconds / 1'000'000;
  return facts;
}

}  // namespace ff
