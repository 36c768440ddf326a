// The main window: folders, options and wildcards at the top, the template
// editor in the middle, the sample names and the view buttons at the bottom.
// Every handler is a thin method that hands the widgets' state to the
// engine or to one of the window's helpers.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/settings_store.h"
#include "import/camera_import.h"
#include "import/file_info.h"
#include "import/import_run.h"
#include "log/log_handler.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/store_report.h"
#include "shell/camera_watch.h"
#include "toolkit/dialogs.h"
#include "ui/about_box.h"
#include "ui/card_preview.h"
#include "ui/import_runner.h"
#include "ui/multi_target_dialog.h"
#include "ui/quick_selections.h"
#include "ui/template_editor.h"
#include "ui/tray_menus.h"

namespace ff {

// The backup folders "Also copy to" names: separated by ";", each as a typed
// folder is taken.
std::vector<std::string> BackupFolders(const QString& text);

// What the window works with; everything must outlive it.
struct MainFormServices {
  Dialogs& dialogs;
  const SettingsStore& settings;
  const Environment& env;
  const Clock& clock;
  TLogHandler& log;
  Disk* disk;  // what the import's transfer goes through; the system's own when null
  SourceDrives& drives;
  // The file the sample names are made for; throws like TFileInfo.
  std::function<TFileInfo()> sampleFile;
  // Switches media detection (the notification component) on or off.
  std::function<void(bool)> setMediaDetect = [](bool) {};
  // Loads the skin of a stored name when such a file exists; the look stays
  // as it is otherwise.
  std::function<void(const std::string&)> loadSkin = [](const std::string&) {};
  // The running program's executable, for the autostart entry.
  std::function<std::string()> executable = [] { return std::string(); };
  // Ends the program after the window closed.
  std::function<void()> quit = [] {};
  // Points the format component at the volume holding a path.
  std::function<void(const std::string&)> setFormatDrive = [](const std::string&) {};
  // The About box's version strings and links; empty: the system's.
  AboutBoxServices about{};
  // The import history for one run from the settings' source, in the
  // history they name (settings.history; empty: the user's own); null
  // (problem says why, or says nothing) where there is none.
  std::function<std::unique_ptr<PastImports>(const ImportSettings& settings, std::string& problem)>
      openHistory =
          [](const ImportSettings&, std::string&) { return std::unique_ptr<PastImports>(); };
  // News of the shared history where names (another workstation's import
  // ended); null where none can be had.
  std::function<std::unique_ptr<HistoryNews>(const std::string& where)> watchHistory =
      [](const std::string&) { return std::unique_ptr<HistoryNews>(); };
  // Shows the log setup dialog; the log handler takes what it stores.
  std::function<void()> logSetup = [] {};
  // The forms of the sidecar files that travel with their pictures; none:
  // every file goes alone.
  std::shared_ptr<const SidecarForms> sidecars = nullptr;
  // The mount points of the removable volumes mounted now, oldest first:
  // with media detection on, the newest is offered as the source at start.
  std::function<std::vector<std::string>()> presentMedia = [] {
    return std::vector<std::string>();
  };
  // Opens a camera for the window's plans and imports; empty: the system's
  // cameras through libgphoto2.
  std::function<std::unique_ptr<CameraRun>(const CameraPort&, Status&)> openCamera = nullptr;
};

inline constexpr const char* kMainCaption = "Fotoferry v2.0";
inline constexpr int kClientWidth = 742;
inline constexpr int kAdvancedClientHeight = 594;
inline constexpr int kPanelTopHeight = 171;
inline constexpr int kPanelMiddleHeight = 358;
// The window's small font, as a rule that every skin keeps: a font the
// window merely gave its children is lost when a style sheet is applied
// again (a skin chosen, settings reloaded after the tray), and the fixed
// layout would cut its captions.
inline constexpr const char* kClientFontRule = "#Client, #Client * { font-size: 8pt; }";

class TMainForm : public QWidget {
 public:
  explicit TMainForm(MainFormServices services, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Window state shared with the engine and the stores.
  std::string SourceFolder;
  std::string ImportRoot;
  std::string SkinFile;
  TargetMap MultiTargetMap;
  std::vector<NamedTemplate> QuickFolderList;
  std::vector<NamedTemplate> QuickFileList;

  // Handlers, as the widgets raise them.
  void FormCreate();
  bool FormCloseQuery();
  void FormClose();
  void btnAddValueClick(QObject* sender);
  bool lbFolderNameListBoxKeyDown(int key, Qt::KeyboardModifiers modifiers);
  bool lbFilenameListBoxKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void edtSearchPatternExit();
  void btnBrowseFromClick();
  void btnBrowseToClick();
  // A folder typed or pasted into a folder field, taken when the field is
  // left (or Return is pressed); a folder that is not there is named.
  void edtFromExit();
  void edtToExit();
  void btnBrowseBackupClick();
  // The backup folders typed into "Also copy to", taken when it is left.
  void edtBackupExit();
  void btnStartClick();
  void btnMultiTargetClick();
  void btnAboutClick();
  // Brings the card's preview to the front, back from where the user put it.
  void btnPreviewClick();
  // A camera as the source: claimed, listed onto its stage, its files
  // planned and imported from there; the source field names it.
  void UseCamera(const CameraPort& camera);
  void CameraArrived(const UsbCamera& camera);
  void CameraLeft(const UsbCamera& camera);
  // The camera that is the source, if one is: its port, or empty.
  std::string CameraPortInUse() const;
  void cbQuickFoldersChange();
  void cbQuickFilesChange();
  void btnAddQuickFolderClick(QObject* sender);
  void btnModeClick();
  void ShowAdvancedMode();
  void ShowSimpleMode();
  void RefreshSamples();
  void LoadSettings();
  void SaveSettings();
  // The tray, the two menus and their switches.
  void mnuShowClick();
  void TrayIconDblClick();
  void mnuAboutClick();
  void mnuCloseClick();
  void mnuMediaDetectClick(QObject* sender);
  void mnuAutostartClick(QObject* sender);
  void mnuChangeskinClick();
  void mnuLogSettingsClick();
  void spDynamicSkinForm1ChangeSkinData();
  void spDynamicSkinForm1MinimizeToTray();
  void spDynamicSkinForm1RestoreFromTray();
  // An inserted card brings the window up with the card as its source; a
  // removed one sends the window to the tray. Held while an import runs.
  void ShellNotificationMediaInsert(const std::string& path);
  void ShellNotificationMediaRemove(const std::string& path);
  // A second start of the program asked for this window: it comes to the
  // front, from the tray if it is there.
  void BringForward();

  // Shows an error the way the event loop's general error report does.
  void ReportError(const std::string& message);
  // Runs a handler as the event loop does: an error it raises ends it and
  // is reported.
  void Safely(const std::function<void()>& handler);

  // The widgets, by their names. The panels lie on the client area, which
  // scrolls where the screen is smaller than the window's design.
  QScrollArea* Scroller;
  QWidget* Client;
  QWidget* PanelTop;
  QWidget* PanelMiddle;
  QWidget* PanelBottom;
  QLineEdit* edtFrom;
  QToolButton* btnBrowseFrom;
  QLineEdit* edtTo;
  QToolButton* btnBrowseTo;
  QPushButton* btnMultiTarget;
  QCheckBox* chkRecurse;
  QCheckBox* chkMove;
  QCheckBox* chkFormat;
  QCheckBox* chkContinueCounters;
  QCheckBox* chkVerifyTwice;
  QCheckBox* chkEject;
  // "Also copy to": the backup folders, separated by ";".
  QLineEdit* edtBackup;
  QLineEdit* edtHistory;
  QToolButton* btnBrowseBackup;
  QLineEdit* edtSearchPattern;
  QComboBox* cbQuickFolders;
  QComboBox* cbQuickFiles;
  QPushButton* btnStart;
  QPushButton* btnAbout;
  // Tells that the card's preview is there, while it is; a click brings it.
  QPushButton* btnPreview;
  QToolButton* btnAddQuickFolder;
  QToolButton* btnRemoveQuickFile;
  QToolButton* btnRemoveQuickFolder;
  QToolButton* btnAddQuickFile;
  QListWidget* lbFolderName;
  QPushButton* btnFolderAddValue;
  QPushButton* btnFolderAddValueSpc;
  QPushButton* btnFolderAddValueBreak;
  QPushButton* btnFolderFreeText;
  QListWidget* lbVariables;
  QListWidget* lbFilename;
  QPushButton* btnFileAddValue;
  QPushButton* btnFileAddValueSpc;
  QPushButton* btnFileFreeText;
  QLineEdit* edtFolderSample;
  QPushButton* btnAdvanced;
  QPushButton* btnSimple;
  QLineEdit* edtFileSample;
  // The tray icon and the two menus with their entries.
  std::unique_ptr<TrayMenus> tray;
  // The card as the import will see it, in a window of its own beside this
  // one while a source is chosen.
  std::unique_ptr<CardPreview> preview;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  ScopedStoreReportSink StoreReportsToUser();
  void BuildTopPanel();
  void BuildMiddlePanel();
  void BuildBottomPanel();
  void Wire();
  void BuildTray();
  QSize ClientSize() const;
  // The room the screen leaves the client area, the window's frame taken off.
  QSize Room() const;
  // Lays the client area out for the view and the screen: the design where
  // the screen has room; on a smaller screen the right column moves in and
  // narrows and the template lists grow shorter, and what still does not
  // fit scrolls. Answers the window's size.
  QSize LayOut();
  void PlaceRightColumn(int width);
  void BringUp(const std::string& source);
  void UseSource(const std::string& source);
  bool HoldsSource(const std::string& volume) const;
  void OfferPresentCard();
  std::string SelectedVariable() const;
  bool Advanced() const;
  void ApplyView();

  MainFormServices services_;
  // What the window is set to import, read from its widgets: the one
  // reading used by Start, the preview and the stores alike.
  ImportSettings ImportAsked() const;
  Settings CurrentSettings() const;
  // A choice was made in the window: it is stored and the preview re-plans.
  void ChoiceMade();
  void BuildPreview();
  // The preview follows the window's settings; with anew it plans the card
  // again also where they did not change (the card came again, or an
  // import changed the archive).
  void FollowPreview(bool anew = false);
  // Listens to the shared history the field names (none: nothing): the
  // preview of a card another workstation's import noted is planned anew.
  void WatchHistory();
  // The preview button's caption: the files of the plan shown.
  void LabelPreviewButton();
  // The two sample names, without planning the preview anew.
  void ShowSamples();
  // The first ticked new file of the card the preview shows, or the
  // program's own.
  TFileInfo SampleFile() const;
  void StopPreview();
  // Places the preview beside or below the window; false where neither fits.
  bool PlacePreview();
  // Waits until the preview shows the plan of settings; false when it
  // shows none (no source, or the window went away meanwhile).
  bool AwaitPreview(const ImportSettings& settings);
  bool awaitingPlan_ = false;
  // What the stores hold as the window last wrote them.
  struct StoredState {
    Settings settings;
    std::vector<NamedTemplate> folders, files;
    std::vector<std::string> folderItems, fileItems;
    friend bool operator==(const StoredState&, const StoredState&) = default;
  };
  StoredState StateToStore() const;
  std::optional<StoredState> stored_;
  bool loading_ = false;    // LoadSettings applies what is stored: nothing to store
  std::string buttonCard_;  // the card the preview button tells of

  std::unique_ptr<ImportRunner> importRunner_;
  // The camera the window imports from, shared with the preview's planner,
  // which reads what it needs of it; and the watch that tells of cameras.
  struct CameraSlot {
    mutable std::mutex mutex;
    std::shared_ptr<CameraRun> run;
    CameraPort port;
  };
  std::shared_ptr<CameraSlot> camera_ = std::make_shared<CameraSlot>();
  std::unique_ptr<CameraWatch> cameraWatch_;
  std::unique_ptr<TDlgMultiTarget> multiTarget_;
  TAboutBox* aboutBox_ = nullptr;  // a child of the window, which deletes it
  std::unique_ptr<TemplateEditor> folderEditor_;
  std::unique_ptr<TemplateEditor> fileEditor_;
  std::unique_ptr<QuickSelections> quickFolders_;
  std::unique_ptr<QuickSelections> quickFiles_;
  bool mediaDetect_ = false;
  bool autostart_ = false;
  bool closing_ = false;
  bool shownOnce_ = false;
  // The folder fields' texts when they were last taken.
  QString fromTaken_;
  QString toTaken_;
  QLabel* lblBackup_ = nullptr;
  QLabel* lblHistory_ = nullptr;
  QString historyTaken_;  // the shared history as last taken
  std::string newsOf_;    // the shared history listened to
  std::unique_ptr<HistoryNews> news_;
  std::unique_ptr<QSocketNotifier> newsNotifier_;
  // The text of "Also copy to" when it was last taken.
  QString backupTaken_;
};

// The tag a widget carries for the handlers shared by several buttons.
int TagOf(const QObject* widget);

}  // namespace ff
