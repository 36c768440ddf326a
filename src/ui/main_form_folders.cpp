// The main window's two folders: chosen with their folder buttons, or typed
// and pasted into their fields; the source follows the cards that come and
// go while media detection is on.
#include <sys/stat.h>

#include <algorithm>

#include "import/delimited_text.h"
#include "platform/paths.h"
#include "ui/main_form.h"  // IWYU pragma: associated

namespace ff {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A typed folder as the program keeps it: spaces around it dropped, "~"
// standing for the home folder, and no "/" at its end.
std::string TypedFolder(const QString& text) {
  std::string folder = text.trimmed().toStdString();
  if (folder == "~" || folder.starts_with("~/")) folder = HomeFolder() + folder.substr(1);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::vector<std::string> BackupFolders(const QString& text) {
  std::vector<std::string> folders;
  for (const std::string& folder : ReadDelimitedText(text.trimmed().toStdString()))
    if (std::string typed = TypedFolder(Q(folder)); !typed.empty()) folders.push_back(typed);
  return folders;
}

void TMainForm::btnBrowseBackupClick() {
  // A folder chosen is added to those the field names.
  std::vector<std::string> folders = BackupFolders(edtBackup->text());
  const FolderChoice choice = services_.dialogs.ChooseFolder(
      "Select a folder to copy every file to as well", folders.empty() ? "" : folders.back());
  if (!choice.confirmed) return;
  if (std::find(folders.begin(), folders.end(), choice.folder) == folders.end())
    folders.push_back(choice.folder);
  edtBackup->setText(Q(WriteDelimitedText(folders)));
  edtBackupExit();
}

void TMainForm::edtBackupExit() {
  if (edtBackup->text() == backupTaken_) return;
  for (const std::string& folder : BackupFolders(edtBackup->text())) {
    if (IsFullPath(folder)) continue;
    services_.dialogs.Message(
        "The backup folder " + folder + " is not a full path: type it from \"/\" on.",
        MessageKind::kError, MessageButtons::kOk);
    edtBackup->setText(backupTaken_);
    return;
  }
  edtBackup->setText(Q(WriteDelimitedText(BackupFolders(edtBackup->text()))));
  backupTaken_ = edtBackup->text();
  ChoiceMade();
  for (const std::string& folder : BackupFolders(edtBackup->text()))
    if (!IsFolder(folder))
      services_.dialogs.Message(
          "The backup folder " + folder + " is not there: an import copies nothing until it is.",
          MessageKind::kError, MessageButtons::kOk);
}

void TMainForm::btnBrowseFromClick() {
  // The chooser starts at the folder the field shows.
  const FolderChoice choice =
      services_.dialogs.ChooseFolder("Select a folder", TypedFolder(edtFrom->text()));
  if (!choice.confirmed) return;
  UseSource(choice.folder);
  SaveSettings();
}

void TMainForm::btnBrowseToClick() {
  const FolderChoice choice =
      services_.dialogs.ChooseFolder("Select a folder", TypedFolder(edtTo->text()));
  if (!choice.confirmed) return;
  const std::string oldRoot = ImportRoot;
  ImportRoot = choice.folder;
  edtTo->setText(Q(ImportRoot));
  toTaken_ = edtTo->text();
  MultiTargetMap.Reroot(oldRoot, ImportRoot);
  SaveSettings();
  RefreshSamples();
}

void TMainForm::edtFromExit() {
  if (edtFrom->text() == fromTaken_) return;
  const std::string folder = TypedFolder(edtFrom->text());
  UseSource(folder);
  if (folder.empty()) return;
  if (!IsFullPath(folder))
    services_.dialogs.Message(
        "The folder to import from, " + folder + ", is not a full path: type it from \"/\" on.",
        MessageKind::kError, MessageButtons::kOk);
  else if (!IsFolder(folder))
    services_.dialogs.Message("The folder to import from, " + folder + ", is not there.",
                              MessageKind::kError, MessageButtons::kOk);
}

void TMainForm::edtToExit() {
  if (edtTo->text() == toTaken_) return;
  const std::string folder = TypedFolder(edtTo->text());
  if (!folder.empty() && !IsFullPath(folder)) {
    services_.dialogs.Message(
        "The folder to import into, " + folder + ", is not a full path: type it from \"/\" on.",
        MessageKind::kError, MessageButtons::kOk);
    edtTo->setText(Q(ImportRoot));
    toTaken_ = edtTo->text();
    return;
  }
  const std::string oldRoot = ImportRoot;
  ImportRoot = folder;
  edtTo->setText(Q(ImportRoot));
  toTaken_ = edtTo->text();
  MultiTargetMap.Reroot(oldRoot, ImportRoot);
  SaveSettings();
  RefreshSamples();
  if (!ImportRoot.empty() && !IsFolder(ImportRoot))
    services_.dialogs.Message(
        "The folder to import into, " + ImportRoot + ", is not there yet: Start makes it.",
        MessageKind::kInformation, MessageButtons::kOk);
}

void TMainForm::UseSource(const std::string& source) {
  {
    // Another source lets the camera go (never in the middle of an import).
    const std::lock_guard lock(camera_->mutex);
    if (camera_->run && camera_->run->stage->Root() != source && !importRunner_->Running())
      camera_->run.reset();
  }
  SourceFolder = source;
  services_.setFormatDrive(SourceFolder);
  edtFrom->setText(Q(SourceFolder));
  fromTaken_ = edtFrom->text();
  FollowPreview(true);  // also where the field already showed the folder: it may be another card
}

bool TMainForm::HoldsSource(const std::string& volume) const {
  if (SourceFolder.empty() || volume.empty()) return false;
  if (volume == "/") return true;
  return SourceFolder == volume || SourceFolder.starts_with(volume + "/");
}

void TMainForm::OfferPresentCard() {
  if (!mediaDetect_) return;
  const std::vector<std::string> media = services_.presentMedia();
  // As an insertion would: the newest card becomes the source; without
  // one, a camera attached.
  if (!media.empty())
    UseSource(media.back());
  else if (cameraWatch_ && !cameraWatch_->Present().empty())
    CameraArrived(cameraWatch_->Present().back());
}

}  // namespace ff
