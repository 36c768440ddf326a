/*
 * Turns the component's settings into a FileOpRequest and carries it out. BuildRequest checks and
 * normalises the source list in one of two modes: mapping, where each source has its own target,
 * or plain, where every source goes into Destination. Execute builds jobs from the request,
 * expanding wildcards in plain mode, and deletes them itself or hands them to TransferFiles. It
 * then stores the first failure as the component's error state. Each Execute overwrites Results
 * and Aborted, and in mapping mode BuildRequest rewrites the component's own source lines.
 */
#include "shell/file_operation.h"

#include <glob.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <unordered_map>

#include "platform/error.h"
#include "platform/paths.h"
#include "shell/file_op_trash.h"
#include "transfer/transfer.h"

namespace ff {
namespace {

unsigned FunctionCode(TStFileOp op) {
  switch (op) {
    case TStFileOp::fopCopy:
      return kFoCopy;
    case TStFileOp::fopDelete:
      return kFoDelete;
    case TStFileOp::fopMove:
      return kFoMove;
    case TStFileOp::fopRename:
      return kFoRename;
  }
  // Only a value cast from outside the enumerators reaches this line, and it gets the copy code.
  return kFoCopy;
}

bool HasWildcard(std::string_view path) { return path.find_first_of("*?") != path.npos; }

std::string_view WithoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

bool SourceExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// The paths a plain-mode wildcard source matches, sorted; with filesOnly no
// folders. The source itself when it matches nothing, so that it is reported.
std::vector<std::string> Expand(const std::string& source, bool filesOnly) {
  // A plain path is returned even when it does not exist; its failure shows later as an outcome.
  if (!HasWildcard(source)) return {source};
  std::vector<std::string> paths;
  glob_t found{};
  // GLOB_MARK ends every matched folder with "/", which is how the loop tells folders from files.
  // A glob that finds nothing or fails leaves paths empty.
  if (glob(source.c_str(), GLOB_MARK, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      std::string path = found.gl_pathv[i];
      const bool folder = !path.empty() && path.back() == '/';
      if (folder && filesOnly) continue;
      if (folder) path = std::string(WithoutTrailingSlashes(path));
      paths.push_back(std::move(path));
    }
  }
  globfree(&found);
  if (paths.empty()) paths.push_back(source);
  return paths;
}

int RemovePath(const std::string& path) {
  if (unlink(path.c_str()) == 0) return 0;
  // Only EISDIR leads to removing a whole tree; any other unlink error is the job's failure.
  if (errno != EISDIR) return errno;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return ec.value();
}

// Removes every job's source, to the trash when toTrash is set.
std::vector<FileOutcome> Delete(const std::vector<TransferJob>& jobs, bool toTrash,
                                FileOperationProgress* progress, bool& cancelled) {
  std::vector<FileOutcome> outcomes(jobs.size());
  TransferProgress status;
  status.filesTotal = jobs.size();
  cancelled = false;
  for (size_t i = 0; i < jobs.size(); ++i) {
    FileOutcome& outcome = outcomes[i];
    outcome.source = jobs[i].source;
    status.current = outcome.source;
    // A false answer from Report is a cancel. Once cancelled is set, the check short-circuits and
    // every remaining job is marked cancelled without another report.
    if (cancelled || (progress && !progress->Report(status))) {
      cancelled = true;
      outcome.fault = TransferFault::kCancelled;
      outcome.code = kErrorCancelled;
      outcome.reason = ErrnoText(ECANCELED);
      outcome.cancelled = true;
    } else if (const int error = toTrash ? MoveToTrash(outcome.source, outcome.target)
                                         : RemovePath(outcome.source)) {
      outcome.fault = TransferFault::kSystem;
      outcome.code = error;
      outcome.reason = ErrnoText(error);
      // With the trash, EXDEV gets a reason that names the missing trash.
      if (error == EXDEV && toTrash)
        outcome.reason = "No trash on this volume (" + outcome.reason + ")";
      outcome.side = FileOpSide::kSourceRemoval;
    } else {
      outcome.sourceRemoved = true;
    }
    // Runs for successes too, so every outcome carries FailureText's result.
    outcome.error = FailureText(outcome);
    ++status.filesDone;
  }
  status.current = {};
  // The final report has an empty current file and filesDone equal to the job count; its answer is
  // ignored.
  if (progress) progress->Report(status);
  return outcomes;
}

}  // namespace

// For example, {"a","b"} gives "a\0b\0\0" (5 characters); an empty list gives a single "\0".
std::string PathListBuffer(const std::vector<std::string>& paths) {
  std::string buffer;
  for (const std::string& path : paths) {
    buffer += path;
    buffer += '\0';
  }
  buffer += '\0';
  return buffer;
}

void TStCustomFileOperation::SetDestination(std::string_view value) {
  destination_ = std::string(WithoutTrailingSlashes(value));
}

FileOpRequest TStCustomFileOperation::BuildRequest() {
  FileOpRequest request;
  request.function = FunctionCode(operation_);
  request.flags = options_.Flags();
  // Pairs are used as given. Unlike "=" lines, a source named twice is not merged to its first
  // target.
  if (!pairs_.empty()) {
    if (request.function == kFoDelete)
      throw ESsFileOpError("Cannot use file mappings in a delete operation");
    request.mapped = true;
    for (const auto& [source, target] : pairs_) {
      request.sources.push_back(source);
      request.targets.push_back(target);
    }
    // One mapping alone is sent without kFofMultiDestFiles, though its target is still a full
    // path.
    if (request.sources.size() > 1) request.flags |= kFofMultiDestFiles;
    return request;
  }
  if (sourceFiles_.empty()) throw ESsFileOpError("No source files specified");

  // One "=" on any line switches the whole list to mapping mode.
  request.mapped = std::any_of(sourceFiles_.begin(), sourceFiles_.end(), [](const auto& line) {
    return line.find('=') != std::string::npos;
  });

  if (request.mapped) {
    if (request.function == kFoDelete)
      throw ESsFileOpError("Cannot use file mappings in a delete operation");
    // A line without a target of its own goes to Destination, which must
    // then name a folder; an empty one would send it to the root folder.
    const bool needsDestination = std::any_of(
        sourceFiles_.begin(), sourceFiles_.end(),
        [](const auto& line) { return !line.empty() && line.find('=') == std::string::npos; });
    if (needsDestination && destination_.empty())
      throw ESsFileOpError("No destination files specified");

    // A source named twice goes to the target of its first line. Paths are
    // compared exactly: on this system a.jpg and A.JPG are two files.
    std::unordered_map<std::string, std::string> firstTarget;
    // Works on the lines by reference and appends "=target" to those without one. A second
    // BuildRequest therefore sees them as mapped.
    for (std::string& line : sourceFiles_) {
      if (line.empty()) continue;
      if (line.find('=') == std::string::npos) {
        // The target is Destination joined with the file name part of the line.
        const std::string target = JoinPath(destination_, FileNamePart(line));
        line.append(1, '=').append(target);
      }
      // The first "=" splits the line, so a source cannot hold "=" while a target may.
      const size_t equals = line.find('=');
      std::string source = line.substr(0, equals);
      const std::string& target =
          firstTarget.try_emplace(source, line.substr(equals + 1)).first->second;
      request.targets.push_back(target);
      request.sources.push_back(std::move(source));
    }
    if (request.sources.size() > 1) request.flags |= kFofMultiDestFiles;
    return request;
  }

  for (const std::string& line : sourceFiles_)
    if (!line.empty()) request.sources.push_back(line);
  if (request.sources.empty()) throw ESsFileOpError("No source files specified");
  // Wildcard sources are not looked up here; a pattern that matches nothing is reported by
  // Expand's fallback.
  if (confirmFiles_) {
    for (const std::string& source : request.sources)
      if (!HasWildcard(source) && !SourceExists(source))
        throw ESsFileOpError("Source file error, file not found");
  }
  // A delete takes no target, so Destination may be empty for it.
  if (request.function != kFoDelete) {
    if (destination_.empty()) throw ESsFileOpError("No destination files specified");
    request.targets.push_back(destination_);
  }
  return request;
}

bool TStCustomFileOperation::Execute() {
  // A refused request throws here, before any job exists and with the error state unchanged.
  const FileOpRequest request = BuildRequest();

  std::vector<TransferJob> jobs;
  if (request.mapped) {
    for (size_t i = 0; i < request.sources.size(); ++i)
      jobs.push_back({request.sources[i], request.targets[i]});
  } else {
    const bool filesOnly = options_.Contains(TStFileOpOption::foFilesOnly);
    for (const std::string& line : request.sources)
      for (std::string& source : Expand(line, filesOnly)) jobs.push_back({std::move(source), {}});
    if (operation_ != TStFileOp::fopDelete) {
      // A single source renamed takes Destination as its new path; all
      // others go into the Destination folder under their own names.
      const bool newName = operation_ == TStFileOp::fopRename && jobs.size() == 1;
      for (TransferJob& job : jobs)
        job.target = newName
                         ? destination_
                         : JoinPath(destination_, FileNamePart(WithoutTrailingSlashes(job.source)));
    }
  }

  if (operation_ == TStFileOp::fopDelete) {
    // foAllowUndo selects the trash; Delete writes the cancel state straight into aborted_.
    results_ = Delete(jobs, options_.Contains(TStFileOpOption::foAllowUndo), progress_, aborted_);
  } else {
    TransferOptions transfer;
    // A rename is also a move, limited by renameOnly.
    transfer.move = operation_ != TStFileOp::fopCopy;
    transfer.renameOnly = operation_ == TStFileOp::fopRename;
    transfer.renameOnCollision = options_.Contains(TStFileOpOption::foRenameCollision);
    transfer.skipIdentical = skipIdentical_;
    transfer.disk = io_;
    transfer.secondRead = secondRead_;
    transfer.lockFolder = lockFolder_;
    TransferResult result = TransferFiles(jobs, transfer, progress_);
    results_ = std::move(result.items);
    aborted_ = result.cancelled;
    // Gives cancelled transfers the same code that Delete gives.
    for (FileOutcome& outcome : results_)
      if (outcome.cancelled) outcome.code = kErrorCancelled;
  }

  int code = 0;
  std::string text;
  // A cancel outranks any failure before it.
  if (aborted_) {
    code = kErrorCancelled;
    text = ErrnoText(ECANCELED);
  } else {
    for (const FileOutcome& result : results_) {
      if (result.code == 0) continue;
      code = result.code;
      text = result.reason;
      break;
    }
  }
  // Also called on success, so the error of an earlier Execute is cleared; NotifyError only calls
  // OnError for a non-zero code.
  SetError(code, std::move(text));
  NotifyError();
  return code == 0;
}

}  // namespace ff
