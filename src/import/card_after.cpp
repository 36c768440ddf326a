// What becomes of the card once its files arrived: formatted, when the
// user asked and agreed, and ejected, when asked.
#include <algorithm>

#include "import/card_check.h"
#include "import/import_run.h"

namespace ff {
namespace {

// How many of the files a format would destroy the user is shown by name.
constexpr std::size_t kNamedLostFiles = 5;

std::string LostFilesText(const std::string& drive, const LeftBehind& lost) {
  std::string text = "Drive " + drive + " is not formatted: " + std::to_string(lost.count) +
                     (lost.count == 1 ? " file on it was" : " files on it were") +
                     " not imported and would be lost:";
  for (const std::string& path : lost.first) text += "\n" + path;
  if (lost.count > lost.first.size())
    text += "\n… and " + std::to_string(lost.count - lost.first.size()) + " more";
  return text;
}

}  // namespace

void OfferFormat(const ImportRunOptions& options, ImportRunReport& report, SourceDrives& drives,
                 ImportPrompts& prompts) {
  // A log that failed leaves the run unrecorded: no format follows.
  if (!options.settings.format || !report.logError.empty()) return;
  const std::string& source = options.settings.sourceFolder;
  const std::string drive = drives.DriveOf(source);
  if (drive.empty() || drives.DriveTypeName(drive) != "Removable") {
    prompts.Inform("No format is offered: " + source +
                   " is not on a removable card, and only a card is formatted after an import");
    return;
  }
  // A format erases the whole card: only what arrived and verified may be
  // on it, and not a file more.
  std::vector<std::string> broughtOver;
  for (size_t i = 0; i < report.list.size(); ++i) {
    const FileOutcome& item = report.transfer.items[i];
    if (item.Arrived()) broughtOver.push_back(report.list[i].source);
  }
  const LeftBehind lost = FilesLeftBehind(drive, broughtOver, kNamedLostFiles);
  if (lost.count != 0) {
    prompts.Inform(LostFilesText(drive, lost));
    return;
  }
  if (!report.Complete()) {
    prompts.Inform("Not every file was imported, so drive " + drive + " is not formatted");
    return;
  }
  // Asked only where the disk service can format the card: a Yes is never
  // followed by "not available".
  std::string why;
  const std::string volume = drives.FormatVolumeOf(drive, why);
  if (volume.empty()) {
    prompts.Inform("Drive " + drive + " is not formatted. " + why);
    return;
  }
  if (!prompts.Confirm("Format drive " + drive + " (" + volume +
                       ")? Everything on it will be erased."))
    return;
  report.formatted = drives.Format(drive, why);
  if (!report.formatted)
    prompts.Inform(why.empty() ? "Formatting failed for some reason"
                               : "Formatting failed for some reason\n" + why);
}

void EjectAfterImport(const ImportRunOptions& options, ImportRunReport& report,
                      SourceDrives& drives, ImportPrompts& prompts) {
  const ImportSettings& settings = options.settings;
  if (!settings.eject) return;
  // A card is taken out only when nothing of it is still wanted.
  if (!report.Complete()) {
    prompts.Inform("The card is not ejected: not every file arrived");
    return;
  }
  // The folders written to: a card that holds one of them stays.
  std::vector<std::string> targets = {settings.importRoot};
  targets.insert(targets.end(), settings.backupTo.begin(), settings.backupTo.end());
  for (const TargetMap::Line& line : settings.multiTargetMap.Lines())
    if (!line.folder.empty()) targets.push_back(line.folder);
  std::string message;
  report.ejected = drives.Eject(settings.sourceFolder, targets, message);
  report.ejectText = message;
  prompts.Inform(message);
}

}  // namespace ff
