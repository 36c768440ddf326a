// What the names learn about a source file beyond its name: its creation
// time in local time (on a FAT card, the card's own clock) and, when a
// template uses a Picture variable, when the picture was taken and with
// which camera, read from the file itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import/file_info.h"
#include "metadata/picture_metadata.h"
#include "platform/environment.h"
#include "platform/mounts.h"

namespace ff {

class FileDescriber {
 public:
  // sourceFolder decides whose clock the file times are (a FAT volume's,
  // told from the mount table of mounts). readPictures: read every file's
  // metadata. env must outlive the describer.
  FileDescriber(const Environment& env, const std::string& sourceFolder, bool readPictures,
                const MountSource& mounts = {});

  // The file as the names see it. Reads the file's metadata only when
  // pictures are read, through opened when given (the file at source,
  // opened ahead); a file that cannot be read, or holds no date, takes its
  // creation time. Never throws for an unreadable file. Not for several
  // threads at once (it keeps the zone's offset of the last hour asked).
  TFileInfo Describe(std::string source, Instant creation, ByteSource* opened = nullptr) const;

  // The local time of an instant: env's, asked once per hour of UTC in
  // which the zone's offset stays the same (files come hours at a time).
  // One for each thread.
  class LocalClock {
   public:
    explicit LocalClock(const Environment& env) : env_(env) {}
    CalendarTime ToLocal(Instant instant);

   private:
    const Environment& env_;
    bool known_ = false;
    std::int64_t hour_ = 0;    // the first second of the hour known
    std::int64_t offset_ = 0;  // the zone's seconds east of UTC in it
  };
  // A clock for a thread of the caller's own.
  LocalClock MakeClock() const { return LocalClock(env_); }
  // Describe, for any thread that brings its own clock.
  TFileInfo Describe(std::string source, Instant creation, LocalClock& clock) const;

  // A file to describe: its path, creation instant and size as the scan
  // found them.
  struct Found {
    std::string source;
    Instant creation;
    std::uint64_t size = 0;
  };
  // Describe for many files at once: their metadata is read by a few
  // threads together (each file by one of them, opened from its folder),
  // so that the reads of a slow card are under way at once. Answers in the
  // order of files.
  std::vector<TFileInfo> DescribeAll(const std::vector<Found>& files) const;

  // DescribeAll and DescribingQueue read file by file (many threads) also
  // where the system offers an io_uring: the way of the systems that do
  // not, for tests.
  void ReadFileByFile() { fileByFile_ = true; }

  bool ReadsPictures() const { return readPictures_; }
  // The minutes east of UTC the kernel used for the source's FAT times;
  // nothing when the source is not on a FAT volume.
  std::optional<int> FatOffset() const { return fatOffset_; }

 private:
  friend class DescribingQueue;

  // The file as the names see it, its metadata not read yet.
  TFileInfo FileOnly(std::string source, Instant creation, LocalClock& clock) const;

  const Environment& env_;
  bool readPictures_;
  bool fileByFile_ = false;
  std::optional<int> fatOffset_;
  mutable LocalClock clock_;
};

// Describes the files of a scan while it goes on: the files of a folder
// are read a batch at a time by threads of their own, so that the reading
// of one folder overlaps the scan of the next. Add and Finish are called
// from one thread (the scan's); the describer must outlive the queue.
class DescribingQueue {
 public:
  explicit DescribingQueue(const FileDescriber& describer);
  ~DescribingQueue();
  DescribingQueue(const DescribingQueue&) = delete;
  DescribingQueue& operator=(const DescribingQueue&) = delete;

  // A file the scan keeps; its reading may begin at once.
  void Add(FileDescriber::Found file);
  // Waits for every file added and answers them described, in the order
  // they were added; the queue is empty afterwards.
  std::vector<TFileInfo> Finish();

 private:
  struct State;
  void Dispatch();
  std::unique_ptr<State> state_;
};

// The facts the names use, from what the file holds; file gives the
// creation time that stands in for a missing date.
PictureFacts MakePictureFacts(const PictureMetadata& metadata, const TFileInfo& file,
                              const Environment& env);

// One shot, one date: the files of one stem (the same source path apart
// from the extension, letter case ignored), described with their pictures'
// facts, are one shot where they agree: taken within two seconds of each
// other (WithinOneShot), or without a date of their own. The dated files of
// a shot take the date taken, order and camera of its earliest one, and the
// files without a date those of the stem's earliest shot (marked borrowed),
// so that their folders and names are made alike. Files of one stem taken
// further apart keep their own facts; so do files of a stem none of whose
// files holds a date. files: in scan order, which breaks ties; the stems
// are found through a hash index, in one pass.
//
// others: files left out of the list unread (imported before, not chosen),
// which lend their facts all the same: those that share a stem with one of
// files are read by describer and take part, so that a file is named as a
// plan of the whole card names it.
void ShareShotFacts(std::vector<TFileInfo>& files, const FileDescriber& describer,
                    const std::vector<FileDescriber::Found>& others = {});

}  // namespace ff
