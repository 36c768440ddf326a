#include "import/date_taken.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "import/text_index.h"
#include "metadata/first_pages.h"
#include "platform/fat_clock.h"
#include "platform/paths.h"
#include "platform/text.h"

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

  // The file at path as a name in its folder, which is held from now on
  // (its full path where the folder cannot be opened). Valid while the
  // folder and path are.
  FirstPages::File Locate(const std::string& path) {
    const std::string_view folder = Folder(path);
    if (folder.empty()) return {AT_FDCWD, path.c_str()};
    if (!tried_ || folder != path_) {
      if (fd_ >= 0) ::close(fd_);
      path_.assign(folder);
      fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      tried_ = true;
    }
    if (fd_ < 0) return {AT_FDCWD, path.c_str()};
    return {fd_, path.c_str() + folder.size() + 1};
  }

  // The folder part of path; empty for a name alone or a file of "/".
  static std::string_view Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view()
                                      : std::string_view(path).substr(0, slash);
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool tried_ = false;
};

// Appends the path without its extension, letter case folded, to text.
void AppendFoldedStem(std::string& text, const std::string& path) {
  const std::string_view name = FileNamePart(path);
  const std::size_t dot = name.rfind('.');
  const std::string_view stem = std::string_view(path).substr(
      0, dot == std::string_view::npos ? path.size() : path.size() - name.size() + dot);
  if (std::any_of(stem.begin(), stem.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    text += FoldCase(stem);
    return;
  }
  for (const char c : stem) text += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Gives file the date taken, order and camera of lead; the date it holds
// itself stays, for the log.
void TakeFacts(TFileInfo& file, const PictureFacts& lead, bool borrowed) {
  PictureFacts facts = *file.Picture();
  facts.taken = lead.taken;
  facts.nanoseconds = lead.nanoseconds;
  facts.order = lead.order;
  facts.camera = lead.camera;
  facts.borrowed = borrowed;
  file.SetPicture(std::move(facts));
}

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

TFileInfo FileDescriber::FileOnly(std::string source, Instant creation, LocalClock& clock) const {
  return TFileInfo(std::move(source), creation,
                   fatOffset_ ? FatWallClock(creation, *fatOffset_) : clock.ToLocal(creation));
}

TFileInfo FileDescriber::Describe(std::string source, Instant creation, LocalClock& clock) const {
  TFileInfo info = FileOnly(std::move(source), creation, clock);
  if (readPictures_)
    info.SetPicture(MakePictureFacts(ReadPictureMetadata(info.Path()), info, env_));
  return info;
}

TFileInfo FileDescriber::Describe(std::string source, Instant creation, ByteSource* opened) const {
  TFileInfo info = FileOnly(std::move(source), creation, clock_);
  if (readPictures_)
    info.SetPicture(MakePictureFacts(
        opened ? ReadPictureMetadata(*opened, info.Path()) : ReadPictureMetadata(info.Path()), info,
        env_));
  return info;
}

std::vector<TFileInfo> FileDescriber::DescribeAll(const std::vector<Found>& files) const {
  DescribingQueue queue(*this);
  for (const Found& file : files) queue.Add(file);
  return queue.Finish();
}

struct DescribingQueue::State {
  explicit State(const FileDescriber& d) : describer(d) {}

  // What one reading thread keeps from batch to batch: its ring, the
  // folder it holds open and its own clock.
  class Reader {
   public:
    Reader(const FileDescriber& describer, bool batches)
        : describer_(describer), batches_(batches), clock_(describer.env_) {}

    // Describes files, all of one folder.
    std::vector<TFileInfo> Describe(std::vector<FileDescriber::Found>&& files) {
      std::vector<TFileInfo> infos;
      infos.reserve(files.size());
      Prefault(infos.data(), files.size() * sizeof(TFileInfo));
      for (FileDescriber::Found& file : files)
        infos.push_back(describer_.FileOnly(std::move(file.source), file.creation, clock_));
      if (!describer_.readPictures_) return infos;
      if (batches_ && !pages_) pages_ = std::make_unique<FirstPages>();
      if (pages_ && pages_->Ok()) {
        std::vector<FirstPages::File> batch;
        batch.reserve(infos.size());
        for (const TFileInfo& info : infos) batch.push_back(folder_.Locate(info.Path()));
        pages_->Read(batch);
        for (std::size_t k = 0; k < infos.size(); ++k) {
          PrefetchedSource source(batch[k].folderFd, batch[k].name, files[k].size, pages_->Page(k));
          Describe(infos[k], source);
        }
        return infos;
      }
      for (std::size_t k = 0; k < infos.size(); ++k) {
        const FirstPages::File file = folder_.Locate(infos[k].Path());
        FileSource source(file.folderFd, file.name, files[k].size);
        MemorySource nothing({});
        Describe(infos[k], source.Ok() ? static_cast<ByteSource&>(source) : nothing);
      }
      return infos;
    }

   private:
    void Describe(TFileInfo& info, ByteSource& source) {
      info.SetPicture(
          MakePictureFacts(ReadPictureMetadata(source, info.Path()), info, describer_.env_));
    }

    const FileDescriber& describer_;
    bool batches_;
    FileDescriber::LocalClock clock_;
    HeldFolder folder_;
    std::unique_ptr<FirstPages> pages_;
  };

  struct Job {
    std::size_t number;
    std::vector<FileDescriber::Found> files;
  };

  const FileDescriber& describer;
  bool batches = false;  // first pages through an io_uring
  std::size_t jobSize = 8, maxHelpers = 0;
  std::vector<FileDescriber::Found> filling;  // the job the scan fills
  std::size_t added = 0;

  std::mutex mutex;
  std::condition_variable ready, done;
  std::deque<Job> jobs;                         // dispatched, not taken
  std::vector<std::vector<TFileInfo>> results;  // by job number
  std::size_t unfinished = 0;                   // dispatched, not described
  bool closing = false;
  std::vector<std::jthread> helpers;

  // Takes jobs until none is left and the queue closes.
  void Work() {
    std::optional<Reader> reader;
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return !jobs.empty() || closing; });
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      if (!reader) reader.emplace(describer, batches);
      std::vector<TFileInfo> infos = reader->Describe(std::move(job.files));
      std::lock_guard lock(mutex);
      results[job.number] = std::move(infos);
      if (--unfinished == 0) done.notify_all();
    }
  }
};

DescribingQueue::DescribingQueue(const FileDescriber& describer)
    : state_(std::make_unique<State>(describer)) {
  State& s = *state_;
  if (!describer.readPictures_) return;
  // Where the system offers an io_uring, the first pages of a batch of
  // files come with one system call, and a thread per processor reads.
  // Elsewhere many threads read file by file, each mostly waiting for its
  // file's first bytes.
  s.batches = !describer.fileByFile_ && FirstPages::Offered();
  s.jobSize = s.batches ? FirstPages::kBatch : 8;
  s.maxHelpers = s.batches ? std::max(1u, std::thread::hardware_concurrency()) - 1 : 31;
  s.maxHelpers = std::max<std::size_t>(s.maxHelpers, 1);
}

DescribingQueue::~DescribingQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.clear();
    state_->closing = true;
  }
  state_->ready.notify_all();
  state_->helpers.clear();  // joins
}

void DescribingQueue::Add(FileDescriber::Found file) {
  State& s = *state_;
  // A job holds files of one folder.
  if (!s.filling.empty() &&
      (s.filling.size() == s.jobSize ||
       HeldFolder::Folder(file.source) != HeldFolder::Folder(s.filling.back().source)))
    Dispatch();
  s.filling.push_back(std::move(file));
  ++s.added;
}

void DescribingQueue::Dispatch() {
  State& s = *state_;
  if (s.filling.empty()) return;
  {
    std::lock_guard lock(s.mutex);
    s.jobs.push_back({s.results.size(), std::move(s.filling)});
    s.results.emplace_back();
    ++s.unfinished;
  }
  s.filling.clear();
  s.ready.notify_one();
  // Threads only where there is reading to share.
  constexpr std::size_t kFilesPerThread = 32;
  if (s.describer.readPictures_ && s.helpers.size() < s.maxHelpers &&
      (s.helpers.size() + 1) * kFilesPerThread <= s.added) {
    try {
      s.helpers.emplace_back([&s] { s.Work(); });
    } catch (const std::system_error&) {
      s.maxHelpers = s.helpers.size();  // the threads there are read it all
    }
  }
}

std::vector<TFileInfo> DescribingQueue::Finish() {
  State& s = *state_;
  Dispatch();
  {
    std::lock_guard lock(s.mutex);
    s.closing = true;
  }
  s.ready.notify_all();
  s.Work();  // this thread reads too
  {
    std::unique_lock lock(s.mutex);
    s.done.wait(lock, [&] { return s.unfinished == 0; });
  }
  s.helpers.clear();  // joins
  std::vector<TFileInfo> infos;
  infos.reserve(s.added);
  Prefault(infos.data(), s.added * sizeof(TFileInfo));
  for (std::vector<TFileInfo>& part : s.results)
    for (TFileInfo& info : part) infos.push_back(std::move(info));
  s.results.clear();
  s.added = 0;
  s.closing = false;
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

void ShareShotFacts(std::vector<TFileInfo>& files, const FileDescriber& describer,
                    const std::vector<FileDescriber::Found>& others) {
  // The folded stems one after the other in one text, found through an
  // index of their numbers: one pass, no allocation per file.
  const std::size_t listed = files.size();
  std::string stems;
  std::vector<std::size_t> ends;
  ends.reserve(listed);
  const auto stemOf = [&stems, &ends](std::uint32_t i) {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(stems).substr(begin, ends[i] - begin);
  };
  TextIndex index(listed + others.size(), stemOf);
  constexpr std::uint32_t kNone = decltype(index)::kNone;
  // The files of a stem chained in order from its first (next), and the
  // first files of the stems that more than one file shares.
  std::vector<std::uint32_t> next, last, shared;
  const auto chain = [&](std::uint32_t i) {
    next.push_back(kNone);
    last.push_back(i);
    const std::uint32_t first = index.Insert(stemOf(i), i);
    if (first == kNone) return;
    if (last[first] == first) shared.push_back(first);
    next[last[first]] = i;
    last[first] = i;
  };
  for (std::uint32_t i = 0; i < listed; ++i) {
    AppendFoldedStem(stems, files[i].Path());
    ends.push_back(stems.size());
    chain(i);
  }
  // The others that share a stem with a listed file are read, and join in.
  std::vector<FileDescriber::Found> lenders;
  std::string stem;
  for (const FileDescriber::Found& other : others) {
    stem.clear();
    AppendFoldedStem(stem, other.source);
    if (index.Find(stem) != kNone) lenders.push_back(other);
  }
  for (TFileInfo& lender :
       lenders.empty() ? std::vector<TFileInfo>() : describer.DescribeAll(lenders)) {
    AppendFoldedStem(stems, lender.Path());
    ends.push_back(stems.size());
    files.push_back(std::move(lender));
    chain(static_cast<std::uint32_t>(files.size() - 1));
  }
  const auto facts = [&files](std::uint32_t i) { return files[i].Picture(); };
  std::vector<std::uint32_t> dated, leads;
  for (const std::uint32_t first : shared) {
    dated.clear();
    leads.clear();
    for (std::uint32_t i = first; i != kNone; i = next[i])
      if (facts(i) && !facts(i)->dateText.empty()) dated.push_back(i);
    if (dated.empty()) continue;  // each keeps its creation time
    // From the earliest on, each dated file joins the first shot begun
    // within two seconds of it, or begins one.
    std::stable_sort(dated.begin(), dated.end(), [&](std::uint32_t a, std::uint32_t b) {
      return facts(a)->order < facts(b)->order;
    });
    for (const std::uint32_t i : dated) {
      const DateTime taken = EncodeDateTime(facts(i)->taken);
      const auto lead = std::find_if(leads.begin(), leads.end(), [&](std::uint32_t l) {
        return WithinOneShot(EncodeDateTime(facts(l)->taken), taken);
      });
      if (lead == leads.end())
        leads.push_back(i);
      else
        TakeFacts(files[i], *facts(*lead), false);
    }
    for (std::uint32_t i = first; i != kNone; i = next[i])
      if (facts(i) && facts(i)->dateText.empty()) TakeFacts(files[i], *facts(leads.front()), true);
  }
  files.erase(files.begin() + static_cast<std::ptrdiff_t>(listed), files.end());
}

}  // namespace ff
