#include "history/history_file.h"

#include <fcntl.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "history/history_db.h"
#include "history/history_schema.h"
#include "platform/datetime.h"
#include "platform/error.h"
#include "platform/fd.h"
#include "platform/file_copy.h"
#include "platform/paths.h"

namespace ff {
namespace {

constexpr const char* kGoesOn = "this import goes on without it";
constexpr const char* kNotKnown =
    "this import goes on without it and these files will not be known next time";

// File systems of another machine, or shared between machines, that the
// drive types do not count as remote.
constexpr std::string_view kSharedTypes[] = {"ceph",          "fuse.ceph",
                                             "glusterfs",     "fuse.glusterfs",
                                             "afs",           "coda",
                                             "ncpfs",         "lustre",
                                             "gfs2",          "ocfs2",
                                             "beegfs",        "fuse.rclone",
                                             "fuse.s3fs",     "fuse.gvfsd-fuse",
                                             "fuse.gcsfuse",  "fuse.juicefs",
                                             "fuse.smbnetfs", "smb2"};

// statfs magic numbers of network file systems (linux/magic.h and the
// file systems' own headers).
constexpr std::uint32_t kNetworkMagics[] = {
    0x6969,      // NFS
    0x517b,      // SMB
    0xff534d42,  // CIFS
    0xfe534d42,  // SMB2
    0x00c36400,  // Ceph
    0x5346414f,  // AFS
    0x6b414653,  // kAFS
    0x73757245,  // Coda
    0x01021997,  // 9P
    0x564c,      // NCP
    0x0bd00bd0,  // Lustre
};

std::string NetworkMagicName(std::uint32_t magic) {
  switch (magic) {
    case 0x6969:
      return "nfs";
    case 0x517b:
    case 0xff534d42:
    case 0xfe534d42:
      return "cifs";
    default:
      return "network";
  }
}

int Connect(const std::string& path, sqlite3*& db) {
  db = nullptr;
  const int code =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (code == SQLITE_OK) sqlite3_busy_timeout(db, kHistoryBusyMilliseconds);
  return code;
}

void Close(sqlite3*& db) {
  sqlite3_close(db);
  db = nullptr;
}

std::string Stamp(std::int64_t now) { return FormatSeconds(now, "%Y%m%dT%H%M%SZ", false); }

// The full check of every page, every row and every index entry (it stops
// at the first fault): SQLITE_OK for a whole file, SQLITE_CORRUPT for a
// damaged one, another code where the file cannot be read. The pages are
// read, not mapped: a read error or a file cut short by another program
// must come back as an answer, never as a signal that ends the program.
int CheckWhole(sqlite3* db) {
  Statement check(db, "PRAGMA integrity_check(1)");
  int code = check.Step();
  if (code == SQLITE_ROW) code = check.TextAt(0) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
  if (code == SQLITE_DONE) code = SQLITE_OK;
  return code;
}

// Renames path, with its log and shared memory, to a free name
// path.damaged-STAMP[-N]; never over another file. aside receives the name.
int SetAside(const std::string& path, std::string& aside) {
  const std::string base = path + ".damaged-" + Stamp(std::time(nullptr));
  int error = EEXIST;
  for (int n = 1; error == EEXIST && n < 100; ++n) {
    aside = n == 1 ? base : base + "-" + std::to_string(n);
    error = RenameNoReplace(AT_FDCWD, path, AT_FDCWD, aside).error();
  }
  if (error != 0) return error;
  for (const char* side : {"-wal", "-shm", "-journal"})
    RenameNoReplace(AT_FDCWD, path + side, AT_FDCWD, aside + side);
  return 0;
}

Status CannotOpen(sqlite3* db, int code, const std::string& path) {
  const std::string text = db ? DbText(db) : sqlite3_errstr(code);
  if (IsBusy(code)) return InUse(path, kNotKnown);
  return Status(ErrnoOf(db, code), path,
                "The import history " + path + " cannot be opened (" + text + "); " + kGoesOn);
}

// Puts the damaged file aside and begins a new one at path.
Status BeginAnew(const std::string& path, sqlite3*& db) {
  // Its log stays as it was, beside it: nothing of it is written back.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  Close(db);
  std::string aside;
  if (const int error = SetAside(path, aside); error != 0)
    return Status(error, path,
                  "The import history " + path + " is damaged and cannot be put aside (" +
                      ErrnoText(error) + "); " + kGoesOn);
  if (const int code = Connect(path, db); code != SQLITE_OK) {
    const Status failed = CannotOpen(db, code, path);
    Close(db);
    return failed;
  }
  return Status(EUCLEAN, path,
                "The import history " + path + " was damaged; it is kept as " + aside +
                    " and a new one is begun");
}

// next, with what was told before it (a damaged file put aside) in front.
Status After(const Status& told, const Status& next) {
  if (told.ok()) return next;
  return Status(next.error(), next.path(), told.message() + ". " + next.message());
}

}  // namespace

std::string NetworkFileSystemOf(const std::string& path, const MountSource& mounts) {
  const MountTable table = MountTable::Read(mounts);
  if (const MountEntry* volume = table.VolumeOf(path)) {
    if (table.TypeOf(*volume) == DriveType::Remote ||
        std::find(std::begin(kSharedTypes), std::end(kSharedTypes), volume->fsType) !=
            std::end(kSharedTypes))
      return volume->fsType;
  }
  struct statfs fs {};
  if (statfs(path.c_str(), &fs) == 0) {
    const auto magic = static_cast<std::uint32_t>(fs.f_type);
    if (std::find(std::begin(kNetworkMagics), std::end(kNetworkMagics), magic) !=
        std::end(kNetworkMagics))
      return NetworkMagicName(magic);
  }
  return {};
}

Status OpenHistoryFile(const std::string& path, const MountSource& mounts, sqlite3*& db) {
  db = nullptr;
  const std::string folder = path.substr(0, path.size() - FileNamePart(path).size());
  if (const Status made = folder.empty() ? Status() : MakeFolders(folder); !made.ok())
    return Status(
        made.error(), made.path(),
        "The import history " + path + " cannot be opened (" + made.Text() + "); " + kGoesOn);
  // The whole file is asked of the disk at once, in the background: its
  // check and the card's rows, scattered among the pages of later imports,
  // are then read from memory instead of a page at a time.
  for (const char* part : {"", "-wal"}) {
    const Fd file(::open((path + part).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() >= 0) ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_WILLNEED);
  }
  const std::string network = NetworkFileSystemOf(folder.empty() ? "." : folder, mounts);

  int code = Connect(path, db);
  Status told;
  int layout = 0;
  if (code == SQLITE_OK) code = ReadHistoryLayout(db, layout);
  // A newer build's file is left exactly as it is: not checked by rules it
  // may have changed, not given another journal.
  if (code == SQLITE_OK && layout <= kHistoryLayout) code = CheckWhole(db);
  if (db && IsDamaged(code)) {
    told = BeginAnew(path, db);
    if (!db) return told;
    code = SQLITE_OK;
    layout = 0;
  }
  if (code == SQLITE_OK && layout <= kHistoryLayout) {
    // A write-ahead log needs memory shared by every program that uses the
    // file, which two machines cannot share: a history on a network file
    // system keeps the rollback journal.
    Statement journal(db,
                      network.empty() ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    code = journal.Step();
    if (code == SQLITE_ROW) code = SQLITE_OK;
  }
  if (code != SQLITE_OK) {
    const Status failed = CannotOpen(db, code, path);
    Close(db);
    return After(told, failed);
  }
  if (Status migrated = MigrateHistory(db, path); !migrated.ok()) {
    Close(db);
    return After(told, migrated);
  }
  if (!network.empty())
    told = After(told, Status(EREMOTE, path,
                              "The import history " + path + " is on a network file system (" +
                                  network + "); it must not be used by two workstations at once"));
  return told;
}

}  // namespace ff
