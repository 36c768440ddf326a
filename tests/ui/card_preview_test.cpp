// The preview of the card in the window: it lists what the plan lists with
// the states, follows a change of template, and Start imports exactly the
// ticked files; the window stays responsive while thumbnails load.
#include <QElapsedTimer>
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
#include <thread>

#include "main_form_fixture.h"
#include "metadata/builders.h"

namespace ff {
namespace {

using test::MainFormTest;
using test::UtcInstant;

class CardPreviewTest : public MainFormTest {
 protected:
  void Card(const std::string& name, const std::string& content, int minute) {
    test::WriteFile(dir_ / ("card/" + name), content);
    test::SetTime(dir_ / ("card/" + name), UtcInstant(2008, 5, 7, 10, minute));
  }
  // The form on the card, files named by name and counter, planned.
  TMainForm& Ready() {
    TMainForm& form = Form();
    dialogs_.folderAnswers = {{true, dir_ / "card"}, {true, dir_ / "archive"}};
    Browse(*form.edtFrom);
    Browse(*form.edtTo);
    form.edtSearchPattern->setText("*.JPG;*.CR2");
    SelectVariable("File.Filename");
    form.btnFileAddValue->click();
    form.show();
    Settle(form);
    return form;
  }
  static void Settle(TMainForm& form) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.preview->Current(); }, 10'000));
  }
  // Every file row: name on the card, target, state, ticked.
  static std::vector<std::string> Rows(const CardPreview& preview) {
    std::vector<std::string> rows;
    for (QTreeWidgetItemIterator it(preview.tvFiles); *it; ++it) {
      if ((*it)->data(0, Qt::UserRole).toString().isEmpty()) continue;
      rows.push_back(((*it)->text(0) + "|" + (*it)->text(2) + "|" + (*it)->text(3)).toStdString() +
                     ((*it)->checkState(0) == Qt::Checked ? "|x" : "|"));
    }
    // A raw and its JPEG of one moment come in the order the scan found them.
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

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
  EXPECT_EQ(form.preview->Chosen(), (std::unordered_set<std::string>{dir_ / "card/IMG_0001.JPG",
                                                                     dir_ / "card/IMG_0003.JPG"}));
  dialogs_.messageAnswers = {MessageResult::kOk, MessageResult::kOk};
  form.btnStart->click();
  // Left on the card, and the counters number only what came: the third
  // picture is the second imported.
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

// Cards share their mount point and their files' names: a file of another
// size or time at the same path is looked at anew.
TEST(CardPreviewAlone, AnotherCardsFileAtTheSamePathGetsItsOwnLook) {
  std::atomic<std::uint64_t> size{100};
  const auto planner = [&size](const ImportRunOptions&) {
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
  ImportRunOptions options;
  options.request.sourceFolder = "/media/CARD";
  const auto taken = [&] {
    const auto found = preview.tvFiles->findItems("IMG_0001.JPG", Qt::MatchRecursive);
    return found.size() == 1 ? found[0]->text(1).toStdString() : std::string("no row");
  };
  for (const auto& [bytes, expected] :
       {std::pair{100, "look 1"}, {100, "look 1"}, {200, "look 2"}}) {
    size = bytes;
    preview.Follow(options);
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview.Current() && taken() == expected; }, 5'000))
        << bytes << ": " << taken();
  }
  EXPECT_EQ(looks.load(), 2);
}

// The card chosen is shown while the plan of the one before still runs.
TEST(CardPreviewAlone, AnotherCardIsShownWithoutWaitingForTheCardBefore) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  const auto planner = [released](const ImportRunOptions& options) {
    if (options.request.sourceFolder == "/media/SLOW") released.wait();
    CardPlan plan;
    PlannedFile file;
    file.entry.source = options.request.sourceFolder + "/IMG_0001.JPG";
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
  ImportRunOptions options;
  options.request.sourceFolder = "/media/SLOW";
  preview.Follow(options);
  QTest::qWait(50);
  options.request.sourceFolder = "/media/QUICK";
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
  const auto planner = [](const ImportRunOptions&) {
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
  ImportRunOptions options;
  options.request.sourceFolder = "/card";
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
