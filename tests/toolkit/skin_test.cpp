/*
 * Checks how skins, which are Qt style sheets, are read, applied and found. ReadSkin picks the
 * reading by extension regardless of case: "*.skn" must be a whole gzip stream, any other skin is
 * read as text with a UTF-8 byte order mark dropped, and every refusal throws an Error that names
 * the file. ApplySkin reports a failed read with false and keeps the sheet already in place. Every
 * delivered skin is applied to a window of the program's widget kinds while Qt warnings are
 * captured. FindSkin resolves bare names against the skins beside the executable or under
 * share/fotoferry.
 */
#include "toolkit/skin.h"

#include <zlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

// The application is never deleted and lives until the process ends; argc and argv are static
// because QApplication keeps references to them.
void EnsureApplication() {
  static int argc = 1;
  static char name[] = "skin_test";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

// Writes text as one gzip stream, the form a "*.skn" must have.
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
  // Half a gzip stream must be refused, not read as far as it goes.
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
      // The full path must appear in the message, not only the file name.
      EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
  }
}

TEST(Skin, ASkinThatCannotBeReadLeavesTheLookAsItIs) {
  EnsureApplication();
  test::TempDir dir;
  test::WriteFile(dir / "plain.ini", "QLabel { color: red; }");
  test::WriteFile(dir / "plain.skn", "QLabel { color: blue; }");
  ASSERT_TRUE(ApplySkin(dir / "plain.ini"));
  EXPECT_FALSE(ApplySkin(dir / "plain.skn"));
  // The red sheet applied first must survive the failed apply.
  EXPECT_EQ(qApp->styleSheet(), "QLabel { color: red; }");
  // Cleared so later tests start without a style sheet.
  qApp->setStyleSheet({});
}

// Qt drops a whole style sheet that it cannot parse, and skips declarations
// it does not know, with a warning each: a delivered skin causes none, on
// every widget kind the program shows.
TEST(Skin, DeliveredSkinsAreStyleSheetsQtTakesWhole) {
  EnsureApplication();
  // Static because the capture-less lambda below must convert to a QtMessageHandler function
  // pointer and can only reach static storage.
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg && !text.startsWith("This plugin does not"))
          warnings << text;  // not what the offscreen platform says of itself
      });
  QStringList skins;
  // FOTOFERRY_SKINS_DIR comes from the build and names the folder of delivered skins.
  for (const auto& entry : std::filesystem::directory_iterator(FOTOFERRY_SKINS_DIR))
    skins << QString::fromStdString(entry.path().filename().string());
  // Guards against an empty or wrong folder, which would let the loop pass without checking
  // anything.
  EXPECT_TRUE(skins.contains("zUvira.skn")) << skins.join(" ").toStdString();
  for (const QString& skin : skins) {
    SCOPED_TRACE(skin.toStdString());
    ASSERT_TRUE(ApplySkin(std::string(FOTOFERRY_SKINS_DIR) + "/" + skin.toStdString()));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QPushButton("Start"));
    layout->addWidget(new QToolButton);
    layout->addWidget(new QLineEdit("*.jpg"));
    layout->addWidget(new QCheckBox("Recursive search"));
    layout->addWidget(new QComboBox);
    layout->addWidget(new QListWidget);
    layout->addWidget(new QTableWidget(2, 2));
    layout->addWidget(new QProgressBar);
    layout->addWidget(new QMenu);
    window.show();
    // Showing and grabbing the window polishes and paints every widget, so each rule of the sheet
    // is used and any warning is raised now.
    window.grab();
    EXPECT_EQ(warnings.join("\n").toStdString(), "");
    warnings.clear();
  }
  qInstallMessageHandler(previous);
  qApp->setStyleSheet({});
}

TEST(Skin, RelativeNamesAreFoundAmongTheDeliveredSkins) {
  test::TempDir dir;
  test::WriteFile(dir / "bin/skins/zUvira.skn", "x");
  test::WriteFile(dir / "share/fotoferry/skins/other.skn", "x");
  const std::string exe = dir / "bin/fotoferry";
  EXPECT_EQ(FindSkin("zUvira.skn", exe), dir / "bin/skins/zUvira.skn");
  // The path under share is returned as built, with "bin/.." kept rather than normalised.
  EXPECT_EQ(FindSkin("other.skn", exe), dir / "bin/../share/fotoferry/skins/other.skn");
  EXPECT_EQ(FindSkin(dir / "bin/skins/zUvira.skn", exe), dir / "bin/skins/zUvira.skn");
  EXPECT_EQ(FindSkin("none.skn", exe), "");
  // An absolute path that does not exist gives "" rather than a search for its file name.
  EXPECT_EQ(FindSkin("/nowhere/zUvira.skn", exe), "");
}

}  // namespace
}  // namespace ff
