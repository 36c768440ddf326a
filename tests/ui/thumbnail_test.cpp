// Thumbnails come from what a file already holds: a JPEG's Exif thumbnail,
// else the JPEG itself when it is small; other files get none.
#include "ui/thumbnail.h"

#include <QColor>

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ff {
namespace {

TEST(Thumbnail, TheExifThumbnailIsTakenAndOnlySmallJpegsAreDecoded) {
  if (std::system("command -v convert >/dev/null && command -v exiftool >/dev/null") != 0)
    GTEST_SKIP() << "ImageMagick or exiftool is missing";
  test::TempDir dir;
  const std::string thumb = dir / "thumb.jpg";
  // A blue picture whose thumbnail is red: the colour tells which was read.
  const std::string make =
      "convert -size 160x120 xc:red '" + thumb + "' && convert -size 1200x900 xc:blue '" +
      dir / "A.JPG" + "' && cp '" + dir / "A.JPG" + "' '" + dir / "B.JPG" + "' && exiftool -q " +
      "-overwrite_original '-ThumbnailImage<=" + thumb + "' '" + dir / "A.JPG" + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  test::WriteFile(dir / "C.CR2", "not a raw");
  test::WriteFile(dir / "D.MP4", std::string(100, '\0'));
  struct Case {
    const char* name;
    QColor colour;  // invalid: no picture
  } cases[] = {{"A.JPG", Qt::red}, {"B.JPG", Qt::blue}, {"C.CR2", {}}, {"D.MP4", {}}};
  for (const Case& c : cases) {
    const QImage image = LoadThumbnail(QString::fromStdString(dir / c.name), QSize(96, 96));
    ASSERT_EQ(image.isNull(), !c.colour.isValid()) << c.name;
    if (image.isNull()) continue;
    EXPECT_EQ(image.size(), QSize(96, 72)) << c.name;
    const QColor seen = image.pixelColor(48, 36);
    EXPECT_LT(std::abs(seen.red() - c.colour.red()) + std::abs(seen.blue() - c.colour.blue()), 40)
        << c.name << " " << seen.name().toStdString();
  }
}

// A HEIC's thumbnail is an item of its own, coded as the picture is; a HEIC
// without one, or a damaged one, gets no picture (its own is never decoded).
TEST(Thumbnail, AHeicShowsTheThumbnailItHolds) {
  if (std::system("command -v convert >/dev/null && command -v heif-enc >/dev/null") != 0)
    GTEST_SKIP() << "ImageMagick or heif-enc (libheif-examples) is missing";
  test::TempDir dir;
  const std::string make = "convert -size 320x240 xc:blue '" + dir / "blue.jpg" +
                           "' && heif-enc -q 60 -t 160 -o '" + dir / "E.HEIC" + "' '" +
                           dir / "blue.jpg" + "' >/dev/null && heif-enc -q 60 -o '" +
                           dir / "F.HEIC" + "' '" + dir / "blue.jpg" + "' >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  test::WriteFile(dir / "G.HEIC", std::string("\0\0\0\x18"
                                              "ftypheic",
                                              12) +
                                      "damaged");
  const QImage image = LoadThumbnail(QString::fromStdString(dir / "E.HEIC"), QSize(96, 96));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(96, 72));
  const QColor seen = image.pixelColor(48, 36);
  EXPECT_GT(seen.blue(), 200) << seen.name().toStdString();
  EXPECT_LT(seen.red() + seen.green(), 60) << seen.name().toStdString();
  for (const char* name : {"F.HEIC", "G.HEIC"})
    EXPECT_TRUE(LoadThumbnail(QString::fromStdString(dir / name), QSize(96, 96)).isNull()) << name;
}

}  // namespace
}  // namespace ff
