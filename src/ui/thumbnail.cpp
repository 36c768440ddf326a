#include "ui/thumbnail.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "metadata/byte_source.h"
#include "metadata/embedded_preview.h"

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
  return image;
}

}  // namespace

QImage LoadThumbnail(const QString& path, const QSize& box) {
  const QByteArray local = path.toLocal8Bit();
  FileSource source(std::string(local.constData(), static_cast<std::size_t>(local.size())));
  if (!source.Ok()) return {};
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

}  // namespace ff
