// The log setup dialog: the log folder, the days to keep and the three
// switches, read from the log key of the machine hive when the dialog is
// made and written back there by OK. Plain platform widgets, never skinned.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <string>

#include "log/log_handler.h"
#include "log/log_settings.h"
#include "toolkit/dialogs.h"

namespace ff {

inline constexpr const char* kLogSetupCaption = "Log Setup";
inline constexpr const char* kLogFolderChooserTitle = "Välj mapp för loggfiler";
// Client area at 96 dots per inch; it grows with the font's resolution.
inline constexpr int kLogSetupWidth = 384;
inline constexpr int kLogSetupHeight = 194;
inline constexpr int kMinKeepDays = 1;
inline constexpr int kMaxKeepDays = 120;

struct WindowOrigin {
  int left = 0;
  int top = 0;
};

// Where a window of width × height goes to sit in the middle of a work area
// of workWidth × workHeight: half of each size, truncated, apart. Measured
// from the screen's origin; the work area's own left and top are not added.
WindowOrigin CentreOnWorkArea(int workWidth, int workHeight, int width, int height);

// The number box: an edit that only its arrows (and the arrow keys) change.
class KeepDaysBox : public QSpinBox {
 public:
  explicit KeepDaysBox(QWidget* parent);
};

class TdlgLogSetup : public QDialog {
 public:
  // Reads the five settings from store's key (FormCreate). dialogs runs the
  // folder chooser and reports a failed OK; it must outlive the dialog. The
  // dialog keeps no state between showings: make one for each.
  TdlgLogSetup(const LogStore& store, Dialogs& dialogs, QWidget* parent = nullptr);

  // Each reader answers the stored value (the default where the key does not
  // open for full access, the value is missing, or it has another type than
  // the handler reads) and keeps it as the dialog's copy.
  bool ReadUseDebugLog();
  bool ReadUseErrorLog();
  bool ReadUseInfoLog();
  std::string ReadLogPath();
  std::int32_t ReadLogKeepDays();

  // The folder chooser with title, starting at initialFolder. Answers the
  // folder the user confirmed when it is an existing folder given by its
  // full path, initialFolder otherwise. rootFolder is not used: the chooser
  // reaches every folder.
  std::string BrowseForFolder(const std::string& title, const std::string& initialFolder,
                              const std::string& rootFolder);

  // The dialog's copies of the settings.
  const LogSettings& Copies() const { return copies_; }

  void btnBrowseLogpathClick();
  // Writes "LogPath", "LogKeepDays", "UseDebugLog", "UseErrorLog",
  // "UseInfoLog" from the controls, creating the key when missing, and
  // closes with OK, also when a write failed: the failure is reported first.
  void OKBtnClick();

  QFrame* Bevel1;
  QLabel* lblLogpath;
  QLineEdit* edtLogPath;
  QPushButton* btnBrowseLogpath;
  QCheckBox* chkUseDebugLog;
  QCheckBox* chkUseErrorLog;
  QCheckBox* chkUseInfoLog;
  QLabel* Label1;
  KeepDaysBox* edtLogKeepDays;  // the edit with its up-down arrows
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void CopiesToControls();
  void ShowLogPath();
  void ControlsToCopies();
  void WriteCopies();
  LogSettings Stored() const;

  LogStore store_;
  Dialogs& dialogs_;
  LogSettings copies_;
};

// Makes a log setup dialog for store's key, shows it modally centred on the
// screen (over the active window, when there is one) and releases it.
// Answers true when it was closed with OK. dialogs as for the dialog; null:
// the platform's boxes, over the dialog.
bool ShowLogSetupDialog(const LogStore& store, Dialogs* dialogs = nullptr);

}  // namespace ff
