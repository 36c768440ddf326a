// A camera's files held on this computer while they are planned and
// imported: the stage. A camera is no folder, but the plan, the preview and
// the transfer work on folders; the stage gives them one. Every file the
// camera lists stands in the stage's folder under its path, with its size
// and time, first as a placeholder that holds nothing; a file's bytes come
// from the camera once, when something needs them:
// - the plan's date reader: the first pages where the camera reads ranges,
//   else the whole file, kept for the copy;
// - the transfer, through ImportDisk(): a file opened is read from the
//   camera in the order the transfer opens them, while the transfer copies
//   the ones before; a read waits for the bytes it asks for. Each file is
//   hashed as it streams in, and a transfer's read of it is checked against
//   that hash, so the copy verified against the transfer's hash holds what
//   the camera sent. A move removes a file on the camera only when the
//   transfer removes its source: after its copies verified and are durable.
// The stage's files go when the stage does.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/status.h"
#include "source/source.h"
#include "transfer/content_hash.h"
#include "transfer/disk.h"

namespace ff {

class CameraStage {
 public:
  // Lists source (recursively) and sets up its stage, in
  // CameraStageFolder(its id), locked against other runs: what an earlier
  // stage of it left is removed first. Null when the camera cannot be
  // listed or the stage cannot be made, status saying why.
  static std::unique_ptr<CameraStage> Open(Source& source, Status& status);
  ~CameraStage();
  CameraStage(const CameraStage&) = delete;
  CameraStage& operator=(const CameraStage&) = delete;

  // The folder the camera's files stand in: the import's source folder.
  const std::string& Root() const { return root_; }
  const SourceIdentity& Identity() const { return identity_; }

  // Reads what the plan reads of every file needed answers true for (its
  // first pages, or the whole of it where the camera reads no ranges),
  // telling progress (files done, of total; false stops) as it goes. A
  // file the camera fails to give is left a placeholder and named in
  // problems; the camera gone stops it with that failure.
  using Progress = std::function<bool(std::size_t done, std::size_t total)>;
  Status Prepare(const std::function<bool(const SourceFile&)>& needed, const Progress& progress,
                 std::vector<std::string>& problems);

  // The disk an import of Root() goes through: the system's, but for the
  // stage's files, which come from the camera as told above.
  Disk& ImportDisk();

  // The failure that ended the camera's answers (disconnected); Status()
  // while it answers.
  Status Gone() const;

  // For the import disk. A staged file by its full path; -1 for any other.
  int IndexOf(const std::string& path) const;
  const SourceFile& FileAt(int index) const { return entries_[index].file; }
  // Asks for the whole of file index to be read from the camera (once),
  // after the files asked for before it, or, now, before them.
  void Want(int index, bool now = false);
  // Notes that file index comes next in the order the transfer takes its
  // sources (told when it looks them up, before it begins): the files asked
  // for are read from the camera in that order.
  void Rank(int index);
  // Waits until file index holds its bytes up to end (all of them for
  // UINT64_MAX); the reading's failure otherwise.
  Status WaitFor(int index, std::uint64_t end);
  // The hash and size of what the camera gave of file index, once it gave
  // it all (also after its bytes were dropped).
  bool Digest(int index, ContentDigest& digest, std::uint64_t& size) const;
  // Removes file index on the camera, then its stage copy.
  Status Remove(int index);
  // The bytes of file index are needed no more: they go, leaving the
  // placeholder (a later need reads the camera again).
  void Drop(int index);

 private:
  enum class Held { kNothing, kFirstPages, kWhole };
  struct Entry {
    SourceFile file;
    std::string path;  // in the stage
    Held held = Held::kNothing;
    bool wanted = false;
    bool streaming = false;
    std::uint64_t filled = 0;     // while streaming: bytes written from 0 on
    std::size_t rank = SIZE_MAX;  // see Rank
    bool waited = false;          // a read waits for it
    bool sent = false;            // the camera gave it whole once: digest and size tell what
    ContentDigest digest;
    std::uint64_t size = 0;
    Status failure;
  };

  CameraStage(Source& source, SourceIdentity identity, std::string folder);
  Status Place(const std::vector<SourceFile>& files);
  Status ReadWhole(std::size_t index);
  Status ReadFirstPages(std::size_t index);
  void Fill();
  void NoteGone(const Status& status);

  Source& source_;
  SourceIdentity identity_;
  std::string folder_;  // the stage folder
  std::string root_;
  int lock_ = -1;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> byPath_;
  std::unique_ptr<Disk> disk_;

  std::mutex preparing_;  // one Prepare at a time
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::size_t> queue_;
  std::vector<std::size_t> byRank_;  // the files in the transfer's order
  std::size_t asked_ = 0;            // of byRank_, those asked for (or passed by)
  int waiting_ = 0;                  // threads in WaitFor
  Status gone_;
  bool stopping_ = false;
  std::thread filler_;
};

}  // namespace ff
