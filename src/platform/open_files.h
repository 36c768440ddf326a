// Which programs keep a folder in use: the processes holding files below it
// open, working in it or running from it.
#pragma once

#include <string>
#include <vector>

namespace ff {

struct FolderUser {
  int pid = 0;
  std::string program;  // the process's command name ("comm"), as ps shows it
};

// The processes that hold folder or a path below it as an open file, their
// working or root folder, their executable or a mapped file, by rising pid.
// Processes that cannot be read (ended meanwhile, or another user's where
// the caller may not look) are passed by. procRoot is the proc file
// system's mount point.
std::vector<FolderUser> ProcessesUsing(const std::string& folder,
                                       const std::string& procRoot = "/proc");

}  // namespace ff
