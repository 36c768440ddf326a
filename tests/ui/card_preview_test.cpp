// The preview of the card in the window: it lists what the plan lists with
// the states, follows a change of template, and Start imports exactly the
// ticked files; the window stays responsive while thumbnails load.
#include <QElapsedTimer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "card_fixture.h"
#include "metadata/builders.h"

namespace ff {
namespace {

using test::MainFormTest;
using test::UtcInstant;

using test::CardPreviewTest;

TEST_F(CardPreviewTest, ThePreviewListsThePlanWithStatesAndFollowsTheTemplate) {
  Card("IMG_0001.JPG", "one", 1);
  Card("IMG_0002.JPG", "two", 2);
  Card("IMG_0002.CR2", "raw2", 2);
  Card("IMG_0003.JPG", "three", 3);
  Card("NOTES.TXT", "", 4);
  test::WriteFile(dir_ / "archive/IMG_0002.JPG", "TWO");    // same size: already there
  test::WriteFile(dir_ / "archive/IMG_0003.JPG", "other");  // same size too
  test::WriteFile(dir_ / "archive/IMG_0001.JPG", "longer one");
  TMainForm& form = Ready();
  const std::string a = dir_ / "archive/";
  EXPECT_EQ(Rows(*form.preview),
            (std::vector<std::string>{"IMG_0001.JPG|" + a + "IMG_0001.JPG|free name|x",
                                      "IMG_0002.CR2|" + a + "IMG_0002.CR2|new|x",
                                      "IMG_0002.JPG|" + a + "IMG_0002.JPG|already there|x",
                                      "IMG_0003.JPG|" + a + "IMG_0003.JPG|already there|x"}));
  // The file no wildcard matches is listed apart.
  EXPECT_FALSE(form.preview->tvFiles->findItems("NOTES.TXT", Qt::MatchContains | Qt::MatchRecursive)
                   .isEmpty());
  // The sample names are those of the card's first file.
  EXPECT_EQ(form.edtFileSample->text().toStdString(), "IMG_0001.JPG");
  // A counter added to the file template: the names follow.
  SelectVariable("Incremental.Counter");
  form.btnFileAddValue->click();
  Settle(form);
  EXPECT_EQ(Rows(*form.preview)[0], "IMG_0001.JPG|" + a + "IMG_0001-0001.JPG|new|x");
}

TEST_F(CardPreviewTest, StartImportsTheTickedFilesAndTheirSiblingsOnly) {
  Card("IMG_0001.JPG", "one", 1);
  Card("IMG_0002.JPG", "two", 2);
  Card("IMG_0002.CR2", "raw2", 2);
  Card("IMG_0003.JPG", "three", 3);
  TMainForm& form = Ready();
  SelectVariable("Incremental.Counter");
  form.btnFileAddValue->click();
  Settle(form);
  // Unticking the JPEG unticks its raw.
  const auto found = form.preview->tvFiles->findItems("IMG_0002.JPG", Qt::MatchRecursive);
  ASSERT_EQ(found.size(), 1);
  found[0]->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(form.preview->Chosen().ticks,
            (std::unordered_map<std::string, bool>{{dir_ / "card/IMG_0002.JPG", false},
                                                   {dir_ / "card/IMG_0002.CR2", false}}));
  // The rows are numbered anew before Start can use them: the third
  // picture is the second imported.
  Settle(form);
  const std::string a = dir_ / "archive/";
  EXPECT_EQ(Rows(*form.preview),
            (std::vector<std::string>{"IMG_0001.JPG|" + a + "IMG_0001-0001.JPG|new|x",
                                      "IMG_0002.CR2|" + a + "IMG_0002-0001.CR2|new|",
                                      "IMG_0002.JPG|" + a + "IMG_0002-0001.JPG|new|",
                                      "IMG_0003.JPG|" + a + "IMG_0003-0002.JPG|new|x"}));
  EXPECT_EQ(form.preview->lblStatus->text().section('\n', 0, 0).toStdString(),
            "2 of 4 ticked, 8 B");
  dialogs_.messageAnswers = {MessageResult::kOk, MessageResult::kOk};
  form.btnStart->click();
  // Left on the card; what came went where the rows said.
  EXPECT_EQ(test::FilesBelow(dir_ / "archive"),
            (std::vector<std::string>{"IMG_0001-0001.JPG", "IMG_0003-0002.JPG"}));
  EXPECT_TRUE(test::Exists(dir_ / "card/IMG_0002.CR2"));
}

TEST_F(CardPreviewTest, RowsShowTheDateTakenOrTheCreationTimeMarkedSo) {
  test::ExifFields taken;
  taken.dateTimeOriginal = "2021:03:14 10:22:33";
  Card("IMG_0001.JPG", test::BuildJpeg(test::BuildTiff(taken)), 1);
  Card("IMG_0002.JPG", "no picture at all", 2);
  TMainForm& form = Ready();
  const auto taken_text = [&](const char* name) {
    const auto found = form.preview->tvFiles->findItems(name, Qt::MatchRecursive);
    return found.size() == 1 ? found[0]->text(1).toStdString() : std::string("no row");
  };
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return taken_text("IMG_0001.JPG") == "2021-03-14 10:22:33"; }, 10'000))
      << taken_text("IMG_0001.JPG");
  // The creation time, in the local time the names use (the test
  // environment's: UTC), marked as such.
  EXPECT_EQ(taken_text("IMG_0002.JPG"), "2008-05-07 10:02:00 (created)");
}

// Names by the date taken: the days are those the pictures were taken on,
// known with the plan; a raw without a date goes with its JPEG.
TEST_F(CardPreviewTest, PicturesAreGroupedUnderTheDayTheyWereTaken) {
  test::ExifFields taken;
  taken.dateTimeOriginal = "2021:03:14 10:22:33";
  Card("IMG_0001.JPG", test::BuildJpeg(test::BuildTiff(taken)), 1);
  Card("IMG_0001.CR2", test::BuildTiff({}), 1);
  taken.dateTimeOriginal = "2021:03:15 08:00:00";
  Card("IMG_0002.JPG", test::BuildJpeg(test::BuildTiff(taken)), 2);
  Card("IMG_0003.JPG", "no picture at all", 3);
  TMainForm& form = Ready();
  SelectVariable("Picture.TakenDate");
  form.btnFileAddValue->click();
  Settle(form);
  // Each day with its files and their Taken column.
  std::map<std::string, std::vector<std::string>> days;
  const QTreeWidget& tree = *form.preview->tvFiles;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) {
    const QTreeWidgetItem& day = *tree.topLevelItem(i);
    for (int k = 0; k < day.childCount(); ++k) {
      const QTreeWidgetItem& file = *day.child(k);
      if (file.data(0, Qt::UserRole).toString().isEmpty()) continue;
      days[day.text(0).toStdString()].push_back((file.text(0) + "|" + file.text(1)).toStdString());
    }
  }
  for (auto& [day, files] : days) std::sort(files.begin(), files.end());
  using Files = std::vector<std::string>;
  EXPECT_EQ(days, (std::map<std::string, Files>{
                      {"2008-05-07", Files{"IMG_0003.JPG|2008-05-07 10:03:00 (created)"}},
                      {"2021-03-14", Files{"IMG_0001.CR2|2021-03-14 10:22:33",
                                           "IMG_0001.JPG|2021-03-14 10:22:33"}},
                      {"2021-03-15", Files{"IMG_0002.JPG|2021-03-15 08:00:00"}},
                  }));
}

// Where the screen has no room beside the window the preview lies behind
// it: the window's button tells of the card and brings its preview to the
// front, from behind the window, closed or minimised.
TEST_F(CardPreviewTest, ThePreviewButtonTellsOfTheCardAndBringsItsPreview) {
  Card("IMG_0001.JPG", "one", 1);
  Card("IMG_0002.JPG", "two", 2);
  test::WriteFile(dir_ / "card2/IMG_0003.JPG", "three");
  TMainForm& form = Form();
  form.show();
  auto* button = form.findChild<QPushButton*>("btnPreview");
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isHidden()) << "no card, no preview";
  Ready();
  EXPECT_FALSE(button->isHidden());
  EXPECT_EQ(button->text().toStdString(), "Card: 2 files \u25B8");
  CardPreview& preview = *form.preview;
  const std::pair<const char*, std::function<void()>> outOfSight[] = {
      {"behind the window",
       [&] {
         form.raise();
         form.activateWindow();
         EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
       }},
      {"closed", [&] { preview.close(); }},
      {"minimised", [&] { preview.showMinimized(); }},
  };
  for (const auto& [how, away] : outOfSight) {
    away();
    button->click();
    EXPECT_TRUE(preview.isVisible() && !preview.isMinimized()) << how;
    EXPECT_TRUE(QTest::qWaitForWindowActive(&preview)) << how;
  }
  // Another card: its own files are told.
  dialogs_.folderAnswers = {{true, dir_ / "card2"}};
  Browse(*form.edtFrom);
  Settle(form);
  EXPECT_EQ(button->text().toStdString(), "Card: 1 file \u25B8");
  form.edtFrom->clear();
  LeaveField(*form.edtFrom);
  EXPECT_TRUE(button->isHidden()) << "no card any more";
}

// The room the File column leaves a row's text, as the style lays out the
// cell: its tick and thumbnail, then the text within its margins.
int NameRoom(const QTreeWidget& tree, QTreeWidgetItem* item) {
  struct Cell : QStyledItemDelegate {
    using QStyledItemDelegate::initStyleOption;
  };
  const QModelIndex index = tree.indexFromItem(item, 0);
  QStyleOptionViewItem option;
  option.initFrom(&tree);
  option.widget = &tree;
  option.rect = tree.visualRect(index);
  option.decorationSize = tree.iconSize();
  Cell().initStyleOption(&option, index);
  const QRect text = tree.style()->subElementRect(QStyle::SE_ItemViewItemText, &option, &tree);
  return text.width() - 2 * (tree.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
}

// A name longer than a camera's keeps its middle: on a narrow preview the
// target and the date give way before the File column does, and where even
// that is not enough a camera's name is still shown whole.
TEST(CardPreviewAlone, ANarrowPreviewShowsTheNamesWholeAndNarrowsTheTarget) {
  const std::string camera = "IMG_0001.JPG", longer = "DSC_20240601_093512_HDR.JPG";
  const auto planner = [&](const ImportSettings&, const ChosenFiles&) {
    CardPlan plan;
    for (const std::string& name : {camera, longer}) {
      PlannedFile file;
      file.entry.source = "/media/CARD/DCIM/100MSDCF/" + name;
      file.entry.target = "/home/someone/Pictures/2024/2024-06-01/20240601_" + name;
      file.entry.creation = {1'717'228'800, 0};
      plan.files.push_back(file);
    }
    return plan;
  };
  // Thumbnails as wide as they come, the name's worst case.
  const auto reader = [](const QString&, const QSize& box) {
    PictureLook look{QImage(box, QImage::Format_RGB32), {}};
    look.thumbnail.fill(Qt::darkGreen);
    return look;
  };
  CardPreview preview(planner, reader);
  int looks = 0;
  preview.lookShown = [&looks](const QString&) { ++looks; };
  preview.resize(800, 400);
  preview.show();
  ImportSettings options;
  options.sourceFolder = "/media/CARD";
  preview.Follow(options);
  ASSERT_TRUE(QTest::qWaitFor([&] { return preview.Current() && looks == 2; }, 10'000));
  QTreeWidget& tree = *preview.tvFiles;
  // Preview widths, too narrow for every column at its own, and the names
  // they show whole.
  const std::pair<int, std::set<std::string>> cases[] = {{800, {camera, longer}}, {560, {camera}}};
  for (const auto& [width, whole] : cases) {
    preview.resize(width, 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree.viewport()->width() < width; }));
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
      const std::string name = (*it)->text(0).toStdString();
      if (!whole.contains(name)) continue;
      EXPECT_GE(NameRoom(tree, *it), tree.fontMetrics().horizontalAdvance((*it)->text(0)))
          << width << ": " << name;
    }
    EXPECT_LT(tree.columnWidth(2), tree.columnWidth(0)) << width << ": the target gives way first";
  }
}

// Cards share their mount point and their files' names: a file of another
// size or time at the same path is looked at anew.
TEST(CardPreviewAlone, AnotherCardsFileAtTheSamePathGetsItsOwnLook) {
  std::atomic<std::uint64_t> size{100};
  const auto planner = [&size](const ImportSettings&, const ChosenFiles&) {
    CardPlan plan;
    PlannedFile file;
    file.entry.source = "/media/CARD/DCIM/IMG_0001.JPG";
    file.entry.target = "/archive/IMG_0001.JPG";
    file.entry.creation = {1'200'000'000, 0};
    file.entry.size = size;
    plan.files.push_back(file);
    return plan;
  };
  std::atomic<int> looks{0};
  const auto reader = [&looks](const QString&, const QSize&) {
    return PictureLook{QImage(), QString("look %1").arg(++looks)};
  };
  CardPreview preview(planner, reader);
  ImportSettings options;
  options.sourceFolder = "/media/CARD";
  const auto taken = [&] {
    const auto found = preview.tvFiles->findItems("IMG_0001.JPG", Qt::MatchRecursive);
    return found.size() == 1 ? found[0]->text(1).toStdString() : std::string("no row");
  };
  for (const auto& [bytes, expected] :
       {std::pair{100, "look 1"}, {100, "look 1"}, {200, "look 2"}}) {
    size = bytes;
    preview.Follow(options, true);  // the card came again
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview.Current() && taken() == expected; }, 5'000))
        << bytes << ": " << taken();
  }
  EXPECT_EQ(looks.load(), 2);
}

// The card chosen is shown while the plan of the one before still runs.
TEST(CardPreviewAlone, AnotherCardIsShownWithoutWaitingForTheCardBefore) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  const auto planner = [released](const ImportSettings& options, const ChosenFiles&) {
    if (options.sourceFolder == "/media/SLOW") released.wait();
    CardPlan plan;
    PlannedFile file;
    file.entry.source = options.sourceFolder + "/IMG_0001.JPG";
    file.entry.target = "/archive/IMG_0001.JPG";
    plan.files.push_back(file);
    return plan;
  };
  const auto reader = [](const QString&, const QSize&) { return PictureLook(); };
  CardPreview preview(planner, reader);
  // Released at the latest before the preview goes, which waits for it.
  bool released_yet = false;
  const auto release_now = [&] {
    if (!std::exchange(released_yet, true)) release.set_value();
  };
  const std::unique_ptr<void, std::function<void(void*)>> guard(&released_yet,
                                                                [&](void*) { release_now(); });
  ImportSettings options;
  options.sourceFolder = "/media/SLOW";
  preview.Follow(options);
  QTest::qWait(50);
  options.sourceFolder = "/media/QUICK";
  preview.Follow(options);
  EXPECT_TRUE(QTest::qWaitFor([&] { return preview.Current(); }, 10'000));
  ASSERT_EQ(preview.Plan().files.size(), 1u);
  EXPECT_EQ(preview.Plan().files[0].entry.source, "/media/QUICK/IMG_0001.JPG");
  // The plan of the card before, ended, is not shown.
  release_now();
  QTest::qWait(100);
  EXPECT_EQ(preview.Plan().files[0].entry.source, "/media/QUICK/IMG_0001.JPG");
}

TEST(CardPreviewAlone, TheEventLoopNeverStallsWhileASlowCardIsRead) {
  constexpr int kFiles = 2000;
  const auto planner = [](const ImportSettings&, const ChosenFiles&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CardPlan plan;
    for (int i = 0; i < kFiles; ++i) {
      PlannedFile file;
      file.entry.source = "/card/IMG_" + std::to_string(1000 + i) + ".JPG";
      file.entry.target = "/archive/IMG_" + std::to_string(1000 + i) + ".JPG";
      file.entry.creation = {1'200'000'000 + i * 60, 0};
      plan.files.push_back(file);
    }
    return plan;
  };
  std::atomic<int> thumbnails{0};
  const auto slowReader = [&thumbnails](const QString&, const QSize& box) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ++thumbnails;
    PictureLook look{QImage(box, QImage::Format_RGB32), "2008-05-07 12:00:00"};
    look.thumbnail.fill(Qt::darkGreen);
    return look;
  };
  CardPreview preview(planner, slowReader);
  preview.resize(700, 500);
  preview.show();
  ImportSettings options;
  options.sourceFolder = "/card";
  QElapsedTimer clock;
  qint64 longest = 0, last = 0;
  QTimer tick;
  tick.setInterval(2);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  clock.start();
  tick.start();
  // Typing: a change every 50 ms for a while, each starting over.
  for (int i = 0; i < 6; ++i) {
    preview.Follow(options);
    QTest::qWait(50);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnails.load() >= kFiles; }, 60'000));
  QTest::qWait(50);
  EXPECT_EQ(preview.Plan().files.size(), std::size_t(kFiles));
  // Reading the card or the thumbnails on the event loop would hold it for
  // 300 ms or 4 s; the bound leaves room for a busy, sanitized build.
  EXPECT_LT(longest, 200) << "the longest pause of the event loop in ms";
  std::cerr << "longest pause of the event loop: " << longest << " ms\n";
}

}  // namespace
}  // namespace ff
