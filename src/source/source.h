// Where an import's files come from: a folder (a card in a reader, any
// folder) or a camera reached through its own protocol. The scan and the
// transfer meet a source through this interface: who it is, what it can do,
// which files it holds, and reading and removing them.
//
// Contract: every call answers Status() or a failure whose text is for the
// user; none throws. Paths are relative to the source's root, "/"
// separated, without a leading "/".
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "platform/status.h"

namespace ff {

// Who a source is, as the history and the user know it.
struct SourceIdentity {
  // The history's name of the card: "uuid:…", "label:…" or "folder:…" for a
  // folder; for a camera "camera:" + its serial number (where it tells
  // none, its model, and for a port other than USB the port too) + ":" +
  // the storage's id.
  std::string id;
  // The source as the window and the messages name it: the folder, or
  // "Camera: Canon EOS R6".
  std::string display;
};

// What a source can do beyond listing and reading whole files.
struct SourceAbilities {
  bool partialReads = false;  // a range of a file without the rest of it
  bool removal = false;       // a file can be removed (a move)
  bool thumbnails = false;    // the source gives a file's preview of its own
  bool eject = false;         // the source's device can be let go of or ejected
};

struct SourceFile {
  enum class Kind { kFile, kFolder };
  std::string path;  // relative to the root
  std::uint64_t size = 0;
  Instant time;  // the file's modification time, as the source tells it
  Kind kind = Kind::kFile;
};

// Whether path names a place below a source's root: relative, with no
// empty, "." or ".." part. Paths a source lists or is given are held to it.
inline bool InsideRoot(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// Receives a file's bytes as they arrive, in order; answering false stops
// the reading (ECANCELED).
using SourceChunk = std::function<bool(std::string_view bytes)>;

class Source {
 public:
  virtual ~Source() = default;

  virtual SourceIdentity Identity() const = 0;
  virtual SourceAbilities Abilities() const = 0;

  // The files below folder ("" for the root), subfolders included where
  // recurse says so, folders themselves not listed. Links are never
  // followed, nor folders whose name begins with "." entered.
  virtual Status List(const std::string& folder, bool recurse, std::vector<SourceFile>& files) = 0;
  // Reads up to size bytes of path at offset; got receives how many (fewer
  // only at the end of the file). ENOTSUP where partialReads is false.
  virtual Status ReadRange(const std::string& path, std::uint64_t offset, std::size_t size,
                           char* buffer, std::size_t& got) = 0;
  // Reads the whole of path once, giving its bytes to chunk as they come.
  virtual Status ReadStream(const std::string& path, const SourceChunk& chunk) = 0;
  // The source's own preview of path (a JPEG); ENOTSUP where thumbnails is
  // false or the file has none.
  virtual Status Thumbnail(const std::string& path, std::string& jpeg) = 0;
  // Removes the file path. ENOTSUP where removal is false.
  virtual Status Remove(const std::string& path) = 0;
  // Lets the device go, for another program or to be unplugged; later calls
  // take it again where they can.
  virtual void Release() = 0;
};

}  // namespace ff
