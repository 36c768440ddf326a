/*
 * Answers, for one run, whether each file on a card was imported before, from an in-memory index
 * of the history's rows for that card. KnownFiles stores those rows sorted by a hash of the
 * card-relative path, with all paths packed into one string. MakeCardImports sorts it before
 * CardImports uses it. CardImports resolves rows through Find, confirming time-shifted matches by
 * hashing the card file. It loads recorded copies once, under a lock, and caches content digests
 * per source under a second lock, so lookups may run on several threads. Claims and new records
 * are passed straight to ImportHistory with paths made relative to the card root.
 */
#include "history/card_imports.h"

#include <fcntl.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/fd.h"
#include "transfer/disk.h"

namespace ff {
namespace {

// The content hash of the file at path, read whole; none when it cannot be
// read.
std::optional<ContentDigest> HashOfFile(const std::string& path) {
  PosixDisk disk;
  int fd = -1;
  // O_NOFOLLOW makes a symbolic link fail to open, so it gets no digest rather than its target's.
  if (!disk.Open(AT_FDCWD, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0, fd).ok())
    return std::nullopt;
  // Fd closes the descriptor on every return below.
  const Fd file(fd);
  disk.Advise(fd, POSIX_FADV_SEQUENTIAL);
  ContentHash hash;
  std::uint64_t read = 0;
  std::vector<char> buffer;
  if (!disk.HashFile(fd, hash, read, buffer).ok()) return std::nullopt;
  return hash.Digest();
}

}  // namespace

void KnownFiles::Add(std::string_view path, std::uint64_t size, Instant time, std::int64_t row) {
  // Each entry keeps only the offset and length of its path within paths_, so adding a path is one
  // append to the shared string.
  files_.push_back({Hash(path), size, time, row, static_cast<std::uint32_t>(paths_.size()),
                    static_cast<std::uint32_t>(path.size())});
  paths_.append(path);
}

void KnownFiles::Done() {
  // The latest import of a file first: it decides.
  std::sort(files_.begin(), files_.end(), [](const File& a, const File& b) {
    // Equal hashes end up adjacent, so lower_bound in Find reaches the first of them. Within a
    // hash the highest row comes first, so the latest import is returned.
    return a.hash != b.hash ? a.hash < b.hash : a.row > b.row;
  });
}

std::uint64_t KnownFiles::Hash(std::string_view path) {
  return std::hash<std::string_view>{}(path);
}

std::int64_t KnownFiles::Find(std::string_view path, std::uint64_t size, Instant time,
                              const std::function<bool(std::int64_t row)>& sameContent) const {
  const std::uint64_t hash = Hash(path);
  const auto first = std::lower_bound(files_.begin(), files_.end(), hash,
                                      [](const File& f, std::uint64_t h) { return f.hash < h; });
  bool shifted = false;
  for (auto at = first; at != files_.end() && at->hash == hash; ++at) {
    // Different paths can share a hash, so the stored path is still compared.
    if (at->size != size || !SamePath(*at, path)) continue;
    if (Nanoseconds(at->time) == Nanoseconds(time)) return at->row;
    // Remembers whether any same-path, same-size row differs only by whole quarter hours, which
    // makes the second pass worthwhile.
    shifted = shifted || SameFileTime(at->time, time);
  }
  // Without such a row no content is read; sameContent hashes the whole card file, so it is kept
  // for this case alone.
  if (!shifted) return -1;
  for (auto at = first; at != files_.end() && at->hash == hash; ++at)
    if (at->size == size && SameFileTime(at->time, time) && SamePath(*at, path) &&
        sameContent(at->row))
      return at->row;
  return -1;
}

namespace {

class CardImports : public PastImports {
 public:
  CardImports(ImportHistory& history, CardIdentity card, std::int64_t now, KnownFiles known)
      : history_(history), card_(std::move(card)), now_(now), known_(std::move(known)) {}

  bool ImportedBefore(const ImportEntry& entry) override { return RowOf(entry) >= 0; }

  Copy RecordedCopy(const ImportEntry& entry) override {
    const std::int64_t row = RowOf(entry);
    return row < 0 ? Copy{} : CopyAt(row);
  }

  Status ClaimFiles(const std::vector<const ImportEntry*>& entries,
                    std::vector<Claim>& claims) override {
    std::vector<ImportHistory::FileKey> files;
    files.reserve(entries.size());
    for (const ImportEntry* entry : entries)
      files.push_back({std::string(OnCard(entry->source)), entry->size, entry->creation});
    return history_.Claim(card_.id, files, claims);
  }

  std::string Record(const std::vector<Arrived>& arrived) override {
    std::vector<HistoryEntry> entries;
    entries.reserve(arrived.size());
    for (const Arrived& a : arrived)
      entries.push_back({card_.id, std::string(OnCard(a.entry.source)), a.entry.size,
                         a.entry.creation, a.target, now_, a.hash, a.checkedTwice, a.backups});
    return history_.Add(entries).Text();
  }

 private:
  std::int64_t RowOf(const ImportEntry& entry) {
    // A row whose recorded hash is missing or not valid hex counts as a different file, as does a
    // card file that cannot be read.
    return known_.Find(OnCard(entry.source), entry.size, entry.creation, [&](std::int64_t row) {
      const std::optional<ContentDigest> noted = DigestFromHex(CopyAt(row).hash);
      if (!noted) return false;
      const std::optional<ContentDigest> content = ContentOf(entry.source);
      return content && *content == *noted;
    });
  }

  // The copy noted in row: asked for a few files a run (those chosen again
  // or shown, and those whose time moved), so the card's targets and hashes
  // are read once, when first asked. Where they cannot be read nothing is
  // known of a copy.
  Copy CopyAt(std::int64_t row) {
    const std::lock_guard<std::mutex> lock(copiesLock_);
    if (!copiesRead_) {
      // If the read fails the map stays empty and is not asked for again, so every row then gives
      // an empty Copy.
      if (!history_.Copies(card_.id, copies_).ok()) copies_.clear();
      copiesRead_ = true;
    }
    const auto found = copies_.find(row);
    return found == copies_.end() ? Copy{} : found->second;
  }

  // The content hash of the card's file at source, read once a run.
  std::optional<ContentDigest> ContentOf(const std::string& source) {
    {
      const std::lock_guard<std::mutex> lock(contentLock_);
      if (const auto found = content_.find(source); found != content_.end()) return found->second;
    }
    // Read without the lock: other threads ask about other files meanwhile.
    const std::optional<ContentDigest> digest = HashOfFile(source);
    const std::lock_guard<std::mutex> lock(contentLock_);
    content_.emplace(source, digest);
    return digest;
  }

  std::string_view OnCard(std::string_view source) const {
    const std::string& root = card_.root;
    // For example, root "/media/card" turns "/media/card/DCIM/a.jpg" into "DCIM/a.jpg". The slash
    // check leaves "/media/cardX/a" whole, as it does any source outside the root.
    if (root == "/") return source.substr(1);
    if (source.size() > root.size() && source.starts_with(root) && source[root.size()] == '/')
      return source.substr(root.size() + 1);
    return source;
  }

  ImportHistory& history_;
  CardIdentity card_;
  std::int64_t now_;
  KnownFiles known_;
  std::mutex copiesLock_;
  bool copiesRead_ = false;
  std::unordered_map<std::int64_t, Copy> copies_;  // by row
  std::mutex contentLock_;
  std::unordered_map<std::string, std::optional<ContentDigest>> content_;  // by source
};

}  // namespace

std::unique_ptr<PastImports> MakeCardImports(ImportHistory& history, const CardIdentity& card,
                                             std::int64_t now, KnownFiles known) {
  // Sorting here is required, because Find's lower_bound depends on the order Done sets up.
  known.Done();
  return std::make_unique<CardImports>(history, card, now, std::move(known));
}

}  // namespace ff
