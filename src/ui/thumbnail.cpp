#include "ui/thumbnail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "metadata/byte_source.h"
#include "metadata/embedded_preview.h"
#include "metadata/picture_metadata.h"
#include "platform/fd.h"
#include "ui/heif_thumbnail.h"

namespace ff {
namespace {

// A file of the card read only where asked: the kernel reads no further
// ahead, which on a slow card would cost more than the preview itself.
class PreviewSource final : public ByteSource {
 public:
  explicit PreviewSource(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
    struct stat st {};
    if (fd_.get() < 0 || ::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      fd_ = Fd();
      return;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_RANDOM);
  }
  bool Ok() const { return fd_.get() >= 0; }
  std::uint64_t Size() const override { return size_; }

 protected:
  std::size_t DoReadAt(std::uint64_t offset, void* buffer, std::size_t size) override {
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < size) {
      const ssize_t got =
          ::pread(fd_.get(), out + done, size - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

 private:
  Fd fd_;
  std::uint64_t size_ = 0;
};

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

QImage Thumbnail(const QString& path, ByteSource& source, const QSize& box) {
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
  if (suffix == "heic" || suffix == "heif" || suffix == "hif" || suffix == "avif")
    return HeifThumbnail(source, box);
  if ((suffix != "jpg" && suffix != "jpeg" && suffix != "jpe") ||
      source.Size() > static_cast<std::uint64_t>(kPlainDecodeBytes))
    return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return Decode(file, box);
}

}  // namespace

QImage LoadThumbnail(const QString& path, const QSize& box) {
  PreviewSource source(LocalPath(path));
  if (!source.Ok()) return {};
  return Thumbnail(path, source, box);
}

PictureLook LookAtPicture(const QString& path, const QSize& box) {
  const std::string local = LocalPath(path);
  PreviewSource source(local);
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
