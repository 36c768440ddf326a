/*
 * Decodes the widest thumbnail item of a HEIF file's primary image, reading the file through a
 * ByteSource. A Reading pairs the source with a cursor of its own, and the Position, Read, Seek
 * and WaitForSize callbacks let libheif move through the file at the offsets it chooses.
 * HeifThumbnail holds each libheif object in a unique_ptr with its release function, so every
 * early return frees what was made so far. The chosen thumbnail is decoded to interleaved RGB,
 * shrunk to fit the box or copied, and converted to 32-bit RGB. Any failure along the way gives a
 * null QImage.
 */
#include "ui/heif_thumbnail.h"

#include <libheif/heif.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace ff {
namespace {

// The file as libheif reads it: through the source, from a position of its
// own.
struct Reading {
  ByteSource& source;
  std::int64_t position = 0;
};

std::int64_t Position(void* userdata) { return static_cast<Reading*>(userdata)->position; }

// A short read fails the whole call with 1 and leaves the position where it was; only a full read
// moves it forward by size.
int Read(void* data, std::size_t size, void* userdata) {
  auto& reading = *static_cast<Reading*>(userdata);
  if (reading.source.ReadAt(static_cast<std::uint64_t>(reading.position), data, size) != size)
    return 1;
  reading.position += static_cast<std::int64_t>(size);
  return 0;
}

// Seeking to exactly Size(), the end of the file, is allowed; a negative position or one past the
// end fails and keeps the old position.
int Seek(std::int64_t position, void* userdata) {
  auto& reading = *static_cast<Reading*>(userdata);
  if (position < 0 || static_cast<std::uint64_t>(position) > reading.source.Size()) return 1;
  reading.position = position;
  return 0;
}

// The source's whole size is known from the start, so a size within it counts as reached at once,
// and a larger one counts as past the end.
heif_reader_grow_status WaitForSize(std::int64_t size, void* userdata) {
  const auto& reading = *static_cast<Reading*>(userdata);
  return size >= 0 && static_cast<std::uint64_t>(size) <= reading.source.Size()
             ? heif_reader_grow_status_size_reached
             : heif_reader_grow_status_size_beyond_eof;
}

// A thumbnail larger than this is no thumbnail: a damaged file's claim.
constexpr int kMostSide = 4096;

}  // namespace

QImage HeifThumbnail(ByteSource& source, const QSize& box) {
  // Shared by every call: the state of each call reaches the callbacks only through the userdata
  // pointer, &reading.
  static const heif_reader kReader{1, Position, Read, Seek, WaitForSize};
  Reading reading{source};
  const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(),
                                                                       heif_context_free);
  if (!context) return {};
  heif_context_set_maximum_image_size_limit(context.get(), kMostSide);
  if (heif_context_read_from_reader(context.get(), &kReader, &reading, nullptr).code !=
      heif_error_Ok)
    return {};
  using Handle = std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)>;
  heif_image_handle* primary = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok)
    return {};
  const Handle picture(primary, heif_image_handle_release);
  // No thumbnail item means a null image; the check also keeps a negative count out of the size_t
  // conversion below.
  const int count = heif_image_handle_get_number_of_thumbnails(picture.get());
  if (count <= 0) return {};
  std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
  heif_image_handle_get_list_of_thumbnail_IDs(picture.get(), ids.data(), count);
  Handle best(nullptr, heif_image_handle_release);
  // A thumbnail whose handle cannot be had is skipped. On equal widths the first one found stays,
  // and a replaced best is released by the move.
  for (const heif_item_id id : ids) {
    heif_image_handle* thumbnail = nullptr;
    if (heif_image_handle_get_thumbnail(picture.get(), id, &thumbnail).code != heif_error_Ok)
      continue;
    Handle candidate(thumbnail, heif_image_handle_release);
    if (!best ||
        heif_image_handle_get_width(candidate.get()) > heif_image_handle_get_width(best.get()))
      best = std::move(candidate);
  }
  // Every thumbnail handle failed.
  if (!best) return {};
  heif_image* decoded = nullptr;
  // Interleaved RGB gives 3 bytes a pixel, which matches Format_RGB888 below.
  if (heif_decode_image(best.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                        nullptr)
          .code != heif_error_Ok)
    return {};
  const std::unique_ptr<heif_image, void (*)(const heif_image*)> image(decoded, heif_image_release);
  int stride = 0;
  // Rows may be padded, so the stride is handed to QImage rather than width * 3.
  const std::uint8_t* pixels =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  if (!pixels || width <= 0 || height <= 0) return {};
  // Copied out of libheif's memory, which goes with the image.
  QImage picked(pixels, width, height, stride, QImage::Format_RGB888);
  // Only shrinks: a 320x240 thumbnail in a 160x160 box becomes 160x120, while a 120x90 one is
  // copied unchanged and never enlarged.
  QImage shown = picked.width() > box.width() || picked.height() > box.height()
                     ? picked.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                     : picked.copy();
  shown.convertTo(QImage::Format_RGB32);
  return shown;
}

}  // namespace ff
