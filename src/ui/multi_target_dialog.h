// The multi-target dialog: the map of wildcards to root folders as a grid
// of two columns, "Extension" and "Path", with a folder button on the Path
// cells of the rows it opened with.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QPushButton>
#include <QTableWidget>
#include <string>

#include "import/target_map.h"
#include "toolkit/dialogs.h"

namespace ff {

inline constexpr const char* kMultiTargetCaption = "Define your multitargets";

// The grid's text of a refused key.
std::string DuplicateKeyText(const std::string& key);
inline constexpr const char* kKeyEqualsText = "Key may not contain equals sign (\"=\")";

class TDlgMultiTarget : public QDialog {
 public:
  // dialogs asks the user (messages, the folder chooser); it must outlive
  // the dialog. Created once, hidden, and reused.
  TDlgMultiTarget(Dialogs& dialogs, QWidget* parent);

  // Replaces every row with the map's lines. Throws ff::Error with the
  // duplicate-key text, changing nothing, for a map that names a wildcard
  // twice.
  void SetRows(const TargetMap& map);
  // The rows as a map, in grid order.
  TargetMap Rows() const;
  // Shows the dialog modally, centred over its parent; true when it was
  // closed with OK.
  bool Execute();

  // The folder button of a Path cell: the chooser starts at the cell's
  // folder and a confirmed folder replaces the cell's text.
  void ValueListEditor1EditButtonClick(int row);

  QFrame* spSkinPanel1;
  QTableWidget* ValueListEditor1;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool GridKey(int key, Qt::KeyboardModifiers modifiers);
  void InsertRow(int at);
  void KeyEdited(QTableWidgetItem* item);

  Dialogs& dialogs_;
  bool filling_ = false;
};

}  // namespace ff
