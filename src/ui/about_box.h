// The About box: the program's name, version, legal notice and comment from
// its version information, a picture and three links to its maker. Created
// once, hidden, at start-up and shown modally as often as asked.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QUrl>
#include <functional>
#include <string>
#include <string_view>

namespace ff {

// Where the maker is reached: the home page (the picture), the donation page
// and the contact address.
inline constexpr const char* kHomePageUrl = "https://www.tallmark.example/fotoferry/";
inline constexpr const char* kDonationUrl = "https://www.tallmark.example/fotoferry/donate/";
inline constexpr const char* kContactUrl = "mailto:fotoferry@tallmark.example?subject=Fotoferry";

inline constexpr int kAboutClientWidth = 386;
inline constexpr int kAboutClientHeight = 322;

// What the box works with; an empty function stands for the system's own.
struct AboutBoxServices {
  // One string of the version information ("ProductName", ...), or empty
  // text; asked only while the box is created. The system's:
  // GetVersionInfoString.
  std::function<std::string(std::string_view)> versionString;
  // Hands an address to the desktop without waiting for it: the web browser
  // opens a page, the mail program a new message to a mailto: address. The
  // system's: QDesktopServices::openUrl.
  std::function<void(const QUrl&)> openUrl;
};

// The top-left corner of a window frame of boxFrame's size centred over
// mainFrame, then moved the least needed to lie within workArea (the work
// area of the main window's monitor); a box larger than the work area keeps
// the work area's top-left corner, and an empty work area moves nothing.
QPoint CentredPosition(const QRect& mainFrame, const QSize& boxFrame, const QRect& workArea);

class TAboutBox : public QDialog {
 public:
  // Fills the caption and the texts once, from services.versionString.
  // mainForm is the window the box is centred over and stays in front of; it
  // must outlive the box (as its Qt parent it also deletes it).
  explicit TAboutBox(QWidget* mainForm, AboutBoxServices services = {});

  // Centres the box over the main window, shows it modally and returns when
  // OK, Enter, Escape or the window's close ends it. The texts are those of
  // the creation.
  void ShowModal();

  // The controls, by their names.
  QFrame* Panel1;
  QLabel* ProductName;
  QLabel* Copyright;
  QLabel* Comments;
  QLabel* Image1;            // the picture, a link to the home page
  QLabel* spSkinLinkLabel2;  // "Click here for contact"
  QLabel* spSkinLinkLabel1;  // "Click here to donate"
  QPushButton* OKButton;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  void Place();

  AboutBoxServices services_;
};

}  // namespace ff
