#include "ui/thumbnail.h"

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "metadata/byte_source.h"
#include "metadata/embedded_preview.h"
#include "metadata/picture_metadata.h"

namespace ff {
namespace {

// Decodes device, at its own size scaled down to fit box: a JPEG is then
// decoded at a fraction of its size, which is much faster.
QImage Decode(QIODevice& device, const QSize& box) {
  QImageReader reader(&device, "jpeg");
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > box.width() || size.height() > box.height()))
    reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
  QImage image = reader.read();
  // A reader that ignored the scaled size is corrected here.
  if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // In the format the screen takes as it is: the window's thread only sets it.
  if (!image.isNull() && image.format() != QImage::Format_RGB32)
    image.convertTo(QImage::Format_RGB32);
  return image;
}

std::string LocalPath(const QString& path) {
  const QByteArray local = path.toLocal8Bit();
  return std::string(local.constData(), static_cast<std::size_t>(local.size()));
}

QString TakenText(const DateTaken& taken) {
  const CalendarTime& t = taken.wall;
  if (!taken.utc)
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                             t.minute, t.second);
  const QDateTime when(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second), Qt::UTC);
  return when.isValid() ? when.toLocalTime().toString("yyyy-MM-dd HH:mm:ss") : QString();
}

QImage Thumbnail(const QString& path, FileSource& source, const QSize& box) {
  if (const std::optional<EmbeddedPreview> preview = FindEmbeddedPreview(source)) {
    QByteArray bytes(static_cast<qsizetype>(preview->size), Qt::Uninitialized);
    if (source.ReadAt(preview->offset, bytes.data(), static_cast<std::size_t>(bytes.size())) ==
        static_cast<std::size_t>(bytes.size())) {
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::ReadOnly);
      const QImage image = Decode(buffer, box);
      if (!image.isNull()) return image;
    }
  }
  const QString suffix = QFileInfo(path).suffix().toLower();
  if ((suffix != "jpg" && suffix != "jpeg" && suffix != "jpe") ||
      source.Size() > static_cast<std::uint64_t>(kPlainDecodeBytes))
    return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return Decode(file, box);
}

}  // namespace

QImage LoadThumbnail(const QString& path, const QSize& box) {
  FileSource source(LocalPath(path));
  if (!source.Ok()) return {};
  return Thumbnail(path, source, box);
}

PictureLook LookAtPicture(const QString& path, const QSize& box) {
  const std::string local = LocalPath(path);
  FileSource source(local);
  if (!source.Ok()) return {};
  PictureLook look;
  // The metadata first: the preview's structures lie in the same first
  // bytes, read from the card once.
  if (const std::optional<DateTaken> taken = ReadPictureMetadata(source, local).taken)
    look.taken = TakenText(*taken);
  look.thumbnail = Thumbnail(path, source, box);
  return look;
}

}  // namespace ff
