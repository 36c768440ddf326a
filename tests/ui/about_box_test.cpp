// The About box reached as a user reaches it: its texts and picture looked
// at, its links clicked, its window closed with the mouse and the keyboard.
#include "ui/about_box.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QtMath>
#include <algorithm>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/version_info.h"
#include "ui/about_picture.h"

namespace ff {
namespace {

// The Comments text the program's version information is expected to give; the box must show it,
// and still show it after the information behind the box has changed.
constexpr const char* kComments =
    "Please consider donations to ensure this tools future survival!\n"
    "Follow the links below for contact or donations.";

// The program's version information less one string.
VersionInfo Without(std::string_view name) {
  // Works on a copy and only on the first block of strings; every entry with that name is erased,
  // so a lookup of it finds nothing, as when the string was never there.
  VersionInfo info = ProgramVersionInfo();
  auto& strings = info.blocks.front().strings;
  std::erase_if(strings, [name](const VersionString& entry) { return entry.name == name; });
  return info;
}

// Press and release may fall on different points, so a release away from the press can be sent;
// the release carries Qt::NoButton as the held buttons because nothing is held once it is let go.
// sendEvent delivers at once, so any effect is visible when this returns.
void Click(QWidget* widget, QPoint press, QPoint release, Qt::MouseButton button) {
  QMouseEvent down(QEvent::MouseButtonPress, press, widget->mapToGlobal(press), button, button,
                   Qt::NoModifier);
  QApplication::sendEvent(widget, &down);
  QMouseEvent up(QEvent::MouseButtonRelease, release, widget->mapToGlobal(release), button,
                 Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &up);
}

// A plain left click, pressed and let go at the widget's centre.
void Click(QWidget* widget) {
  const QPoint centre = widget->rect().center();
  Click(widget, centre, centre, Qt::LeftButton);
}

// Only a press is sent, with no release, so whatever reacts to the key must react to the press.
void Key(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
}

// How many pixels of a picture are clearly blue.
int BluePixels(const QImage& image) {
  // A pixel counts when its blue exceeds red by more than 80 and green by more than 40: (0, 0,
  // 255) counts; (60, 170, 200) does not, since 200 is not above 170 + 40.
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.blue() > c.red() + 80 && c.blue() > c.green() + 40) ++count;
    }
  return count;
}

class AboutBoxTest : public ::testing::Test {
 protected:
  // The box is centred over this frame when it opens modally.
  AboutBoxTest() { main_.setGeometry(30, 3, 742, 594); }

  // A box over the version information info (none: nullptr) that records
  // the addresses it hands to the desktop.
  std::unique_ptr<TAboutBox> NewBox(const VersionInfo* info = &ProgramVersionInfo()) {
    // versionString counts each lookup in lookups_, so a test can tell whether the box reads the
    // information again; with info null every name answers an empty string. info is captured as a
    // pointer and must outlive the box.
    AboutBoxServices services;
    services.versionString = [info, this](std::string_view name) {
      ++lookups_;
      return info ? QueryVersionString(*info, name) : std::string();
    };
    // Addresses are recorded instead of opened, so clicks reach no desktop.
    services.openUrl = [this](const QUrl& url) { opened_.push_back(url.toString()); };
    return std::make_unique<TAboutBox>(&main_, services);
  }

  // Opens the box modally and, once it shows, lets act close it; fails
  // instead of waiting for ever when the box stays open. Answers the box's
  // frame while it showed, if it did.
  std::optional<QRect> ShowAndClose(TAboutBox& box, const std::function<void()>& act) {
    // ShowModal runs its own event loop, so both timers fire inside it: the 0 ms one once the box
    // is up, the 5000 ms one only if the box is still open. Both are parented to the box. shownAt
    // stays empty when the box was not visible and modal at the first timer.
    std::optional<QRect> shownAt;
    bool stuck = false;
    QTimer::singleShot(0, &box, [&] {
      if (box.isVisible() && box.isModal()) shownAt = box.frameGeometry();
      act();
    });
    QTimer::singleShot(5000, &box, [&] {
      stuck = true;
      box.reject();
    });
    box.ShowModal();
    EXPECT_FALSE(stuck) << "the box did not close";
    EXPECT_FALSE(box.isVisible());
    return shownAt;
  }

  QWidget main_;  // declared first: a box's parent outlives it
  std::vector<QString> opened_;
  int lookups_ = 0;
};

// With no information every string is empty, and only the separators around them remain: two
// spaces after "About" in the caption and one space for the product.
TEST_F(AboutBoxTest, ShowsTheVersionInformationWithEmptyTextForWhatIsMissing) {
  const VersionInfo noComments = Without("Comments");
  const std::string copyright = QueryVersionString(ProgramVersionInfo(), "LegalCopyright");
  ASSERT_FALSE(copyright.empty());
  struct Case {
    const char* what;
    const VersionInfo* info;
    QString caption, product, copyright, comments;
  };
  const Case cases[] = {
      {"the program's", &ProgramVersionInfo(), "About Fotoferry 2.0.0.70", "Fotoferry 2.0.0.70",
       QString::fromStdString(copyright), kComments},
      {"without Comments", &noComments, "About Fotoferry 2.0.0.70", "Fotoferry 2.0.0.70",
       QString::fromStdString(copyright), ""},
      {"none at all", nullptr, "About  ", " ", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto box = NewBox(c.info);
    EXPECT_EQ(box->windowTitle(), c.caption);
    EXPECT_EQ(box->findChild<QLabel*>("ProductName")->text(), c.product);
    EXPECT_EQ(box->findChild<QLabel*>("Copyright")->text(), c.copyright);
    EXPECT_EQ(box->findChild<QLabel*>("Comments")->text(), c.comments);
  }
}

TEST_F(AboutBoxTest, EveryTextFitsItsPlaceInTheFixedLayout) {
  auto box = NewBox();
  // Equal minimum and maximum sizes keep the box from being resized.
  EXPECT_EQ(box->minimumSize(), QSize(386, 322));
  EXPECT_EQ(box->maximumSize(), QSize(386, 322));
  auto* panel = box->findChild<QFrame*>("Panel1");
  EXPECT_EQ(panel->geometry(), QRect(8, 8, 370, 233));
  auto* ok = box->findChild<QPushButton*>("OKButton");
  EXPECT_EQ(ok->geometry(), QRect(156, 280, 75, 25));
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_TRUE(ok->isDefault());

  // Each text is whole with the fonts at hand: the fixed labels are as wide
  // as the layout says and high enough, the links as wide as their text.
  for (const char* name : {"ProductName", "Copyright", "Comments"}) {
    SCOPED_TRACE(name);
    auto* label = box->findChild<QLabel*>(name);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->parentWidget(), panel);
    EXPECT_EQ(label->width(), 353);
    // A wrapping label needs the height its text takes at its fixed width; a single-line one needs
    // its size hint's height.
    const int needed =
        label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
    EXPECT_LE(needed, label->height());
    EXPECT_TRUE(panel->contentsRect().contains(label->geometry()));
  }
  auto* comments = box->findChild<QLabel*>("Comments");
  EXPECT_TRUE(comments->wordWrap());
  // The wrapped comments must end above the top of the picture so the two never overlap.
  EXPECT_LE(comments->geometry().bottom(), box->findChild<QLabel*>("Image1")->y());
  auto* contact = box->findChild<QLabel*>("spSkinLinkLabel2");
  auto* donate = box->findChild<QLabel*>("spSkinLinkLabel1");
  EXPECT_EQ(contact->text(), "Click here for contact");
  EXPECT_EQ(donate->text(), "Click here to donate");
  for (QLabel* link : {contact, donate}) {
    SCOPED_TRACE(link->objectName().toStdString());
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_GE(link->width(), link->sizeHint().width());
    EXPECT_GE(link->height(), link->sizeHint().height());
    EXPECT_EQ(link->y(), 247);
    EXPECT_TRUE(box->rect().contains(link->geometry()));
    EXPECT_GT(ok->y(), link->geometry().bottom());
  }
  EXPECT_EQ(contact->x(), 8);
  // A label at x 283 that is 95 wide ends at column 377, since QRect::right is left + width - 1.
  EXPECT_EQ(donate->geometry().right(), 283 + 95 - 1);
  EXPECT_LT(contact->geometry().right(), donate->x());
}

TEST_F(AboutBoxTest, PictureIsDrawnAtItsSizeAndSharpAtEveryScale) {
  auto box = NewBox();
  auto* image = box->findChild<QLabel*>("Image1");
  EXPECT_EQ(image->geometry(), QRect(120, 135, 130, 75));
  // The pixmap must measure 130 by 75 in device-independent pixels at any device pixel ratio.
  EXPECT_EQ(image->pixmap().deviceIndependentSize(), QSizeF(130, 75));
  EXPECT_EQ(image->cursor().shape(), Qt::PointingHandCursor);
  for (qreal scale : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE(scale);
    const QPixmap picture = AboutPicture(scale);
    // A fraction of a pixel more where the scale leaves one.
    EXPECT_NEAR(picture.deviceIndependentSize().width(), 130, 0.5);
    EXPECT_NEAR(picture.deviceIndependentSize().height(), 75, 0.5);
    // At scale 1.5 the height is qCeil(112.5) = 113 pixels, which is 75.33 device-independent
    // pixels, within the 0.5 allowed above.
    EXPECT_EQ(picture.size(), QSize(qCeil(130 * scale), qCeil(75 * scale)));
    // Drawn on a transparent ground that lets the panel show through.
    const QImage pixels = picture.toImage();
    int opaque = 0;
    for (int y = 0; y < pixels.height(); ++y)
      for (int x = 0; x < pixels.width(); ++x) opaque += qAlpha(pixels.pixel(x, y)) == 255;
    EXPECT_EQ(qAlpha(pixels.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(pixels.pixel(pixels.width() - 1, 0)), 0);
    EXPECT_GT(opaque, pixels.width() * pixels.height() / 4);
    EXPECT_LT(opaque, pixels.width() * pixels.height() * 3 / 4);
  }
}

TEST_F(AboutBoxTest, EachLinkHandsItsAddressToTheDesktopAndTheBoxStaysOpen) {
  auto box = NewBox();
  box->show();
  struct Case {
    const char* link;
    QString url;
    QString scheme;
  };
  const Case cases[] = {
      {"Image1", kHomePageUrl, "https"},
      {"spSkinLinkLabel2", kContactUrl, "mailto"},
      {"spSkinLinkLabel1", kDonationUrl, "https"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    // Cleared for each link, so the three entries counted below are this link's click plus the
    // Space and the Return.
    opened_.clear();
    auto* link = box->findChild<QLabel*>(c.link);
    ASSERT_NE(link, nullptr);
    Click(link);
    EXPECT_EQ(opened_, std::vector<QString>{c.url});
    EXPECT_EQ(QUrl(c.url).scheme(), c.scheme);
    // A web link's host, or a mailto link's path, must end in the expected domain.
    EXPECT_TRUE(QUrl(c.url).host().endsWith("tallmark.example") ||
                QUrl(c.url).path().endsWith("@tallmark.example"));
    EXPECT_TRUE(box->isVisible());
    // Space or Enter on a link that has the focus opens it too.
    Key(link, Qt::Key_Space);
    Key(link, Qt::Key_Return);
    EXPECT_EQ(opened_.size(), 3u);
  }
  EXPECT_TRUE(box->isVisible());
}

TEST_F(AboutBoxTest, OnlyALeftClickLetGoOverTheLinkOpensIt) {
  auto box = NewBox();
  box->show();
  auto* link = box->findChild<QLabel*>("spSkinLinkLabel1");
  const QPoint inside = link->rect().center();
  // Pressed inside and let go 20 pixels below the label, then a right click: neither may open
  // anything, while the plain left click that follows opens exactly once.
  Click(link, inside, QPoint(inside.x(), link->height() + 20), Qt::LeftButton);
  Click(link, inside, inside, Qt::RightButton);
  EXPECT_TRUE(opened_.empty());
  Click(link, inside, inside, Qt::LeftButton);
  EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(AboutBoxTest, LinkTextTurnsBlueWhileTheMouseIsOverIt) {
  auto box = NewBox();
  box->show();
  for (const char* name : {"spSkinLinkLabel2", "spSkinLinkLabel1"}) {
    SCOPED_TRACE(name);
    auto* link = box->findChild<QLabel*>(name);
    // grab renders the label as it looks now: no blue before the synthetic enter, more than 20
    // blue pixels while the mouse is over it, none again after Leave.
    EXPECT_EQ(BluePixels(link->grab().toImage()), 0);
    const QPointF at = link->rect().center();
    QEnterEvent enter(at, at, link->mapToGlobal(at));
    QApplication::sendEvent(link, &enter);
    EXPECT_GT(BluePixels(link->grab().toImage()), 20);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(BluePixels(link->grab().toImage()), 0);
  }
}

TEST_F(AboutBoxTest, OkEnterAndEscapeCloseTheModalBoxCentredOverTheMainWindow) {
  auto box = NewBox();
  auto* ok = box->findChild<QPushButton*>("OKButton");
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"OK clicked", [ok] { ok->click(); }},
      {"Enter", [ok] { Key(ok, Qt::Key_Return); }},
      {"Escape", [ok] { Key(ok, Qt::Key_Escape); }},
      {"Escape to the box", [&box] { Key(box.get(), Qt::Key_Escape); }},
  };
  // The main window fills most of an 800 x 600 screen: the box opens
  // centred over it, the first time (when its own frame is not yet known)
  // as every other time.
  main_.show();
  // One box serves all cases, so the first opening, before the box's frame is known, must land at
  // the same centre as the later ones.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<QRect> frame = ShowAndClose(*box, c.act);
    ASSERT_TRUE(frame.has_value());
    // The recorded frame keeps the box's size, so only its position is compared.
    EXPECT_EQ(frame->size(), box->frameGeometry().size());
    EXPECT_EQ(frame->center(), main_.frameGeometry().center());
  }
  EXPECT_TRUE(opened_.empty());
}

TEST_F(AboutBoxTest, EveryOpeningShowsTheTextsReadAtCreation) {
  VersionInfo info = ProgramVersionInfo();
  auto box = NewBox(&info);
  // The count after creation; any lookup while the box opens would raise it. info was declared
  // before the box, so the pointer the box holds stays valid for its whole life.
  const int lookups = lookups_;
  // Dropping FileVersion from the information now must not change the texts already read.
  info = Without("FileVersion");
  ShowAndClose(*box, [&box] { box->accept(); });
  ShowAndClose(*box, [&box] { box->accept(); });
  EXPECT_EQ(box->windowTitle(), "About Fotoferry 2.0.0.70");
  EXPECT_EQ(box->findChild<QLabel*>("ProductName")->text(), "Fotoferry 2.0.0.70");
  EXPECT_EQ(box->findChild<QLabel*>("Comments")->text(), kComments);
  EXPECT_EQ(lookups_, lookups);
}

TEST(CentredPositionTest, CentresOverTheMainWindowWithinItsMonitorsWorkArea) {
  const QSize box(400, 360);
  const QRect fullHd(0, 0, 1920, 1050);
  struct Case {
    const char* what;
    QRect main;
    QRect workArea;
    QPoint expected;
  };
  // Each expected point centres the 400 by 360 box and then keeps it inside the work area.
  // Centred: 100 + (742 - 400) / 2 = 271 and 100 + (594 - 360) / 2 = 217. Right edge: 1500 + 171 =
  // 1671 is pulled back to 1920 - 400 = 1520. Low on the left monitor: 800 + 117 = 917 becomes
  // 1024 - 360 = 664. With no work area, -300 + 171 = -129 stays as it is.
  const Case cases[] = {
      {"centred", {100, 100, 742, 594}, fullHd, {271, 217}},
      {"odd sizes round towards the top left", {0, 0, 401, 361}, fullHd, {0, 0}},
      {"main window at the right edge", {1500, 200, 742, 594}, fullHd, {1520, 317}},
      {"main window at the bottom edge", {100, 900, 742, 594}, fullHd, {271, 690}},
      {"main window partly off the top left", {-300, -200, 742, 594}, fullHd, {0, 0}},
      {"second monitor to the right", {2000, 100, 742, 594}, {1920, 0, 2560, 1400}, {2171, 217}},
      {"monitor to the left, main window low",
       {-1200, 800, 742, 594},
       {-1280, 0, 1280, 1024},
       {-1029, 664}},
      {"box larger than the work area", {0, 0, 200, 100}, {10, 20, 300, 200}, {10, 20}},
      {"no work area known", {-300, -200, 742, 594}, {}, {-129, -83}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The odd-size case relies on integer halving: (401 - 400) / 2 is 0, so the box sits at the
    // top left.
    EXPECT_EQ(CentredPosition(c.main, box, c.workArea), c.expected);
  }
}

}  // namespace
}  // namespace ff
