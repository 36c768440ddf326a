#include "transfer/space_check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <unordered_map>

#include "platform/mounts.h"
#include "platform/text.h"
#include "transfer/target_folders.h"

namespace ff {
namespace {

// A target file system: its free space and what the run writes on it.
struct TargetVolume {
  std::string folder;  // the first existing folder found on it
  FileSystemInfo info;
  bool known = false;  // its free space could be asked
  std::uint64_t needed = 0;
};

// The nearest existing folder at or above each target's folder, and its
// device, each looked up once.
class ExistingFolders {
 public:
  explicit ExistingFolders(Disk& disk) : disk_(disk) {}
  struct Found {
    std::string path;
    dev_t dev = 0;
    bool ok = false;
  };
  const Found& Of(const std::string& folder) {
    if (const auto known = found_.find(folder); known != found_.end()) return known->second;
    Found found;
    struct stat st {};
    if (disk_.Stat(AT_FDCWD, folder + "/.", st).ok()) {
      found = {folder, st.st_dev, true};
    } else if (const size_t slash = folder.rfind('/'); slash != std::string::npos) {
      found = Of(slash == 0 ? "/" : folder.substr(0, slash));
    }
    return found_.emplace(folder, std::move(found)).first->second;
  }

 private:
  Disk& disk_;
  std::unordered_map<std::string, Found> found_;
};

std::uint64_t InBlocks(std::uint64_t size, std::uint64_t block) {
  return block == 0 ? size : (size + block - 1) / block * block;
}

}  // namespace

std::optional<SpaceShortage> FindShortage(Disk& disk, const std::vector<TransferJob>& jobs,
                                          const std::vector<SourceSize>& sources,
                                          const TransferOptions& options) {
  if (options.renameOnly) return std::nullopt;
  ExistingFolders existing(disk);
  std::map<dev_t, TargetVolume> volumes;
  // Where a job writes its copy in the destination path: its volume, or
  // none. A move without backups renames within its volume.
  const auto volumeOf = [&](std::size_t i, const std::string& path) -> TargetVolume* {
    const SourceSize& source = sources[i];
    if (!source.regular) return nullptr;
    std::string folder, name;
    SplitPath(path, folder, name);
    const ExistingFolders::Found& found = existing.Of(folder);
    if (!found.ok || (options.move && jobs[i].copies.empty() && found.dev == source.dev))
      return nullptr;
    TargetVolume& volume = volumes[found.dev];
    if (volume.folder.empty()) {
      volume.folder = found.path;
      int fd = -1;
      if (disk.Open(AT_FDCWD, found.path, O_PATH | O_DIRECTORY | O_CLOEXEC, 0, fd).ok()) {
        const DiskFd closer(disk, fd);
        volume.known = disk.StatFs(fd, volume.info).ok();
      }
    }
    return volume.known ? &volume : nullptr;
  };
  // Every destination of a job: its target, then its backups.
  const auto eachPath = [&](std::size_t i, const auto& use) {
    use(jobs[i].target);
    for (const std::string& copy : jobs[i].copies) use(copy);
  };
  for (std::size_t i = 0; i < jobs.size(); ++i)
    eachPath(i, [&](const std::string& path) {
      if (TargetVolume* volume = volumeOf(i, path))
        volume->needed += InBlocks(sources[i].size, volume->info.blockSize);
    });

  // A file that stands at its target with the source's size already is most
  // likely the same picture, which is not copied again: counted out only
  // where the run would not fit otherwise, as that costs a look at every
  // target.
  const auto fits = [](const TargetVolume& v) { return v.needed <= v.info.freeBytes; };
  bool all = true;
  for (const auto& [dev, volume] : volumes) all = all && fits(volume);
  if (all) return std::nullopt;
  for (std::size_t i = 0; i < jobs.size(); ++i)
    eachPath(i, [&](const std::string& path) {
      TargetVolume* volume = volumeOf(i, path);
      if (!volume || fits(*volume)) return;
      struct stat st {};
      if (disk.Stat(AT_FDCWD, path, st).ok() && S_ISREG(st.st_mode) &&
          static_cast<std::uint64_t>(st.st_size) == sources[i].size)
        volume->needed -= InBlocks(sources[i].size, volume->info.blockSize);
    });
  for (const auto& [dev, volume] : volumes)
    if (!fits(volume)) return SpaceShortage{volume.needed, volume.info.freeBytes, volume.folder};
  return std::nullopt;
}

std::string ShortageText(const SpaceShortage& shortage) {
  std::string where = VolumeMountPoint(shortage.folder);
  if (where.empty()) where = shortage.folder;
  return "needs " + ByteText(shortage.needed) + ", " + ByteText(shortage.free) + " free on " +
         where;
}

}  // namespace ff
