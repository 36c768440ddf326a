#include "import/date_taken.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/fat_clock.h"

namespace ff {
namespace {

constexpr std::int64_t kDaysFrom1899To1970 = 25'569;

std::int64_t SecondsSince1899(const CalendarTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86'400 + t.hour * 3'600 + t.minute * 60 + t.second;
}

std::int64_t Order(const CalendarTime& local, std::int32_t nanoseconds) {
  return SecondsSince1899(local) * 1'000'000'000 + nanoseconds;
}

// The local time of the instant a wall clock with a known offset names.
CalendarTime LocalOf(const CalendarTime& wall, int offsetMinutes, const Environment& env) {
  const std::int64_t unix = SecondsSince1899(wall) - kDaysFrom1899To1970 * 86'400;
  return env.ToLocal(Instant{unix - std::int64_t(offsetMinutes) * 60, 0});
}

}  // namespace

FileDescriber::FileDescriber(const Environment& env, const std::string& sourceFolder,
                             bool readPictures, const MountSource& mounts)
    : env_(env), readPictures_(readPictures), fatOffset_(FatClockOffsetOf(sourceFolder, mounts)) {}

TFileInfo FileDescriber::Describe(std::string source, Instant creation, ByteSource* opened) const {
  TFileInfo info = fatOffset_
                       ? TFileInfo(std::move(source), creation, FatWallClock(creation, *fatOffset_))
                       : TFileInfo(std::move(source), creation, env_);
  if (readPictures_)
    info.SetPicture(MakePictureFacts(
        opened ? ReadPictureMetadata(*opened, info.Path()) : ReadPictureMetadata(info.Path()), info,
        env_));
  return info;
}

std::vector<TFileInfo> FileDescriber::DescribeAll(const std::vector<Found>& files) const {
  std::vector<std::optional<TFileInfo>> described(files.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next++) < files.size();) {
      FileSource source(files[i].source, files[i].size);
      described[i] = Describe(files[i].source, files[i].creation, source.Ok() ? &source : nullptr);
    }
  };
  // Threads only where there is reading to share: each mostly waits for
  // its file's first bytes.
  constexpr std::size_t kThreads = 32, kFilesPerThread = 32;
  const std::size_t helpers =
      readPictures_ ? std::min(kThreads, files.size() / kFilesPerThread) : 0;
  std::vector<std::jthread> threads;
  for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
  work();
  threads.clear();  // joins
  std::vector<TFileInfo> infos;
  infos.reserve(files.size());
  for (auto& info : described) infos.push_back(std::move(*info));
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
