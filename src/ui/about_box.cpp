#include "ui/about_box.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>

#include "app/instance_guard.h"
#include "ui/about_picture.h"

namespace ff {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A label that hands an address to the desktop when clicked, or when Space
// or Enter is pressed while it has the focus. Its text is underlined and
// turns blue under the mouse; a picture stays as it is.
class LinkLabel : public QLabel {
 public:
  LinkLabel(QWidget* parent, const char* name, std::function<void()> activated)
      : QLabel(parent), activated_(std::move(activated)) {
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
  }

 protected:
  void enterEvent(QEnterEvent* event) override {
    hovered_ = true;
    update();
    QLabel::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    hovered_ = false;
    update();
    QLabel::leaveEvent(event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) {
      pressed_ = true;
      event->accept();
    } else {
      QLabel::mousePressEvent(event);
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) {
      QLabel::mouseReleaseEvent(event);
      return;
    }
    // As with a button, a click counts when the mouse is let go over the link.
    const bool click = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click) activated_();
  }
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    if (event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
      event->accept();
      activated_();
      return;
    }
    QLabel::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent* event) override {
    if (text().isEmpty()) {
      QLabel::paintEvent(event);
    } else {
      QPainter painter(this);
      drawFrame(&painter);
      painter.setPen(hovered_ ? HoverColor() : palette().color(foregroundRole()));
      painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
    }
    if (hasFocus()) {
      QPainter painter(this);
      QStyleOptionFocusRect option;
      option.initFrom(this);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
  }

 private:
  // The link colour, blue; a lighter blue where the skin writes light text
  // on a dark panel, so that the link stays readable.
  QColor HoverColor() const {
    if (palette().color(foregroundRole()).lightness() > 150) return QColor(120, 176, 255);
    return palette().color(QPalette::Link);
  }

  std::function<void()> activated_;
  bool hovered_ = false;
  bool pressed_ = false;
};

// A label of a fixed place, centred, showing plain text.
QLabel* TextLabel(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setGeometry(x, y, w, h);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  return label;
}

// A label grows downwards where its font needs more height than its place.
void FitHeight(QLabel* label) {
  const int needed =
      label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
  if (needed > label->height()) label->resize(label->width(), needed);
}

// A link label grows to its text: to the right, or to the left when it is
// anchored at its right edge.
void FitLink(QLabel* label, bool keepRightEdge) {
  const QSize needed = label->sizeHint().expandedTo(label->size());
  const int right = label->geometry().right();
  label->resize(needed);
  if (keepRightEdge) label->move(right - needed.width() + 1, label->y());
}

}  // namespace

QPoint CentredPosition(const QRect& mainFrame, const QSize& boxFrame, const QRect& workArea) {
  int x = mainFrame.x() + (mainFrame.width() - boxFrame.width()) / 2;
  int y = mainFrame.y() + (mainFrame.height() - boxFrame.height()) / 2;
  if (!workArea.isEmpty()) {
    x = std::max(workArea.left(), std::min(x, workArea.right() + 1 - boxFrame.width()));
    y = std::max(workArea.top(), std::min(y, workArea.bottom() + 1 - boxFrame.height()));
  }
  return {x, y};
}

TAboutBox::TAboutBox(QWidget* mainForm, AboutBoxServices services)
    : QDialog(mainForm, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      services_(std::move(services)) {
  if (!services_.versionString) services_.versionString = GetVersionInfoString;
  if (!services_.openUrl)
    services_.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  setObjectName("AboutBox");
  setWindowTitle("About");
  setFixedSize(kAboutClientWidth, kAboutClientHeight);
  // The layout's sizes are those of a small dialog font.
  QFont small = font();
  small.setPointSize(8);
  setFont(small);

  const auto opener = [this](const char* url) {
    return [this, url] { services_.openUrl(QUrl(QString::fromLatin1(url))); };
  };
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(8, 8, 370, 233);
  Panel1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  ProductName = TextLabel(Panel1, "ProductName", 9, 16, 353, 13);
  Copyright = TextLabel(Panel1, "Copyright", 8, 35, 353, 13);
  Comments = TextLabel(Panel1, "Comments", 8, 64, 353, 65);
  Comments->setWordWrap(true);
  Image1 = new LinkLabel(Panel1, "Image1", opener(kHomePageUrl));
  Image1->setGeometry(120, 135, kAboutPictureSize.width(), kAboutPictureSize.height());
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setPixmap(AboutPicture(devicePixelRatioF()));
  Image1->setToolTip(kHomePageUrl);

  QFont underlined = small;
  underlined.setUnderline(true);
  spSkinLinkLabel2 = new LinkLabel(this, "spSkinLinkLabel2", opener(kContactUrl));
  spSkinLinkLabel2->setGeometry(8, 247, 103, 14);
  spSkinLinkLabel2->setText("Click here for contact");
  spSkinLinkLabel2->setToolTip(QUrl(kContactUrl).path());
  spSkinLinkLabel1 = new LinkLabel(this, "spSkinLinkLabel1", opener(kDonationUrl));
  spSkinLinkLabel1->setGeometry(283, 247, 95, 14);
  spSkinLinkLabel1->setText("Click here to donate");
  spSkinLinkLabel1->setToolTip(kDonationUrl);
  for (QLabel* link : {spSkinLinkLabel2, spSkinLinkLabel1}) {
    link->setFont(underlined);
    link->setTextFormat(Qt::PlainText);
    link->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  FitLink(spSkinLinkLabel2, false);
  FitLink(spSkinLinkLabel1, true);

  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setGeometry(156, 280, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  setTabOrder(Image1, spSkinLinkLabel2);
  setTabOrder(spSkinLinkLabel2, spSkinLinkLabel1);
  setTabOrder(spSkinLinkLabel1, OKButton);
  FormCreate();
}

void TAboutBox::FormCreate() {
  const std::string product =
      services_.versionString("ProductName") + " " + services_.versionString("FileVersion");
  setWindowTitle(Q("About " + product));
  ProductName->setText(Q(product));
  Copyright->setText(Q(services_.versionString("LegalCopyright")));
  Comments->setText(Q(services_.versionString("Comments")));
  for (QLabel* label : {ProductName, Copyright, Comments}) FitHeight(label);
}

void TAboutBox::ShowModal() {
  Place();
  OKButton->setFocus();
  exec();
}

void TAboutBox::Place() {
  const QWidget* main = parentWidget();
  if (!main) return;
  const QScreen* screen = main->screen();
  // Before its first showing the box's frame is unknown; the main window's
  // frame, from the same window manager, stands in for it.
  QSize frame = frameGeometry().size() - size();
  if (frame.isNull()) frame = main->frameGeometry().size() - main->size();
  move(CentredPosition(main->frameGeometry(), size() + frame,
                       screen ? screen->availableGeometry() : QRect()));
}

void TAboutBox::showEvent(QShowEvent* event) {
  // The picture is drawn for the screen the box opens on.
  if (Image1->pixmap().devicePixelRatio() != devicePixelRatioF())
    Image1->setPixmap(AboutPicture(devicePixelRatioF()));
  QDialog::showEvent(event);
}

}  // namespace ff
