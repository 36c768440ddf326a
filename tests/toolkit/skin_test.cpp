#include "toolkit/skin.h"

#include <zlib.h>

#include <QApplication>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

void WriteGzip(const std::string& path, const std::string& text) {
  gzFile file = gzopen(path.c_str(), "wb");
  gzwrite(file, text.data(), static_cast<unsigned>(text.size()));
  gzclose(file);
}

// The extension decides how a skin is read: a "*.skn" must be gzip data, any
// other skin is a plain style sheet that is never uncompressed.
TEST(Skin, TheExtensionDecidesHowASkinIsRead) {
  test::TempDir dir;
  const std::string sheet = "QPushButton { color: #123456; }";
  WriteGzip(dir / "blue.skn", sheet);
  const std::string gz = test::ReadFile(dir / "blue.skn");
  test::WriteFile(dir / "BLUE.SKN", gz);
  test::WriteFile(dir / "cut.skn", gz.substr(0, gz.size() / 2));
  test::WriteFile(dir / "plain.skn", sheet);
  test::WriteFile(dir / "plain.ini", sheet);
  test::WriteFile(dir / "bom.ini", "\xEF\xBB\xBF" + sheet);
  test::WriteFile(dir / "packed.ini", gz);
  test::WriteFile(dir / "plain.qss", sheet);
  test::WriteFile(dir / "packed.qss", gz);

  struct Case {
    const char* file;
    const char* sheet;  // nullptr: refused with an error that names the file
  };
  const Case cases[] = {
      {"blue.skn", sheet.c_str()}, {"BLUE.SKN", sheet.c_str()},  {"cut.skn", nullptr},
      {"plain.skn", nullptr},      {"plain.ini", sheet.c_str()}, {"bom.ini", sheet.c_str()},
      {"packed.ini", nullptr},     {"plain.qss", sheet.c_str()}, {"packed.qss", nullptr},
      {"missing.skn", nullptr},    {"missing.ini", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = dir / c.file;
    if (c.sheet) {
      EXPECT_EQ(ReadSkin(file), c.sheet);
      continue;
    }
    try {
      ReadSkin(file);
      ADD_FAILURE() << "read";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
  }
}

TEST(Skin, ASkinThatCannotBeReadLeavesTheLookAsItIs) {
  static int argc = 1;
  static char name[] = "skin_test";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  test::TempDir dir;
  test::WriteFile(dir / "plain.ini", "QLabel { color: red; }");
  test::WriteFile(dir / "plain.skn", "QLabel { color: blue; }");
  ASSERT_TRUE(ApplySkin(dir / "plain.ini"));
  EXPECT_FALSE(ApplySkin(dir / "plain.skn"));
  EXPECT_EQ(qApp->styleSheet(), "QLabel { color: red; }");
  qApp->setStyleSheet({});
}

TEST(Skin, RelativeNamesAreFoundAmongTheDeliveredSkins) {
  test::TempDir dir;
  test::WriteFile(dir / "bin/skins/zUvira.skn", "x");
  test::WriteFile(dir / "share/fotoferry/skins/other.skn", "x");
  const std::string exe = dir / "bin/fotoferry";
  EXPECT_EQ(FindSkin("zUvira.skn", exe), dir / "bin/skins/zUvira.skn");
  EXPECT_EQ(FindSkin("other.skn", exe), dir / "bin/../share/fotoferry/skins/other.skn");
  EXPECT_EQ(FindSkin(dir / "bin/skins/zUvira.skn", exe), dir / "bin/skins/zUvira.skn");
  EXPECT_EQ(FindSkin("none.skn", exe), "");
  EXPECT_EQ(FindSkin("/nowhere/zUvira.skn", exe), "");
}

}  // namespace
}  // namespace ff
