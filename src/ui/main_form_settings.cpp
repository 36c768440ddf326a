// The main window's settings: loaded at creation, on every return from the
// tray and on every inserted card; saved on close, on every trip to the tray
// and after the switches and choices that change them.
#include <QSignalBlocker>
#include <optional>
#include <tuple>

#include "import/delimited_text.h"
#include "import/import_list.h"
#include "import/naming_template.h"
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

ImportSettings TMainForm::ImportAsked() const {
  ImportSettings settings;
  settings.sourceFolder = SourceFolder;
  settings.importRoot = ImportRoot;
  settings.searchPattern = edtSearchPattern->text().toStdString();
  settings.folderTemplate = ItemsToTemplate(folderEditor_->Items());
  settings.fileTemplate = ItemsToTemplate(fileEditor_->Items());
  settings.multiTargetMap = MultiTargetMap;
  settings.recurse = chkRecurse->isChecked();
  settings.move = chkMove->isChecked();
  settings.format = chkFormat->isChecked();
  settings.again = tray && tray->mnuSysImportAgain->isChecked();
  settings.continueCounters = chkContinueCounters->isChecked();
  settings.verifyTwice = chkVerifyTwice->isChecked();
  settings.backupTo = BackupFolders(edtBackup->text());
  settings.eject = chkEject->isChecked();
  settings.history = edtHistory->text().trimmed().toStdString();
  // A camera is neither formatted nor ejected as a card: Start lets it go.
  if (!CameraPortInUse().empty()) settings.format = settings.eject = false;
  settings.sidecars = services_.sidecars;
  return settings;
}

Settings TMainForm::CurrentSettings() const {
  Settings settings;
  settings.import = ImportAsked();
  settings.quickFolders = cbQuickFolders->currentIndex();
  settings.quickFiles = cbQuickFiles->currentIndex();
  settings.mediaDetect = mediaDetect_;
  settings.skin = SkinFile;
  settings.advanced = Advanced();
  return settings;
}

void TMainForm::LoadSettings() {
  const ScopedStoreReportSink reports = StoreReportsToUser();
  // What the stores hold is shown, not stored again on its way in.
  const bool wasLoading = loading_;
  loading_ = true;
  struct Done {
    bool& flag;
    bool was;
    ~Done() { flag = was; }
  } done{loading_, wasLoading};
  // The source is never stored, and a reload keeps it: the field and
  // SourceFolder always agree.
  Settings settings = CurrentSettings();
  settings.import.importRoot = UserPicturesFolder();
  settings.quickFolders = settings.quickFiles = 0;
  settings.skin = kDefaultSkin;
  QuickFolderList = services_.settings.ReadQuickList(kQuickFoldersSection);
  QuickFileList = services_.settings.ReadQuickList(kQuickFilesSection);
  quickFolders_->Fill(-1);
  quickFiles_->Fill(-1);

  bool opened = false;
  std::optional<std::string> failure;
  try {
    opened = services_.settings.ReadValues(settings);
  } catch (const Error& e) {
    failure = e.what();  // what was read before the bad value still applies
  }
  if (opened || failure) {
    const ImportSettings& import = settings.import;
    ImportRoot = import.importRoot;
    chkMove->setChecked(import.move);
    chkFormat->setChecked(import.format);
    chkRecurse->setChecked(import.recurse);
    edtSearchPattern->setText(Q(import.searchPattern));
    quickFolders_->Fill(settings.quickFolders);
    quickFiles_->Fill(settings.quickFiles);
    mediaDetect_ = settings.mediaDetect;
    services_.setMediaDetect(mediaDetect_);
    SkinFile = settings.skin;
    services_.loadSkin(SkinFile);
    MultiTargetMap = import.multiTargetMap;
    chkContinueCounters->setChecked(import.continueCounters);
    chkVerifyTwice->setChecked(import.verifyTwice);
    chkEject->setChecked(import.eject);
    edtBackup->setText(Q(WriteDelimitedText(import.backupTo)));
    backupTaken_ = edtBackup->text();
    edtHistory->setText(Q(import.history));
    historyTaken_ = edtHistory->text();
    WatchHistory();
  }
  if (failure) {
    edtTo->setText(Q(ImportRoot));
    toTaken_ = edtTo->text();
    throw Error(*failure);
  }
  if (opened) {
    MultiTargetMap.Complete(edtSearchPattern->text().toStdString(), ImportRoot);
    (settings.advanced ? btnAdvanced : btnSimple)->setChecked(true);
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

TMainForm::StoredState TMainForm::StateToStore() const {
  StoredState state;
  state.settings = CurrentSettings();
  // Not stored: the source, the templates (the quick lists hold them) and
  // the one-time switch.
  ImportSettings& import = state.settings.import;
  import.sourceFolder.clear();
  import.folderTemplate.clear();
  import.fileTemplate.clear();
  import.again = false;
  state.folders = QuickFolderList;
  state.files = QuickFileList;
  for (int i = 0; i < cbQuickFolders->count(); ++i)
    state.folderItems.push_back(cbQuickFolders->itemText(i).toStdString());
  for (int i = 0; i < cbQuickFiles->count(); ++i)
    state.fileItems.push_back(cbQuickFiles->itemText(i).toStdString());
  return state;
}

void TMainForm::SaveSettings() {
  if (loading_) return;
  const ScopedStoreReportSink reports = StoreReportsToUser();
  stored_ = StateToStore();
  services_.settings.WriteValues(stored_->settings);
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

void TMainForm::ChoiceMade() {
  // Stored the moment it is made: a card that comes, a crash or a second
  // program reading the settings finds it. A template rebuilt item by item
  // is stored once, when it differs from what was stored.
  if (!loading_ && stored_ != StateToStore()) SaveSettings();
  FollowPreview();
}

}  // namespace ff
