#include "import/import_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "import/date_taken.h"
#include "import/delimited_text.h"
#include "import/expander.h"
#include "import/list_log.h"
#include "import/naming_template.h"
#include "import/scan_level.h"
#include "import/twins.h"
#include "import/wildcard.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/huge_pages.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace ff {
namespace {

class Scanner {
 public:
  Scanner(const ImportSettings& request, const std::vector<Wildcard>& patterns,
          const TemplateExpander& expander, const Environment& env, ImportList& list,
          std::vector<std::string>* problems, LeftOnCard* left, PassBy* passBy,
          FoundSidecars& sidecars)
      : request_(request),
        patterns_(patterns),
        expander_(expander),
        env_(env),
        folderTemplate_(request.folderTemplate),
        fileTemplate_(request.fileTemplate),
        describer_(env, request.sourceFolder,
                   folderTemplate_.UsesPicture() || fileTemplate_.UsesPicture()),
        list_(list),
        problems_(problems),
        left_(left),
        passBy_(passBy),
        sidecars_(sidecars),
        buffer_(64u << 10) {
    if (describer_.ReadsPictures()) queue_ = std::make_unique<DescribingQueue>(describer_);
    // The folders the files go to are no part of the source, also where
    // they lie inside it: a second import must not take the archive in.
    for (const std::string& root : expander.TargetRoots()) {
      struct stat st {};
      if (stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        targetRoots_.emplace(st.st_dev, st.st_ino);
    }
  }

  // Appends the matching files of folder (and, when recursing, of its
  // subfolders, each searched where it is listed) to the list. The walk goes
  // from folder to folder by their names (openat), never through a symbolic
  // link, holding one folder open at a time. Answers the errno value when
  // folder itself cannot be read.
  int Scan(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    path_ = folder;
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
    std::vector<Level> stack(1);
    stack.back().pathLength = path_.size();
    if (const int error = ReadLevel(fd, stack.back(), buffer_)) {
      ::close(fd);
      return error;
    }
    LookAhead(fd, stack.back());
    while (!stack.empty()) {
      Level& level = stack.back();
      if (level.next == level.entries.size()) {
        stack.pop_back();
        if (stack.empty()) break;
        fd = Up(fd, stack.back());
        if (fd < 0) break;  // the tree changed under the walk; told in Up
        continue;
      }
      const auto index = static_cast<std::uint32_t>(level.next++);
      const char* name = level.Name(index);
      if (!VisitEntry(fd, level, index)) continue;
      // A folder to enter.
      const std::size_t parentLength = path_.size();
      path_ += '/';
      path_ += name;
      const int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        if (errno != ENOENT) Problem("Cannot read the folder '" + path_ + "'", errno);
        path_.resize(parentLength);
        continue;
      }
      Level next;
      next.pathLength = path_.size();
      if (const int error = ReadLevel(sub, next, buffer_)) {
        Problem("Cannot read the folder '" + path_ + "'", error);
        ::close(sub);
        path_.resize(parentLength);
        continue;
      }
      LookAhead(sub, next);
      ::close(fd);
      fd = sub;
      stack.push_back(std::move(next));
    }
    if (fd >= 0) ::close(fd);
    return 0;
  }

  // Names the files kept for their pictures' metadata, in the order they
  // were found, once their metadata is read (by the queue's threads, while
  // the walk went on).
  void NamePending() {
    if (!queue_) return;
    std::vector<TFileInfo> infos = queue_->Finish();
    std::vector<FileDescriber::Found> passed;
    if (passBy_)
      for (const ImportEntry& e : passBy_->passed) passed.push_back({e.source, e.creation, e.size});
    ShareShotFacts(infos, describer_, passed);
    for (size_t i = 0; i < pending_.size(); ++i)
      NameEntry(infos[i], pending_[i].first, pending_[i].second);
    pending_.clear();
  }

  // Appends the named files, in the order they were found, to the list.
  void JoinParts() {
    std::size_t total = list_.size();
    for (const ImportList& part : parts_) total += part.size();
    ReserveHuge(list_, total);
    for (ImportList& part : parts_) {
      std::move(part.begin(), part.end(), std::back_inserter(list_));
      ImportList().swap(part);
    }
    parts_.clear();
  }

  // What each entry's picture said about itself, in list order; empty
  // when no template uses a Picture variable.
  std::vector<PictureFacts>& Pictures() { return pictures_; }

 private:
  // Goes from the open folder fd back up to its parent, which must still be
  // the folder the walk came from; closes fd and answers the parent's, or
  // -1 after telling the problem.
  int Up(int fd, const Level& parent) {
    const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    ::close(fd);
    path_.resize(parent.pathLength);
    struct stat st {};
    if (up < 0 || fstat(up, &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino) {
      if (up >= 0) ::close(up);
      Problem("Cannot read the whole folder '" + path_ + "'", up < 0 ? error : ESTALE);
      return -1;
    }
    return up;
  }

  // Looks at every entry of the open folder dirFd ahead of the visit: the
  // lookups, the wildcards, the history's answer and the names (those of
  // pictures to read wait for the walk's end). A large folder is shared out among a few threads, so
  // that the lookups of a cold card are under way together.
  void LookAhead(int dirFd, Level& level) {
    level.looks.assign(level.entries.size(), Looked{});
    const bool sidecars = MarkSidecars(level);
    std::atomic<std::size_t> next{0};
    constexpr std::size_t kBlock = 128;
    const auto work = [&] {
      std::u32string folded;
      FileDescriber::LocalClock clock = describer_.MakeClock();
      for (std::size_t from; (from = next.fetch_add(kBlock)) < level.entries.size();) {
        const std::size_t to = std::min(from + kBlock, level.entries.size());
        for (std::size_t i = from; i < to; ++i) {
          const auto [offset, type] = level.entries[i];
          LookAt(dirFd, level.names.data() + offset, type, level.looks[i], folded, clock);
        }
      }
    };
    const std::size_t helpers = level.entries.size() < 4 * kBlock
                                    ? 0
                                    : std::min<std::size_t>({3, std::thread::hardware_concurrency(),
                                                             level.entries.size() / (4 * kBlock)});
    {
      std::vector<std::jthread> threads;
      for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
      work();
    }
    if (sidecars) ConfirmSidecars(dirFd, level);
  }

  // Marks the entries of level that are sidecars by their names: of a file
  // the wildcards take, in this folder. Answers whether there are any.
  bool MarkSidecars(Level& level) const {
    const SidecarForms* forms = request_.sidecars.get();
    if (!forms || forms->Empty() || level.entries.empty()) return false;
    const auto file = [&](std::uint32_t i) {
      const unsigned char type = level.entries[i].second;
      return type == DT_REG || type == DT_UNKNOWN || request_.lookUpEveryEntry;
    };
    std::u32string folded;
    if (!level.sidecars.Find(
            *forms, level.entries.size(), [&](std::uint32_t i) { return level.NameView(i); },
            [&](std::uint32_t i) { return file(i) && MatchesAny(level.NameView(i), folded); },
            file))
      return false;
    for (const SidecarMatch& match : level.sidecars.Matches())
      level.looks[match.sidecar].sidecar = true;
    return true;
  }

  // Keeps the sidecars marked whose picture and themselves turned out to be
  // files (a picture is no link); the others become files like any other,
  // looked at here.
  void ConfirmSidecars(int dirFd, Level& level) const {
    std::u32string folded;
    FileDescriber::LocalClock clock = describer_.MakeClock();
    const auto file = [](const Looked& r) {
      return r.looked && r.error == 0 && r.status.isRegular && !r.status.isLink;
    };
    const std::vector<SidecarMatch>& matches = level.sidecars.Matches();
    for (std::size_t m = 0; m < matches.size(); ++m) {
      Looked& r = level.looks[matches[m].sidecar];
      const Looked& picture = level.looks[matches[m].picture];
      if (file(r) && picture.matches && file(picture)) continue;
      level.sidecars.Drop(m);
      r.sidecar = false;
      LookAt(dirFd, level.Name(matches[m].sidecar), level.entries[matches[m].sidecar].second, r,
             folded, clock);
    }
  }

  // What VisitEntry needs to know of one entry, found without touching
  // anything but r, folded and clock (the calling thread's own).
  void LookAt(int dirFd, const char* name, unsigned char type, Looked& r, std::u32string& folded,
              FileDescriber::LocalClock& clock) const {
    const bool everyEntry = request_.lookUpEveryEntry;
    if (r.sidecar) {
      // A sidecar goes with its picture, unread and unnamed.
      LookUp(dirFd, name, r);
      return;
    }
    if (type == DT_DIR && !everyEntry) return;
    if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN && !everyEntry) return;
    if (type == DT_UNKNOWN || everyEntry) {
      LookUp(dirFd, name, r);
      if (r.error != 0 || r.status.isDirectory) return;
    }
    r.matches = MatchesAny(name, folded);
    if (!r.matches) return;
    if (!r.looked) LookUp(dirFd, name, r);
    if (r.error != 0 || r.status.isLink || !r.status.isRegular) return;
    std::string source = JoinPath(path_, name);
    if (passBy_ && passBy_->test && !passBy_->named) {
      // Known from the history: neither read nor named.
      r.tested = true;
      ImportEntry known{std::move(source), {},
                        r.status.creation, InstantToDateTime(r.status.creation),
                        r.status.size,     r.status.modified};
      if (passBy_->test(known)) {
        r.passed = true;
        r.entry.emplace(std::move(known));
        return;
      }
      source = std::move(known.source);
    }
    if (describer_.ReadsPictures()) {
      // Named once its picture is read, after the walk.
      r.source = std::move(source);
      return;
    }
    r.named = true;
    const TFileInfo info = describer_.Describe(std::move(source), r.status.creation, clock);
    NameFile(info, r.status, r.entry, r.fault);
  }

  static void LookUp(int dirFd, const char* name, Looked& r) {
    r.looked = true;
    r.error = StatEntry(dirFd, name, r.status).error();
  }

  // Handles entry index of level, in the open folder dirFd, by what
  // LookAhead learnt of it; answers true for a folder the walk is to enter.
  bool VisitEntry(int dirFd, Level& level, std::uint32_t index) {
    Looked& r = level.looks[index];
    const char* name = level.Name(index);
    const unsigned char type = level.entries[index].second;
    // A sidecar is kept with its picture, where that is visited.
    if (r.sidecar) return false;
    if (type == DT_DIR && !request_.lookUpEveryEntry) return Enterable(dirFd, name);
    if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN && !request_.lookUpEveryEntry)
      return false;  // devices, pipes
    // Where the folder lists no types, the entry itself is asked, without
    // following a link: a link to a folder is never entered.
    if (type == DT_UNKNOWN || request_.lookUpEveryEntry) {
      if (!Found(r, name)) return false;
      if (r.status.isDirectory) return Enterable(dirFd, name);
    }
    if (!r.matches) {
      if (left_ && (type == DT_REG || (r.looked && r.status.isRegular)))
        left_->Add(JoinPath(path_, name));
      return false;
    }
    if (!Found(r, name)) return false;
    const FileStatus& status = r.status;
    if (status.isLink) {
      if (problems_)
        problems_->push_back("Skipped '" + JoinPath(path_, name) +
                             "': it is a symbolic link; only the file itself is imported");
      return false;
    }
    if (!status.isRegular) return false;  // only files become entries, never folders
    const bool hasSidecars = KeepSidecars(level, index);
    if (r.entry) r.entry->hasSidecars = hasSidecars;
    if (r.passed) {
      passBy_->passed.push_back(std::move(*r.entry));
    } else if (r.named) {
      if (r.entry)
        Append(std::move(*r.entry));
      else if (problems_)
        problems_->push_back(std::move(r.fault));
    } else if (queue_) {
      // Its metadata is read from now on; it is named after the walk.
      queue_->Add({std::move(r.source), status.creation, status.size});
      pending_.emplace_back(status, hasSidecars);
    }
    return false;
  }

  // Keeps the sidecars of the picture at index of level, for the list;
  // answers whether it has any.
  bool KeepSidecars(const Level& level, std::uint32_t index) {
    bool any = false;
    level.sidecars.EachOf(index, [&](const SidecarMatch& match) {
      any = true;
      const SidecarForm& form = request_.sidecars->Forms()[match.form];
      const FileStatus& status = level.looks[match.sidecar].status;
      sidecars_.Add(
          JoinPath(path_, level.Name(index)),
          {ImportEntry{JoinPath(path_, level.Name(match.sidecar)),
                       {},
                       status.creation,
                       InstantToDateTime(status.creation),
                       status.size,
                       status.modified},
           form.kind == SidecarForm::Kind::kName, static_cast<std::uint32_t>(form.ending.size())});
    });
    return any;
  }

  // Whether the lookup r holds found the entry; tells the problem when not
  // (a file that vanished meanwhile is simply not there).
  bool Found(const Looked& r, const char* name) {
    if (r.error == 0) return true;
    if (r.error != ENOENT) Problem("Cannot read '" + JoinPath(path_, name) + "'", r.error);
    return false;
  }

  // The list entry of one kept file, or in fault why no target can be
  // made of it. Safe on any thread.
  void NameFile(const TFileInfo& info, const FileStatus& status, std::optional<ImportEntry>& entry,
                std::string& fault) const {
    const std::string& source = info.Path();
    size_t rootLength = 0;
    // Room for the counter's digits, which take its mark's place later.
    constexpr std::size_t kCounterRoom = 8;
    std::string target = JoinPath(expander_.ExpandFolder(folderTemplate_, info, &rootLength),
                                  expander_.ExpandFile(fileTemplate_, info), kCounterRoom);
    fault = TargetFault(source, target, rootLength);
    if (!fault.empty()) return;
    // The date the names use: the picture's own, or its shot's, where known.
    const PictureFacts* picture = info.Picture();
    const bool taken = picture && (picture->borrowed || !picture->dateText.empty());
    entry.emplace(ImportEntry{
        source, std::move(target), status.creation, InstantToDateTime(status.creation), status.size,
        status.modified, taken ? EncodeDateTime(picture->taken) : info.CreationDateTime(), taken});
  }

  // Names one kept file and appends it to the list (or names it in
  // problems when no target can be made of it).
  void NameEntry(const TFileInfo& info, const FileStatus& status, bool hasSidecars) {
    std::optional<ImportEntry> entry;
    std::string fault;
    NameFile(info, status, entry, fault);
    if (!entry) {
      if (problems_) problems_->push_back(std::move(fault));
      return;
    }
    entry->hasSidecars = hasSidecars;
    Append(std::move(*entry));
    if (info.Picture()) pictures_.push_back(*info.Picture());
  }

  void Append(ImportEntry&& entry) {
    // Kept in parts of a fixed size, joined once the walk is over: a list
    // grown by doubling would copy and touch twice its memory.
    if (parts_.empty() || parts_.back().size() == kPart) parts_.emplace_back().reserve(kPart);
    parts_.back().push_back(std::move(entry));
  }

  bool Enterable(int dirFd, const char* name) {
    if (!request_.recurse || name[0] == '.') return false;
    if (!targetRoots_.empty()) {
      struct stat st {};
      if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          targetRoots_.count({st.st_dev, st.st_ino}))
        return false;
    }
    return true;
  }

  bool MatchesAny(std::string_view name, std::u32string& buffer) const {
    const std::u32string_view folded = FoldName(name, buffer);
    return std::any_of(patterns_.begin(), patterns_.end(),
                       [&](const Wildcard& w) { return w.MatchesFolded(folded); });
  }

  // Why no target can be made of target, or the empty text when it can.
  // The root or map folder (its first rootLength characters) is the user's
  // own path; what the templates added must stay below it.
  static std::string TargetFault(const std::string& source, const std::string& target,
                                 size_t rootLength) {
    const std::string_view name = FileNamePart(target);
    std::string why;
    if (HasParentLevel(std::string_view(target).substr(rootLength)))
      why = "has a '..' folder level; a template may not lead out of its folder";
    else if (name.empty() || name == "." || name == "..")
      why = "has no file name";
    else
      return {};
    return "Skipped '" + source + "': its target path '" + ShowCounterMarks(target) + "' " + why;
  }

  void Problem(const std::string& what, int error) {
    if (problems_) problems_->push_back(what + ": " + ErrnoText(error));
  }

  const ImportSettings& request_;
  const std::vector<Wildcard>& patterns_;
  const TemplateExpander& expander_;
  const Environment& env_;
  const CompiledTemplate folderTemplate_;
  const CompiledTemplate fileTemplate_;
  const FileDescriber describer_;
  ImportList& list_;
  static constexpr std::size_t kPart = 4096;
  std::vector<ImportList> parts_;  // the named files, not yet in list_
  std::vector<PictureFacts> pictures_;
  // Where the templates use the pictures' metadata: the kept files being
  // read, and what the walk found of each.
  std::unique_ptr<DescribingQueue> queue_;
  std::vector<std::pair<FileStatus, bool>> pending_;  // and whether it has sidecars
  std::vector<std::string>* problems_;
  LeftOnCard* left_;
  PassBy* passBy_;
  FoundSidecars& sidecars_;
  std::set<std::pair<dev_t, ino_t>> targetRoots_;
  std::vector<char> buffer_;
  std::string path_;  // of the folder being read
};

std::int64_t MillisecondKey(Instant t) { return t.seconds * 1000 + t.nanoseconds / 1'000'000; }

}  // namespace

ImportList BuildImportList(const ImportSettings& request, const Environment& env,
                           const Clock& clock, TLogHandler& log, std::vector<std::string>* problems,
                           LeftOnCard* left, PassBy* passBy, std::vector<std::string>* notes) {
  if (request.sourceFolder.empty()) throw Error("No source folder is chosen");
  if (request.importRoot.empty()) throw Error("No folder to import into is chosen");
  const std::vector<Wildcard> patterns = CompileWildcards(ReadDelimitedText(request.searchPattern));
  const TemplateExpander expander(env, clock, request.importRoot, request.multiTargetMap);

  ImportList list;
  FoundSidecars sidecars;
  Scanner scanner(request, patterns, expander, env, list, problems, left, passBy, sidecars);
  if (const int error = scanner.Scan(request.sourceFolder))
    throw Error("Cannot read the source folder '" + request.sourceFolder +
                "': " + ErrnoText(error));
  scanner.NamePending();
  scanner.JoinParts();
  if (passBy && passBy->test && passBy->named) {
    // What each picture said stays beside its entry.
    std::vector<PictureFacts>& pictures = scanner.Pictures();
    const bool paired = pictures.size() == list.size();
    ImportList kept;
    std::vector<PictureFacts> keptPictures;
    kept.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (passBy->test(list[i])) {
        passBy->passed.push_back(std::move(list[i]));
        continue;
      }
      kept.push_back(std::move(list[i]));
      if (paired) keptPictures.push_back(std::move(pictures[i]));
    }
    list = std::move(kept);
    if (paired) pictures = std::move(keptPictures);
  }

  std::string buffer;
  LogSnapshot(log, "Values of ImportList before sorting", list, buffer);
  if (const std::vector<PictureFacts>& pictures = scanner.Pictures();
      !pictures.empty() && pictures.size() == list.size()) {
    LogDatesTaken(log, list, pictures, notes);
    // In the order of the shots, sub-seconds included; shots of the same
    // moment keep the order in which the scan found them.
    std::vector<std::int64_t> keys(list.size());
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = pictures[i].order;
    SortByKeys(list, keys);
  } else {
    // Oldest source first, to the millisecond; files created within the
    // same millisecond keep the order in which the scan found them.
    std::vector<std::int64_t> keys(list.size());
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = MillisecondKey(list[i].creation);
    SortByKeys(list, keys);
  }
  LogSnapshot(log, "Values of ImportList after sorting", list, buffer);
  if (passBy && passBy->findTwins) TakeOutTwins(list, passBy->twins);
  ApplyCounters(list, request.continueCounters);
  // The sidecars follow their pictures, numbered and sorted as they are.
  if (passBy && !passBy->twins.empty()) {
    std::vector<std::size_t> placeOf;
    sidecars.PlaceAfterPictures(list, &placeOf);
    for (auto& [twin, original] : passBy->twins) original = placeOf[original];
  } else {
    sidecars.PlaceAfterPictures(list);
  }
  if (passBy) passBy->sidecars = std::move(sidecars);
  LogSnapshot(log, "Values of ImportList after counting", list, buffer);
  return list;
}

}  // namespace ff
