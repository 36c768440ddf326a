// The window in the tray, its two menus and their switches, reached as a
// user reaches them: menu entries triggered, the tray icon activated, the
// window minimised, keys pressed.
#include <QContextMenuEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "main_form_fixture.h"
#include "platform/autostart.h"
#include "shell/shell_notification.h"
#include "toolkit/skin.h"
#include "transfer/disk.h"

namespace ff {
namespace {

using test::kKey;
using test::MainFormTest;
using test::Texts;

Texts Captions(const QMenu& menu) {
  Texts captions;
  for (const QAction* action : menu.actions())
    captions.push_back(action->isSeparator()
                           ? "-"
                           : action->text().toStdString() + (action->isCheckable() ? " [x]" : ""));
  return captions;
}

// Lets queued work (the trip to the tray after a minimise) happen.
void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

std::optional<bool> StoredFlag(const std::string& folder, const std::string& name) {
  Registry key(RootKey::CurrentUser, folder);
  if (!key.OpenKey(kKey, false) || !key.ValueExists(name)) return std::nullopt;
  return key.ReadBool(name);
}

TEST_F(MainFormTest, BothMenusHaveTheirEntriesInOrder) {
  TrayMenus& tray = *Form().tray;
  EXPECT_EQ(Captions(tray.TrayMenu()), (Texts{"&Show", "&About...", "-", "Media Detect [x]",
                                              "Autostart [x]", "Change skin...", "-", "&Close"}));
  EXPECT_EQ(Captions(tray.WindowMenu()),
            (Texts{"&Restore", "Mi&nimise", "Minimise to &tray", "Roll &up [x]", "&Close", "-",
                   "&About...", "-", "Media Detect [x]", "Autostart [x]", "Change skin...",
                   "Log settings...", "-", "Import again what was imported before [x]",
                   "Counters go on after a folder's last number [x]", "-"}));
}

TEST_F(MainFormTest, MinimisingGoesToTheTrayAndTheIconBringsTheWindowBack) {
  TMainForm& form = Form();
  form.show();
  form.chkMove->setChecked(true);  // saved on the way out
  dialogs_.folderAnswers = {{true, dir_ / "card"}};
  Browse(*form.edtFrom);

  form.showMinimized();
  Settle();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.tray->InTray());
  EXPECT_TRUE(form.tray->TrayIcon().isVisible());
  EXPECT_EQ(StoredFlag(dir_ / "config", "Move"), true);

  // A double click on the icon: back, the icon gone, the settings reloaded.
  emit form.tray->TrayIcon().activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  EXPECT_FALSE(form.tray->TrayIcon().isVisible());
  // The source survives the trip: the field and SourceFolder agree.
  EXPECT_EQ(form.SourceFolder, dir_ / "card");
  EXPECT_EQ(form.edtFrom->text().toStdString(), dir_ / "card");

  // The window menu's entry, and "&Show" of the tray menu.
  form.tray->mnuSysMinimizeToTray->trigger();
  EXPECT_FALSE(form.isVisible());
  form.tray->mnuShow->trigger();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.tray->InTray());
}

TEST_F(MainFormTest, TheWindowLooksTheSameAfterTheTrayInEverySkin) {
  // The real skins, applied as the program applies them.
  skinLoader_ = [](const std::string& skin) {
    ApplySkin(std::string(FOTOFERRY_DATA_DIR) + "/skins/" + skin, kClientFontRule);
  };
  TMainForm& form = Form();
  form.show();
  const auto looks = [&] {
    std::vector<std::string> sizes;
    for (QWidget* widget : std::initializer_list<QWidget*>{form.chkMove, form.btnStart,
                                                           form.edtFrom, form.lbVariables})
      sizes.push_back(std::to_string(widget->font().pointSizeF()) + "/" +
                      std::to_string(widget->sizeHint().width()));
    for (auto* label : form.PanelTop->findChildren<QLabel*>())
      sizes.push_back(label->text().toStdString() + std::to_string(label->sizeHint().width()));
    return sizes;
  };
  for (const char* skin : {"zUvira.qss", "Graphite.qss", "Linen.qss"}) {
    SCOPED_TRACE(skin);
    form.SkinFile = skin;
    form.SaveSettings();
    form.tray->mnuSysMinimizeToTray->trigger();
    form.tray->mnuShow->trigger();
    const std::vector<std::string> before = looks();
    EXPECT_EQ(form.chkMove->font().pointSize(), 8);
    for (int trip = 0; trip < 2; ++trip) {
      form.tray->mnuSysMinimizeToTray->trigger();
      form.tray->mnuShow->trigger();
      EXPECT_EQ(looks(), before);
    }
  }
  qApp->setStyleSheet({});
}

TEST_F(MainFormTest, WithoutATrayMinimisingIsAnOrdinaryMinimise) {
  trayAvailable_ = false;
  TMainForm& form = Form();
  form.show();
  form.tray->mnuSysMinimizeToTray->trigger();
  Settle();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.tray->InTray());
  EXPECT_FALSE(form.tray->TrayIcon().isVisible());
}

TEST_F(MainFormTest, CloseFromTheTrayAsksAndCancelLeavesTheProgramThere) {
  TMainForm& form = Form();
  form.show();
  form.tray->mnuSysMinimizeToTray->trigger();
  dialogs_.messageAnswers = {MessageResult::kCancel};
  form.tray->mnuClose->trigger();
  EXPECT_EQ(dialogs_.Messages(), (Texts{"Close Fotoferry?"}));
  EXPECT_TRUE(form.tray->InTray());
  EXPECT_TRUE(form.tray->TrayIcon().isVisible());
}

TEST_F(MainFormTest, EachSwitchPairStaysEqual) {
  TMainForm& form = Form();
  TrayMenus& tray = *form.tray;
  tray.mnuSysMediaDetect->trigger();
  EXPECT_TRUE(tray.mnuMediaDetect->isChecked());
  EXPECT_EQ(mediaDetectCalls_.back(), true);
  EXPECT_EQ(StoredFlag(dir_ / "config", "MediaDetect"), true);
  tray.mnuMediaDetect->trigger();
  EXPECT_FALSE(tray.mnuSysMediaDetect->isChecked());
  EXPECT_EQ(mediaDetectCalls_.back(), false);
  EXPECT_EQ(StoredFlag(dir_ / "config", "MediaDetect"), false);

  AutostartFolder autostart(dir_ / "autostart");
  tray.mnuSysAutostart->trigger();
  EXPECT_TRUE(tray.mnuAutostart->isChecked());
  EXPECT_EQ(autostart.ReadString("Fotoferry"), "/opt/fotoferry/fotoferry");
  tray.mnuAutostart->trigger();
  EXPECT_FALSE(tray.mnuSysAutostart->isChecked());
  EXPECT_FALSE(autostart.ValueExists("Fotoferry"));
  // An entry that appeared meanwhile, naming another program path, is never
  // rewritten by switching on.
  autostart.WriteString("Fotoferry", "/usr/local/bin/fotoferry");
  tray.mnuSysAutostart->trigger();
  EXPECT_TRUE(tray.mnuAutostart->isChecked());
  EXPECT_EQ(autostart.ReadString("Fotoferry"), "/usr/local/bin/fotoferry");
}

TEST_F(MainFormTest, ChangeSkinAsksForAFileAndKeepsTheView) {
  TMainForm& form = Form();
  form.btnSimple->click();
  dialogs_.fileAnswers = {{true, "/skins/Graphite.skn"}, {false, ""}};
  form.tray->mnuSysChangeSkin->trigger();
  EXPECT_EQ(dialogs_.asked.back().kind, "file");
  EXPECT_EQ(dialogs_.asked.back().text, "Open skin");
  EXPECT_EQ(form.SkinFile, "/skins/Graphite.skn");
  EXPECT_EQ(skinsLoaded_.back(), "/skins/Graphite.skn");
  EXPECT_EQ(form.height(), 236);
  // Cancelled: the skin stays, the view is laid out again.
  form.tray->mnuChangeskin->trigger();
  EXPECT_EQ(form.SkinFile, "/skins/Graphite.skn");
  EXPECT_EQ(form.height(), 236);
  Registry key(RootKey::CurrentUser, dir_ / "config");
  ASSERT_TRUE(key.OpenKey(kKey, false));
  EXPECT_EQ(key.ReadString("Skin"), "/skins/Graphite.skn");
}

TEST_F(MainFormTest, RollingUpLeavesTheTitleBarAndUnrollingTheView) {
  TMainForm& form = Form();
  form.btnSimple->click();
  form.tray->mnuSysRollUp->trigger();
  EXPECT_EQ(form.height(), 1);
  form.btnAdvanced->click();  // a view chosen meanwhile waits for the unroll
  EXPECT_EQ(form.height(), 1);
  form.tray->mnuSysRollUp->trigger();
  EXPECT_EQ(form.height(), 594);
}

TEST_F(MainFormTest, TheWindowMenuOpensOnARightClickAndFromTheKeyboard) {
  TMainForm& form = Form();
  form.show();
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(300, 20),
                          form.mapToGlobal(QPoint(300, 20)));
  QApplication::sendEvent(&form, &click);
  EXPECT_TRUE(form.tray->WindowMenu().isVisible());
  form.tray->WindowMenu().hide();
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), form.mapToGlobal(QPoint(0, 0)));
  QApplication::sendEvent(form.chkMove, &key);  // a widget without a menu of its own
  EXPECT_TRUE(form.tray->WindowMenu().isVisible());
  form.tray->WindowMenu().hide();
}

TEST_F(MainFormTest, AnInsertedCardBringsTheWindowUpARemovedOneSendsItToTheTray) {
  TMainForm& form = Form();
  form.show();
  form.tray->mnuSysMinimizeToTray->trigger();
  form.chkMove->setChecked(false);  // the stored value is loaded again
  form.ShellNotificationMediaInsert("/media/ansel/EOS_DIGITAL");
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.tray->TrayIcon().isVisible());
  EXPECT_EQ(form.SourceFolder, "/media/ansel/EOS_DIGITAL");
  EXPECT_EQ(formatDrive_, "/media/ansel/EOS_DIGITAL");
  EXPECT_EQ(form.edtFrom->text(), "/media/ansel/EOS_DIGITAL");

  // A volume that does not hold the source leaves the window as it is.
  form.ShellNotificationMediaRemove("/media/ansel/BACKUP");
  form.ShellNotificationMediaRemove("/media/ansel/EOS");
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.SourceFolder, "/media/ansel/EOS_DIGITAL");

  form.ShellNotificationMediaRemove("/media/ansel/EOS_DIGITAL");
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.tray->InTray());

  // Start names the card that went.
  form.tray->Restore();
  dialogs_.messageAnswers = {MessageResult::kOk};
  form.btnStart->click();
  EXPECT_EQ(dialogs_.Messages().back(),
            "The folder to import from, /media/ansel/EOS_DIGITAL, is no longer there.");
}

TEST_F(MainFormTest, ACardMountedBeforeTheStartIsOfferedAsTheSource) {
  test::WriteFile(dir_ / "config/HKEY_CURRENT_USER.reg",
                  "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" +
                      std::string(kKey) + "]\r\n\"MediaDetect\"=dword:00000001\r\n");
  presentMedia_ = {"/media/ansel/OLD", "/media/ansel/EOS_DIGITAL"};
  TMainForm& form = Form();
  EXPECT_EQ(form.SourceFolder, "/media/ansel/EOS_DIGITAL");
  EXPECT_EQ(form.edtFrom->text(), "/media/ansel/EOS_DIGITAL");
  EXPECT_EQ(formatDrive_, "/media/ansel/EOS_DIGITAL");
}

TEST_F(MainFormTest, CardsThatComeAndGoDuringAnImportWaitForItsEnd) {
  test::WriteFile(dir_ / "card/IMG_0001.JPG", "one");
  TMainForm& form = Form();
  form.show();
  dialogs_.folderAnswers = {{true, dir_ / "card"}};
  form.btnBrowseFromClick();
  bool during = false;
  disk_.afterCopy = [&] {
    during = true;
    form.ShellNotificationMediaInsert("/media/ansel/SECOND");
    form.ShellNotificationMediaRemove("/media/ansel/SECOND");
    form.ShellNotificationMediaInsert("/media/ansel/THIRD");
    // The import's inputs and progress stay as they are meanwhile.
    EXPECT_EQ(form.SourceFolder, dir_ / "card");
    EXPECT_TRUE(form.isVisible());
  };
  dialogs_.messageAnswers = {MessageResult::kOk};
  form.btnStart->click();
  EXPECT_TRUE(during);
  // Then each in its order: up for the second card, to the tray, up again.
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.SourceFolder, "/media/ansel/THIRD");
  EXPECT_EQ(test::ReadFile(dir_ / "Pictures/IMG_0001.JPG"), "one");
}

TEST_F(MainFormTest, TheFolderFieldsTakeTypedPathsAndTheirButtonsAreInTheTabOrder) {
  TMainForm& form = Form();
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // Tab goes from each field to its folder button.
  form.edtFrom->setFocus();
  QTest::keyClick(form.edtFrom, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.btnBrowseFrom);
  QTest::keyClick(form.btnBrowseFrom, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.edtTo);
  QTest::keyClick(form.edtTo, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.btnBrowseTo);
  // The button opens the chooser at the folder the field shows; so does
  // Alt+Down in the field.
  form.edtTo->setText(QString::fromStdString(dir_ / "typed"));
  dialogs_.folderAnswers = {{false, ""}};
  QTest::keyClick(form.btnBrowseTo, Qt::Key_Space);
  ASSERT_EQ(dialogs_.asked.back().kind, "folder");
  EXPECT_EQ(dialogs_.asked.back().caption, dir_ / "typed");
  dialogs_.folderAnswers = {{false, ""}};
  QTest::keyClick(form.edtFrom, Qt::Key_Down, Qt::AltModifier);
  ASSERT_EQ(dialogs_.asked.back().kind, "folder");

  // A typed source is taken on Return; one that is not there is named.
  test::WriteFile(dir_ / "card/IMG_0001.JPG", "one");
  form.edtFrom->setFocus();
  form.edtFrom->selectAll();
  QTest::keyClicks(form.edtFrom, QString::fromStdString(dir_ / "card/"));
  QTest::keyClick(form.edtFrom, Qt::Key_Return);
  EXPECT_EQ(form.SourceFolder, dir_ / "card");
  EXPECT_EQ(formatDrive_, dir_ / "card");
  dialogs_.messageAnswers = {MessageResult::kOk};
  form.edtFrom->setText(QString::fromStdString(dir_ / "gone"));
  LeaveField(*form.edtFrom);
  EXPECT_EQ(form.SourceFolder, dir_ / "gone");
  EXPECT_EQ(dialogs_.Messages().back(),
            "The folder to import from, " + dir_ / "gone" + ", is not there.");

  // A typed root that is not there yet is made by Start; the map follows.
  dialogs_.messageAnswers = {MessageResult::kOk};
  form.edtTo->setText(QString::fromStdString(dir_ / "new root"));
  LeaveField(*form.edtTo);
  EXPECT_EQ(form.ImportRoot, dir_ / "new root");
  EXPECT_EQ(dialogs_.Messages().back(), "The folder to import into, " + dir_ / "new root" +
                                            ", is not there yet: Start makes it.");
  EXPECT_EQ(form.MultiTargetMap.FolderOf("*.jpg"), dir_ / "new root");
  // A relative path is refused and the field shows the root again.
  dialogs_.messageAnswers = {MessageResult::kOk};
  form.edtTo->setText("Pictures");
  LeaveField(*form.edtTo);
  EXPECT_EQ(form.edtTo->text().toStdString(), dir_ / "new root");
}

TEST_F(MainFormTest, LogSettingsOpenFromTheWindowMenuAtAnyTime) {
  TMainForm& form = Form();
  form.tray->mnuSysLogSettings->trigger();
  form.tray->mnuSysLogSettings->trigger();
  EXPECT_EQ(logSetups_, 2);
}

// A tmpfs mounted below /media is a card as a desktop mounts it.
class MediaMount {
 public:
  explicit MediaMount(std::string path) : path_(std::move(path)) {
    mkdir(path_.c_str(), 0755);
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~MediaMount() {
    Unmount();
    rmdir(path_.c_str());
  }
  void Unmount() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    mounted_ = false;
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 100 && !done(); ++i) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

TEST_F(MainFormTest, ARealCardMountedBelowMediaBringsTheWindowFromTheTray) {
  TMainForm& form = Form();
  TStShellNotification notification;
  notification.SetNotifyEvents({TStNotifyEvents::neMediaInsert, TStNotifyEvents::neMediaRemove});
  notification.OnMediaInsert = [&](TStShellNotification&, const TStShellItem& item) {
    form.ShellNotificationMediaInsert(item.Path());
  };
  notification.OnMediaRemove = [&](TStShellNotification&, const TStShellItem& item) {
    form.ShellNotificationMediaRemove(item.Path());
  };
  notification.SetActive(true);
  form.show();
  form.tray->mnuSysMinimizeToTray->trigger();
  const std::string card = "/media/FFTEST" + std::to_string(getpid());
  MediaMount mount(card);
  if (!mount.mounted()) GTEST_SKIP() << "mounting below /media is refused here";
  EXPECT_TRUE(WaitFor([&] { return form.isVisible(); }));
  EXPECT_EQ(form.SourceFolder, card);
  EXPECT_EQ(form.edtFrom->text().toStdString(), card);
  mount.Unmount();
  EXPECT_TRUE(WaitFor([&] { return form.tray->InTray(); }));
  notification.SetActive(false);
}

}  // namespace
}  // namespace ff

namespace ff {
namespace {

// Every way to the About box opens the one box, modal over the window, with
// its own caption: the button, its Alt+A and both menus' "&About...".
TEST_F(MainFormTest, TheButtonItsKeyAndBothMenusOpenTheAboutBox) {
  TMainForm& form = Form();
  form.show();
  const std::vector<std::pair<std::string, std::function<void()>>> ways = {
      {"button", [&] { form.btnAbout->click(); }},
      {"Alt+A", [&] { QTest::keyClick(&form, Qt::Key_A, Qt::AltModifier); }},
      {"tray menu", [&] { form.tray->mnuAbout->trigger(); }},
      {"window menu", [&] { form.tray->mnuSysAbout->trigger(); }},
  };
  std::vector<const TAboutBox*> boxes;
  for (const auto& [way, open] : ways) {
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form)) << way;
    // The button's key clicks it a moment later, so the box is looked for
    // until it shows.
    std::string caption;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &form, [&] {
      auto* box = dynamic_cast<TAboutBox*>(QApplication::activeModalWidget());
      if (!box) return;
      closer.stop();
      boxes.push_back(box);
      caption = box->windowTitle().toStdString();
      box->reject();
    });
    closer.start(10);
    open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !closer.isActive(); }, 2000)) << way;
    closer.stop();
    EXPECT_TRUE(caption.starts_with("About")) << way << ": " << caption;
  }
  ASSERT_EQ(boxes.size(), ways.size());
  EXPECT_EQ(std::set<const TAboutBox*>(boxes.begin(), boxes.end()).size(), 1u);
}

}  // namespace
}  // namespace ff
