// Carrying an import out: the list built, every file copied or moved to its
// own target in one operation, the creation times restored on the new files
// and logged, and the source card offered for formatting.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "import/import_list.h"
#include "import/import_summary.h"
#include "log/log_handler.h"
#include "platform/clock.h"
#include "platform/environment.h"

namespace ff {

// How far one transfer has come.
struct TransferProgress {
  std::size_t filesDone = 0;
  std::size_t filesTotal = 0;
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesTotal = 0;
  std::string_view current;  // the source being worked on
};
// Sees the progress; answers false to cancel the rest of the transfer.
using TransferProgressFn = std::function<bool(const TransferProgress&)>;

// Copies or moves files, one operation for a whole list.
class FileTransfer {
 public:
  virtual ~FileTransfer() = default;
  // Every entry's source to its own target; missing folders are created and
  // a taken name is never overwritten. Throws ff::Error for a request it
  // refuses before touching any file (an empty list among them).
  virtual TransferResult Transfer(const ImportList& list, bool move, const std::string& root,
                                  const TransferProgressFn& progress) = 0;
  // As Transfer; with secondRead every source that is copied is read a
  // second time from its disk and must match its copy (a move does so
  // always), as before a format. The default ignores secondRead.
  virtual TransferResult Transfer(const ImportList& list, bool move, bool secondRead,
                                  const std::string& root, const TransferProgressFn& progress) {
    (void)secondRead;
    return Transfer(list, move, root, progress);
  }
};

// The drives a source can lie on, and their formatting.
class SourceDrives {
 public:
  virtual ~SourceDrives() = default;
  // The drive (mount point) holding path.
  virtual std::string DriveOf(const std::string& path) = 0;
  // "Removable", "Fixed", … for a drive.
  virtual std::string DriveTypeName(const std::string& drive) = 0;
  // Formats drive after the user agreed; answers true only for a completed
  // format. May throw ff::Error.
  virtual bool Format(const std::string& drive) = 0;
};

// The two questions the run may ask the user.
class ImportPrompts {
 public:
  virtual ~ImportPrompts() = default;
  virtual bool Confirm(const std::string& text) = 0;  // Yes: true, No: false
  virtual void Inform(const std::string& text) = 0;
};

struct ImportRunOptions {
  ImportRequest request;
  bool move = false;
  bool format = false;          // offer to format the source's drive afterwards
  TransferProgressFn progress;  // may be empty
};

struct ImportRunReport {
  ImportList list;                    // the final list, targets as planned
  TransferResult transfer;            // what the file operation achieved
  ImportSummary summary;              // the outcome, counted
  std::vector<std::string> problems;  // folders and files the scan skipped
  // Why the log could not be written once the files were transferred (the
  // run went on: the outcome is still told); empty when it could.
  std::string logError;
  bool formatted = false;

  // Every file arrived and verified, and the scan read every folder.
  bool Complete() const { return summary.AllArrived() && problems.empty(); }
  // Everything asked was done: complete, every moved source removed, and
  // the log written.
  bool Succeeded() const { return Complete() && summary.sourcesKept == 0 && logError.empty(); }
};

// Runs one import. Throws ff::Error, before any file is touched, for an
// empty source folder or root, a bad wildcard or template, an empty list
// (naming what the scan skipped, if anything) and a log that cannot be
// written. A log record that fails once files were transferred is kept in
// logError: the times are still restored, the report still counts the
// outcome, and no format is offered. With UseErrorLog every file that
// failed, whose source stayed or that a cancel left gets a record naming it
// and the reason. The format is offered only when every file arrived and
// verified and the card holds no file that the import did not bring over;
// otherwise the user is told what would be lost.
ImportRunReport RunImport(const ImportRunOptions& options, FileTransfer& transfer,
                          SourceDrives& drives, ImportPrompts& prompts, const Environment& env,
                          const Clock& clock, TLogHandler& log);

// The two halves of RunImport, for a front end that shows something between
// them: the list built, transferred and its times restored; then, when
// options.format is set, the format offer.
ImportRunReport CarryOutImport(const ImportRunOptions& options, FileTransfer& transfer,
                               const Environment& env, const Clock& clock, TLogHandler& log);
void OfferFormat(const ImportRunOptions& options, ImportRunReport& report, SourceDrives& drives,
                 ImportPrompts& prompts);

}  // namespace ff
