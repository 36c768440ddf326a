// Drives the card's preview offscreen as the window would: the real planner
// and thumbnailer on a card folder, timed from the moment the card is chosen.
// Prints, in milliseconds unless named: the plan shown, the first screen of
// thumbnails shown, all thumbnails shown, the longest pause of the event
// loop meanwhile, the peak resident memory in MB, and the counts.
//
//   thumb_driver CARD PATTERN
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "import/card_plan.h"
#include "log/log_handler.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "ui/card_preview.h"
#include "ui/thumbnail.h"

namespace {

constexpr int kTimeoutMs = 120'000;

// True when every file row in sight has its look.
bool ScreenDone(const ff::CardPreview& preview, const QSet<QString>& shown) {
  QTreeWidget* tree = preview.tvFiles;
  const int height = tree->viewport()->height();
  int files = 0;
  for (QTreeWidgetItemIterator it(tree->itemAt(0, 0)); *it; ++it) {
    if (tree->visualItemRect(*it).top() >= height) break;
    const QString source = (*it)->data(0, Qt::UserRole).toString();
    if (source.isEmpty() || !((*it)->flags() & Qt::ItemIsUserCheckable)) continue;
    if (!shown.contains(source)) return false;
    ++files;
  }
  return files > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: thumb_driver CARD PATTERN\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const ff::Environment& env = ff::SystemEnvironment();
  const ff::Clock& clock = ff::SystemClock();
  auto planner = [&env, &clock](const ff::ImportSettings& settings, const ff::ChosenFiles& ticks) {
    ff::TLogHandler quiet(clock, env);
    quiet.Discard = true;
    return ff::PlanCard(settings, env, clock, quiet, nullptr, &ticks);
  };
  std::atomic<int> withThumbnail{0}, withDate{0};
  auto look = [&](const QString& path, const QSize& box) {
    ff::PictureLook found = ff::LookAtPicture(path, box);
    if (!found.thumbnail.isNull()) ++withThumbnail;
    if (!found.taken.isEmpty()) ++withDate;
    return found;
  };
  ff::CardPreview preview(planner, look);
  // The size the window gives it beside itself.
  preview.resize(900, 600);
  preview.show();

  QElapsedTimer since;
  qint64 planMs = -1, screenMs = -1, allMs = -1, longest = 0, longestAt = 0, last = 0;
  QSet<QString> shown;
  std::size_t pictures = 0;
  preview.planShown = [&] {
    planMs = since.elapsed();
    pictures = preview.Plan().files.size();
  };
  preview.lookShown = [&](const QString& source) {
    shown.insert(source);
    if (screenMs < 0 && ScreenDone(preview, shown)) screenMs = since.elapsed();
    if (pictures > 0 && std::size_t(shown.size()) >= pictures && allMs < 0) {
      allMs = since.elapsed();
      app.quit();
    }
  };
  QTimer tick;
  tick.setInterval(2);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = since.elapsed();
    if (now - last > longest) {
      longest = now - last;
      longestAt = now;
    }
    last = now;
  });
  QTimer::singleShot(kTimeoutMs, &app, &QApplication::quit);

  ff::ImportSettings options;
  options.sourceFolder = argv[1];
  options.searchPattern = argv[2];
  options.folderTemplate = "{File.CreationYear}\r\n";
  options.fileTemplate = "{File.Filename}\r\n";
  options.importRoot = "/nonexistent/archive";
  // The card is chosen once the window is shown and settled.
  QTimer::singleShot(500, &app, [&] {
    since.start();
    tick.start();
    preview.Follow(options);
  });
  app.exec();
  tick.stop();

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "plan_ms %lld\nscreen_ms %lld\nall_ms %lld\nstall_ms %lld\nstall_end_ms %lld\npeak_mb "
      "%ld\nfiles %zu\n"
      "thumbnails %d\ndates %d\n",
      static_cast<long long>(planMs), static_cast<long long>(screenMs),
      static_cast<long long>(allMs), static_cast<long long>(longest),
      static_cast<long long>(longestAt), usage.ru_maxrss / 1024, pictures, withThumbnail.load(),
      withDate.load());
  return allMs < 0 ? 1 : 0;
}
