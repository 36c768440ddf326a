// Opening the history file: made where missing, checked whole, put aside
// when damaged, its journal chosen for the file system it lies on, and
// brought up to this build's layout.
#pragma once

#include <sqlite3.h>

#include <string>

#include "platform/mounts.h"
#include "platform/status.h"

namespace ff {

// Opens the history at path, creating it and its folder where missing; db
// receives the connection, which the caller closes. db is null when no
// history can be had: another program holds the file past a short wait, it
// is of a newer build (left untouched), or it cannot be opened or brought
// up to date; the answer says why. The answer can tell something with a
// connection too: a damaged file renamed aside (never deleted) for a new one,
// a file on a network file system (then opened without a write-ahead log).
// mounts is where the mount table is read from.
Status OpenHistoryFile(const std::string& path, const MountSource& mounts, sqlite3*& db);

// The type of the network file system holding path ("nfs4", "cifs",
// "fuse.sshfs", ...), by the mount table and the file system's own magic
// number; empty for a local one. path must exist.
std::string NetworkFileSystemOf(const std::string& path, const MountSource& mounts);

}  // namespace ff
