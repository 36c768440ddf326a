// Where a picture file keeps a small picture of itself: the Exif thumbnail
// of a JPEG, the JPEG previews of a TIFF-based raw, a RAF's embedded JPEG,
// a CR3's THMB and PRVW boxes.
// Found by reading a few IFDs, never the picture itself.
#pragma once

#include <cstdint>
#include <optional>

#include "metadata/byte_source.h"

namespace ff {

// The bytes of one embedded JPEG: [offset, offset + size) of the file.
struct EmbeddedPreview {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// How large a preview is taken when there is a choice: a thumbnail needs no
// more, and reading more from a slow card costs more than decoding it.
inline constexpr std::uint64_t kPreviewBytesWanted = 256 * 1024;

// The best embedded JPEG of source, told by its content: of the JPEGs it
// holds (each beginning with the JPEG start marker and lying inside the
// file), the largest of at most maxBytes, else the smallest. Nothing for a
// file without one or that it cannot make sense of. Reads at most 64 KiB
// of structures plus two bytes a candidate; may be called on any thread
// with a source of its own.
std::optional<EmbeddedPreview> FindEmbeddedPreview(ByteSource& source,
                                                   std::uint64_t maxBytes = kPreviewBytesWanted);

}  // namespace ff
