// What one import achieved, counted once in the engine so that every front
// end tells the same outcome in the same words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import/import_list.h"
#include "platform/text.h"
#include "transfer/transfer.h"

namespace ff {

// Every entry is counted once, in exactly one of copied, alreadyThere,
// failed and notDone; renamed and sourcesKept tell more about some of them.
struct ImportSummary {
  std::size_t files = 0;         // entries of the list
  std::size_t copied = 0;        // arrived as new files, verified (moved, for a move)
  std::size_t alreadyThere = 0;  // identical files were there already
  std::size_t failed = 0;        // did not arrive, or arrived unverified or not durable
  std::size_t notDone = 0;       // left as they were because the user cancelled
  std::size_t renamed = 0;       // of copied: given a free name beside a taken one
  std::size_t sourcesKept = 0;   // of copied and alreadyThere: a move's source that stayed
  std::size_t thereRemoved = 0;  // of alreadyThere: a move's source removed from the card
  // Of alreadyThere: the same content as another file of the import, which
  // was copied once for both.
  std::size_t duplicates = 0;
  // Left out of the list, not read: the history knows them (not in files).
  std::size_t importedBefore = 0;
  // Files another workstation sharing the history was copying: left to it.
  std::size_t elsewhere = 0;
  std::string elsewhereBy;  // the workstation (the first one, where several)
  // Of importedBefore, a move's: their noted copies stand in the archive
  // with the same content, so they were removed from the card.
  std::size_t beforeRemoved = 0;
  // Why the transfer stopped before its last file, with what arrived and
  // what did not ("The card /media/u/CARD was removed during the import:
  // 72 files copied and checked, 72 not"); empty when it did not.
  std::string stopped;
  std::uint64_t bytes = 0;  // of the files copied
  // How many backup folders every file also went to.
  std::size_t backups = 0;
  // Files imported before whose backups were filled in, and those whose
  // backups could not be (not in files).
  std::size_t filled = 0;
  std::size_t fillsFailed = 0;
  bool cancelled = false;
  // What the scan left on the card unmatched (LeftOnCard::Text); empty when
  // nothing.
  std::string leftOnCard;

  // Every file arrived and verified, the already-there ones included.
  // Every file arrived and verified, the already-there ones included, and
  // every backup to fill in was.
  bool AllArrived() const {
    return failed == 0 && fillsFailed == 0 && copied + alreadyThere == files;
  }
};

// Counts a transfer's outcome of the first end entries of list (all of them
// by default); move tells whether their sources were to go.
ImportSummary Summarize(const ImportList& list, const TransferResult& transfer, bool move = false,
                        std::size_t end = SIZE_MAX);

// One line, the same on every front end, for example "Copied 10 of 12
// files (24.5 MB), 1 already there, 1 failed, 1 renamed to a free name, 11
// verified"; a move says of the files already there that their sources were
// removed ("3 already there and removed from the card"), a move whose
// sources stayed adds ", 3 sources could not be removed", a cancel
// ", cancelled: 4 not copied", and files the pattern did not match follow
// after "; " ("2 files left on the card, not in Files to search for: *.MP4").
std::string SummaryText(const ImportSummary& summary, bool move);

// What went wrong with one file, or nothing to tell.
struct ImportProblem {
  enum class Kind { kFailed, kSourceKept, kCancelled };
  Kind kind = Kind::kFailed;
  std::string text;  // "source: what happened"
};

// The files among the first end entries that failed, whose source stayed
// or that a cancel left as they were, in list order. The files a stopped
// transfer did not start are not told one by one: summary.stopped tells
// of them.
std::vector<ImportProblem> Problems(const ImportList& list, const TransferResult& transfer,
                                    std::size_t end = SIZE_MAX);
// Their texts alone.
std::vector<std::string> ProblemLines(const ImportList& list, const TransferResult& transfer,
                                      std::size_t end = SIZE_MAX);

}  // namespace ff
