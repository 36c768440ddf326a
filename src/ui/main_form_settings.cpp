// The main window's settings: loaded at creation, on every return from the
// tray and on every inserted card; saved on close, on every trip to the tray
// and after the switches and choices that change them.
#include <QSignalBlocker>
#include <optional>
#include <tuple>

#include "import/import_list.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/store_report.h"
#include "ui/main_form.h"  // IWYU pragma: associated

namespace ff {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// A store that cannot be read or written, or a damaged value, is told in the
// window's message box, once in the life of the process.
ScopedStoreReportSink TMainForm::StoreReportsToUser() {
  return ScopedStoreReportSink(
      [this](const std::string& message) {
        services_.dialogs.Message(StoreProblemSentence(message), MessageKind::kError,
                                  MessageButtons::kOk);
      },
      true);
}

void TMainForm::LoadSettings() {
  const ScopedStoreReportSink reports = StoreReportsToUser();
  // The source is never stored, and a reload keeps it: the field and
  // SourceFolder always agree.
  ImportRoot = UserPicturesFolder();
  QuickFolderList = services_.settings.ReadQuickList(kQuickFoldersSection);
  QuickFileList = services_.settings.ReadQuickList(kQuickFilesSection);
  quickFolders_->Fill(-1);
  quickFiles_->Fill(-1);

  StoredValues values;
  bool opened = false;
  std::optional<std::string> failure;
  try {
    opened = services_.settings.ReadValues(values);
  } catch (const Error& e) {
    failure = e.what();  // what was read before the bad value still applies
  }
  if (opened || failure) {
    if (values.importTo) ImportRoot = *values.importTo;
    if (values.move) chkMove->setChecked(*values.move);
    if (values.format) chkFormat->setChecked(*values.format);
    if (values.recurse) chkRecurse->setChecked(*values.recurse);
    if (values.searchPattern) edtSearchPattern->setText(Q(*values.searchPattern));
    quickFolders_->Fill(values.quickFolders.value_or(0));
    quickFiles_->Fill(values.quickFiles.value_or(0));
    if (values.mediaDetect) {
      mediaDetect_ = *values.mediaDetect;
      services_.setMediaDetect(mediaDetect_);
    }
    SkinFile = values.skin.value_or(kDefaultSkin);
    services_.loadSkin(SkinFile);
    if (values.multiTargets) MultiTargetMap = *values.multiTargets;
  }
  if (failure) {
    edtTo->setText(Q(ImportRoot));
    toTaken_ = edtTo->text();
    throw Error(*failure);
  }
  if (opened) {
    MultiTargetMap.Complete(edtSearchPattern->text().toStdString(), ImportRoot);
    if (values.advanced) (*values.advanced ? btnAdvanced : btnSimple)->setChecked(true);
    ApplyView();
  }
  autostart_ = services_.settings.AutostartOn();
  tray->SetSwitches(mediaDetect_, autostart_);
  cbQuickFoldersChange();
  cbQuickFilesChange();
  edtTo->setText(Q(ImportRoot));
  toTaken_ = edtTo->text();
  RefreshSamples();
}

void TMainForm::SaveSettings() {
  const ScopedStoreReportSink reports = StoreReportsToUser();
  ValuesToSave values;
  values.advanced = Advanced();
  values.move = chkMove->isChecked();
  values.format = chkFormat->isChecked();
  values.mediaDetect = mediaDetect_;
  values.recurse = chkRecurse->isChecked();
  values.quickFolders = cbQuickFolders->currentIndex();
  values.quickFiles = cbQuickFiles->currentIndex();
  values.importTo = ImportRoot;
  values.searchPattern = edtSearchPattern->text().toStdString();
  values.skin = SkinFile;
  values.multiTargets = MultiTargetMap;
  services_.settings.WriteValues(values);
  const auto boxItems = [](QComboBox* box) {
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
    return items;
  };
  for (auto [section, box, list] :
       {std::tuple{kQuickFoldersSection, cbQuickFolders, &QuickFolderList},
        std::tuple{kQuickFilesSection, cbQuickFiles, &QuickFileList}}) {
    std::vector<std::string> items = boxItems(box);
    services_.settings.WriteQuickList(section, items, *list);
    if (box->count() != static_cast<int>(items.size())) {
      // "Userdefined" was missing from the box: it is now its first item.
      const QSignalBlocker quiet(box);
      box->insertItem(0, kUserdefined);
    }
  }
}

}  // namespace ff
