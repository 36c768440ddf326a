// A small picture of a file of the card, made from what the file already
// holds: its embedded JPEG preview, or the file itself for a small JPEG.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace ff {

// Files up to this size that hold no preview are decoded themselves when
// they are JPEGs; larger ones, and other kinds, get no picture.
inline constexpr qint64 kPlainDecodeBytes = 4 * 1024 * 1024;

// The thumbnail of the file at path, scaled to fit box (never larger than
// the picture); a null image when the file holds none the reader can decode
// (a video, a damaged file, a raw without a preview) or cannot be read.
// Reads only the preview's bytes; safe on any thread.
QImage LoadThumbnail(const QString& path, const QSize& box);

// What the preview shows of a file beyond its name and plan.
struct PictureLook {
  QImage thumbnail;  // null when the file holds none (see LoadThumbnail)
  // When the picture was taken, "yyyy-MM-dd HH:mm:ss" on the camera's
  // clock (a movie's UTC time in local time); empty when the file holds
  // no date.
  QString taken;
};

// The thumbnail and the date taken of the file at path, read through one
// opening of the file: its metadata and preview only. Safe on any thread.
PictureLook LookAtPicture(const QString& path, const QSize& box);

}  // namespace ff
