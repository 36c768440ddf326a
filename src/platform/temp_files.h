// Temporary files that a crash cannot leave behind under a real name: an
// unnamed file linked into place once complete, or, where the file system
// has none, a hidden name that tells which process made it, so that a later
// process can remove what a dead one left.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace ff {

// Opens an unnamed regular file in the folder dirFd for reading and writing
// (O_TMPFILE), with permissions mode; fd receives the descriptor (-1 on
// failure). EOPNOTSUPP (or EISDIR, EINVAL on older kernels) where the file
// system has no unnamed files.
Status OpenUnnamedFile(int dirFd, int& fd, unsigned mode = 0600);

// True for the answers of OpenUnnamedFile that only say the file system
// cannot make unnamed files.
bool UnnamedFilesRefused(int error);

// Gives the unnamed file fd the name name in dirFd. Never replaces an
// existing file (EEXIST when the name is taken).
Status LinkUnnamedFile(int fd, int dirFd, const std::string& name);

// The name of a temporary file of this process: prefix + pid + "-" + a
// number unique within the process + suffix.
std::string TempFileName(std::string_view prefix, std::string_view suffix);

// Whether name is one of a temporary file that a process which no longer
// runs left: named prefix + pid + "-" ..., pid another than this process's.
bool IsStaleTempName(std::string_view name, std::string_view prefix);

// Removes from the folder dirFd every entry named prefix + pid + "-" ...
// whose process no longer runs. Entries of running processes, and names
// that do not carry a pid, stay. Answers the number removed; failures are
// ignored (a folder that cannot be read removes nothing).
int RemoveStaleTempFiles(int dirFd, std::string_view prefix);

}  // namespace ff
