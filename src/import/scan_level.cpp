/*
 * Reads a whole folder's entries with the raw getdents64 system call into a Level, packing the
 * names NUL-terminated into one string and keeping each name's offset and d_type. The device and
 * inode come first, from fstat on the same descriptor.
 */
#include "import/scan_level.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ff {

int ReadLevel(int fd, Level& level, std::vector<char>& buffer) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  level.dev = st.st_dev;
  level.ino = st.st_ino;
  for (;;) {
    // Loops until the call returns 0 at the folder's end, retrying on EINTR; buffer must hold at
    // least one record.
    const long n = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      // The offset is taken before the name is appended, so it points at its first byte.
      level.entries.emplace_back(static_cast<std::uint32_t>(level.names.size()), entry->d_type);
      level.names.append(name, std::strlen(name) + 1);
    }
  }
}

}  // namespace ff
