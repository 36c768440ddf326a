// Carrying an import out: the list built, every file copied or moved to its
// own target in one operation, the creation times restored on the new files
// and logged, and the source card offered for formatting.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "import/card_plan.h"
#include "import/import_list.h"
#include "import/import_settings.h"
#include "import/import_summary.h"
#include "import/left_on_card.h"
#include "log/log_handler.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "transfer/disk.h"
#include "transfer/transfer.h"

namespace ff {

// Sees the progress; answers false to cancel the rest of the transfer.
using TransferProgressFn = std::function<bool(const TransferProgress&)>;

// The drives a source can lie on, and their formatting.
class SourceDrives {
 public:
  virtual ~SourceDrives() = default;
  // The drive (mount point) holding path.
  virtual std::string DriveOf(const std::string& path) = 0;
  // "Removable", "Fixed", … for a drive.
  virtual std::string DriveTypeName(const std::string& drive) = 0;
  // The volume a format of drive would erase, named for the user
  // ("/dev/sdb1, exfat, \"CARD\""); empty when the drive cannot be
  // formatted, and then why says why. Asks nothing. May throw ff::Error.
  virtual std::string FormatVolumeOf(const std::string& drive, std::string& why) = 0;
  // Formats drive after the user agreed; answers true only for a completed
  // format, otherwise why says why. May throw ff::Error.
  virtual bool Format(const std::string& drive, std::string& why) = 0;
  // Unmounts the card holding source and powers it off or ejects it where
  // its drive can, unless its drive holds one of targets; answers whether
  // it may be removed, and message tells what happened or why not.
  virtual bool Eject(const std::string& source, const std::vector<std::string>& targets,
                     std::string& message) {
    (void)source;
    (void)targets;
    message = "The card is not ejected: ejecting is not available here";
    return false;
  }
};

// The two questions the run may ask the user.
class ImportPrompts {
 public:
  virtual ~ImportPrompts() = default;
  virtual bool Confirm(const std::string& text) = 0;  // Yes: true, No: false
  virtual void Inform(const std::string& text) = 0;
};

// What was imported before: the import history, for one run from one card.
class PastImports {
 public:
  virtual ~PastImports() = default;
  // Whether entry's source was imported from this card before (asked for
  // every file the scan found, before anything is read, by a few threads
  // at once). Never throws.
  virtual bool ImportedBefore(const ImportEntry& entry) = 0;
  // A file that arrived: its entry, where its content now stands, and the
  // hash of that content (hex) where the copy computed one.
  struct Arrived {
    ImportEntry entry;
    std::string target;
    std::string hash;
    // The source was read a second time from its disk and matched the copy.
    bool checkedTwice = false;
    // The backup folders that hold a verified copy too.
    std::vector<std::string> backups = {};
  };
  // Notes the files that arrived, all in one go once the transfer is over.
  // Answers why it could not, or the empty text. Never throws.
  virtual std::string Record(const std::vector<Arrived>& arrived) = 0;
  // Where entry's source went when it was imported from this card before,
  // and the hash (hex) of what arrived there; an empty target when the
  // history knows nothing of it. Safe on several threads at once; never
  // throws.
  struct Copy {
    std::string target;
    std::string hash;
    std::vector<std::string> backups = {};  // the backup folders that hold it too
    // In a history workstations share: the other workstation that imported
    // it; empty where this one did.
    std::string workstation = {};
  };
  virtual Copy RecordedCopy(const ImportEntry& entry) {
    (void)entry;
    return {};
  }
  // Claims, for this run, the files it is about to copy, so that no other
  // workstation sharing the history copies them meanwhile. claims answers
  // for each entry: who has it instead (empty where this run has it), or
  // that it was imported meanwhile. Where no claim can be made the answer
  // says why, and nothing may be copied. A history of one user's own has
  // every file claimed at once.
  struct Claim {
    std::string heldBy;  // the workstation copying it now
    bool done = false;   // imported meanwhile
  };
  // A history still being reached when the run began (a server's) is
  // waited for: false, problem saying why, where there is none after all;
  // then it knows nothing and notes nothing, and nothing may be copied.
  // problem may tell something with true too.
  virtual bool Ready(std::string& problem) {
    problem.clear();
    return true;
  }
  virtual Status ClaimFiles(const std::vector<const ImportEntry*>& entries,
                            std::vector<Claim>& claims) {
    claims.assign(entries.size(), {});
    return {};
  }
};

// News from a history workstations share: the cards whose imports another
// workstation (or this one) noted.
class HistoryNews {
 public:
  virtual ~HistoryNews() = default;
  // A descriptor that turns readable when news may have come.
  virtual int Socket() const = 0;
  // The ids of the cards whose imports were noted since last asked; none
  // where nothing came.
  virtual std::vector<std::string> Cards() = 0;
};

struct ImportRunOptions {
  ImportSettings settings;
  TransferProgressFn progress;  // may be empty
  // The history of earlier imports; none when null. Files it knows are not
  // imported again unless settings.again is set or they are chosen; every
  // file that arrives is noted.
  PastImports* history = nullptr;
  // Which files are imported; every file the history does not know when
  // null. Only the files taken are numbered.
  const ChosenFiles* chosen = nullptr;
  // The disk the transfer goes through; the system's own when null.
  Disk* disk = nullptr;
};

// Whether the sources an import copies are read a second time from the
// card and compared with their copies: before a format, when asked, and
// always for a move that copies (the transfer does so by itself).
bool ReadsCardTwice(const ImportSettings& settings);
// The transfer's options for an import of settings, every one decided here.
TransferOptions TransferOptionsFor(const ImportSettings& settings, Disk* disk);

struct ImportRunReport {
  ImportList list;          // the final list, targets as planned
  TransferResult transfer;  // what the transfer achieved, one item per entry
  // Entries from here on are not imported but cleared from the card: files
  // imported before, moved onto the copies the history noted (a move only).
  std::size_t firstBefore = SIZE_MAX;
  // Entries from here to firstBefore are not imported but their backups
  // filled in: files imported before whose noted copy a backup folder lacks,
  // each read from that copy (or the card) and written below the backups.
  std::size_t firstFill = SIZE_MAX;
  ImportSummary summary;              // the outcome, counted
  std::vector<std::string> problems;  // folders and files the scan skipped
  // Files of the card no wildcard matched.
  LeftOnCard left;
  // How many files were left out because they were imported before, and
  // because they were not chosen.
  std::size_t importedBefore = 0;
  std::size_t notChosen = 0;
  // Paths chosen by exactly (ChosenFiles::exactly) that are no file the
  // scan found and named.
  std::vector<std::string> notFound;
  // Paths chosen by exactly that are sidecars of a picture not chosen: a
  // sidecar goes with its picture only, and stays with it.
  std::vector<std::string> sidecarsAlone;
  // Why the history could not note this run; empty when it could.
  std::string historyError;
  // Why the log could not be written once the files were transferred (the
  // run went on: the outcome is still told); empty when it could.
  std::string logError;
  bool formatted = false;
  // The card was ejected after the import, and what the user was told of it.
  bool ejected = false;
  std::string ejectText;

  // Every file arrived and verified, the scan read every folder, and every
  // chosen file was found.
  bool Complete() const {
    return summary.AllArrived() && problems.empty() && notFound.empty() && sidecarsAlone.empty();
  }
  // Everything asked was done: complete, every moved source removed, and
  // the log written.
  bool Succeeded() const { return Complete() && summary.sourcesKept == 0 && logError.empty(); }
};

// An import that found nothing to import: its report tells what the scan
// passed by.
class NothingToImport : public Error {
 public:
  NothingToImport(const std::string& message, ImportRunReport report)
      : Error(message), report_(std::move(report)) {}
  const ImportRunReport& Report() const { return report_; }

 private:
  ImportRunReport report_;
};

// Runs one import. Throws ff::Error, before any file is touched, for an
// empty source folder or root, a source folder that is no longer there, a
// bad wildcard or template and a log that cannot be written; an empty list
// throws NothingToImport, naming what the scan skipped or passed by. A log
// record that fails once files were transferred is kept in logError: the
// times are still restored, the report still counts the outcome, and no
// format is offered. With UseErrorLog every file that failed, whose source
// stayed or that a cancel left gets a record naming it and the reason; the
// files no wildcard matched are always recorded. The format is offered only
// when every file arrived and verified, the card holds no file that the
// import did not bring over and the disk service can format it; otherwise
// the user is told once why not. Then, when asked, the card is ejected.
ImportRunReport RunImport(const ImportRunOptions& options, SourceDrives& drives,
                          ImportPrompts& prompts, const Environment& env, const Clock& clock,
                          TLogHandler& log);

// The two halves of RunImport, for a front end that shows something between
// them: the list built, transferred and its times restored; then, when
// options.settings.format is set, the format offer.
ImportRunReport CarryOutImport(const ImportRunOptions& options, const Environment& env,
                               const Clock& clock, TLogHandler& log);
// CarryOutImport in two steps, for a front end that shows the plan first:
// the plan as the import makes it (the source checked, the list logged;
// named as PlanCard's), then exactly that plan carried out: its chosen
// files in its order to the targets it names (a free name where another
// file took one meanwhile); one content that came twice is copied once.
CardPlan PlanImport(const ImportRunOptions& options, const Environment& env, const Clock& clock,
                    TLogHandler& log, bool named = true);
ImportRunReport CarryOutPlan(CardPlan plan, const ImportRunOptions& options, const Environment& env,
                             TLogHandler& log);
void OfferFormat(const ImportRunOptions& options, ImportRunReport& report, SourceDrives& drives,
                 ImportPrompts& prompts);
// With options.settings.eject, once every file arrived (and after the
// format): unmounts the card and powers it off or ejects it through drives,
// unless a folder the import wrote to lies on it; the user is told what
// happened, or why it stays.
void EjectAfterImport(const ImportRunOptions& options, ImportRunReport& report,
                      SourceDrives& drives, ImportPrompts& prompts);

}  // namespace ff
