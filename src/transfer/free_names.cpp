/*
 * Chooses the names incoming files take and finds files that already stand under them. Plan groups
 * the jobs into shots before any name is asked for. FindIdentical has Existing build a per-target
 * index of the numbered files already there, keyed by size, and checks the candidates of the
 * source's size by identity or content through SameContent. NoteThere and FreeNumber then fix one
 * number per shot, with the next number to try remembered per shot key. Existing also leaves a
 * one-use hint of the first free name it met, which Taken answers without a lookup.
 */
#include "transfer/free_names.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "transfer/copy_verifier.h"

namespace ff {
namespace {

// Each side of a comparison reads at most this much at a time, so the buffer holds two such
// halves.
constexpr std::size_t kCompareChunk = 1u << 20;

// The folder part (with its "/") and the part of the name before its
// number's place; place receives that place within the name.
std::string ShotKey(std::string_view target, std::size_t numberAt, std::size_t& place) {
  // With target "/d/ab.jpg", nameStart is 3, and a place of 2 makes the key "/d/ab"; a target
  // without a slash starts its name at 0.
  const size_t slash = target.rfind('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  place = NumberPlace(target.substr(nameStart), numberAt);
  return std::string(target.substr(0, nameStart + place));
}

}  // namespace

Status SameContent(Disk& disk, int fd, int dirFd, const std::string& name, std::uint64_t size,
                   std::vector<char>& buffer, bool& same) {
  // Every early return of an empty status below therefore reports different content without
  // failing.
  same = false;
  int other = -1;
  // O_NOFOLLOW makes a symbolic link fail to open and count as different; O_NONBLOCK keeps the
  // open from waiting on a FIFO, which the S_ISREG check then rejects.
  if (!disk.Open(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0, other).ok())
    return {};
  const DiskFd closer(disk, other);
  struct stat st {};
  if (!disk.Stat(other, {}, st).ok() || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != size)
    return {};
  // The buffer only grows; the first half takes fd's bytes and the second half the other file's.
  if (buffer.size() < 2 * kCompareChunk) buffer.resize(2 * kCompareChunk);
  char* a = buffer.data();
  char* b = a + kCompareChunk;
  // A 2.5 MiB file is compared in chunks of 1 MiB, 1 MiB and 0.5 MiB.
  for (std::uint64_t offset = 0; offset < size; offset += kCompareChunk) {
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(kCompareChunk, size - offset));
    size_t got = 0;
    // Only a failed read of fd returns its status; a short read of fd, or any trouble with the
    // other file, just means different.
    if (Status read = disk.ReadFully(fd, a, want, offset, got); !read.ok()) return read;
    if (got != want || !disk.ReadFully(other, b, want, offset, got).ok() || got != want ||
        std::memcmp(a, b, want) != 0)
      return {};
  }
  same = true;
  return {};
}

// All earlier state is dropped, so FreeNumber answers only for the jobs of the latest plan.
void FreeNames::Plan(const std::vector<TransferJob>& jobs) {
  shots_.clear();
  shotOf_.assign(jobs.size(), 0);
  nextFree_.clear();
  existing_.clear();
  std::unordered_map<std::string, std::size_t> latest;  // shot key -> its latest shot
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const std::string_view path = jobs[i].target;
    const size_t slash = path.rfind('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    std::size_t place = 0;
    std::string key = ShotKey(path, jobs[i].numberAt, place);
    const auto found = latest.find(key);
    // Two jobs with the same key and different names share a shot; a third with that key and a
    // name the shot already holds starts a new shot, which later jobs with that key then join.
    if (found != latest.end()) {
      Shot& shot = shots_[found->second];
      if (std::find(shot.names.begin(), shot.names.end(), name) == shot.names.end()) {
        shot.names.push_back(std::move(name));
        shotOf_[i] = found->second;
        continue;
      }
    }
    shotOf_[i] = shots_.size();
    latest[key] = shots_.size();
    // A shot keeps the number place of its first member.
    shots_.push_back({std::move(key), {std::move(name)}, place});
  }
}

const FreeNames::SizeIndex& FreeNames::Existing(int dirFd, const std::string& target,
                                                const std::string& name, std::size_t numberAt) {
  freeDir_ = -1;  // a hint lives from here to the job's choice of a number
  // Only the first call for a target scans; later calls get the cached index, which never sees
  // files that arrived after that scan.
  const auto [entry, fresh] = existing_.try_emplace(target);
  if (!fresh) return entry->second;
  // The names taken one after the other from the name itself on.
  for (unsigned n = 1; n <= kMaxCollisionNumber; ++n) {
    struct stat there {};
    std::string candidate = CollisionName(name, n, numberAt);
    if (!disk_.Stat(dirFd, candidate, there).ok()) {
      freeDir_ = dirFd;
      freeName_ = std::move(candidate);
      break;
    }
    // Other kinds of file use up a number but are never candidates.
    if (S_ISREG(there.st_mode))
      entry->second.emplace(there.st_size, Candidate{n, there.st_dev, there.st_ino});
  }
  return entry->second;
}

Status FreeNames::FindIdentical(int in, const struct stat& st, int dirFd, const std::string& target,
                                const std::string& name, std::size_t numberAt, Found& found) {
  found = {};
  const auto [first, last] = Existing(dirFd, target, name, numberAt).equal_range(st.st_size);
  std::vector<Candidate> sameSize;
  for (auto it = first; it != last; ++it) sameSize.push_back(it->second);
  // The multimap's order is unspecified, so sorting makes the lowest matching number win.
  std::sort(sameSize.begin(), sameSize.end(),
            [](const Candidate& a, const Candidate& b) { return a.number < b.number; });
  for (const Candidate& candidate : sameSize) {
    if (candidate.dev == st.st_dev && candidate.ino == st.st_ino) {
      found = {candidate.number, true};
      return {};
    }
    bool same = false;
    if (Status read = SameContent(disk_, in, dirFd, CollisionName(name, candidate.number, numberAt),
                                  static_cast<std::uint64_t>(st.st_size), buffer_, same);
        !read.ok())
      return read;
    if (same) {
      found = {candidate.number, false};
      return {};
    }
  }
  return {};
}

// Only a name that exists is taken; one that cannot be looked up is left to
// the publishing, which never replaces a file.
bool FreeNames::Taken(const Folder& folder, const std::string& name) {
  // A folder made by this run has no earlier files, so nothing is looked up in it.
  if (folder.fresh) return false;
  if (folder.fd == freeDir_ && name == freeName_) {
    freeDir_ = -1;  // good for one answer: the file may come in next
    return false;
  }
  struct stat st {};
  // Any failed lookup counts the name as free.
  return disk_.Stat(folder.fd, name, st).ok();
}

bool FreeNames::TakenInAny(const std::vector<Folder>& folders, const std::string& name) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const Folder& folder) { return Taken(folder, name); });
}

void FreeNames::NoteThere(std::size_t job, unsigned number) {
  if (job >= shotOf_.size()) return;
  Shot& shot = shots_[shotOf_[job]];
  // The first number noted for a shot is kept.
  if (shot.there == 0) shot.there = number;
}

unsigned FreeNames::FreeNumber(std::size_t job, const std::string& name,
                               const std::vector<Folder>& folders) {
  if (job >= shotOf_.size()) return 1;
  Shot& shot = shots_[shotOf_[job]];
  // Once chosen, the shot's number is returned to every member without looking at folders again.
  if (shot.number != 0) return shot.number;
  unsigned& next = nextFree_[shot.key];
  // Beside the shot's files that are there already, where there is room.
  if (shot.there != 0 && !TakenInAny(folders, CollisionName(name, shot.there, shot.place))) {
    shot.number = shot.there;
  } else {
    unsigned n = std::max(next, 1u);
    for (; n <= kMaxCollisionNumber; ++n) {
      if (std::none_of(shot.names.begin(), shot.names.end(), [&](const std::string& member) {
            return TakenInAny(folders, CollisionName(member, n, shot.place));
          }))
        break;
    }
    shot.number = n;
  }
  // The next shot with this key starts its search above the chosen number: choosing 3 makes it 4.
  next = std::max(next, shot.number + 1);
  return shot.number;
}

}  // namespace ff
