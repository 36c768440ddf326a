/*
 * Maps each TransferFault to an errno value and a message through a table indexed by the
 * enumeration, and turns a file's outcome into the line that describes its failure. FaultCode and
 * FaultText read the table; FailureText picks a wording from the outcome's fault, side and stored
 * reason.
 */
#include "transfer/outcome.h"

#include <cerrno>

#include "platform/error.h"

namespace ff {
namespace {

struct FaultEntry {
  int code;
  const char* text;  // "%" stands for the detail
};

// One line per fault, in the order of the enumeration.
constexpr FaultEntry kFaults[] = {
    {0, ""},          // kNone
    {0, ""},          // kSystem: the system's text
    {ECANCELED, ""},  // kCancelled: the system's text
    {EBUSY, "the source changed while it was copied"},
    {EIO, "the copy read back from the disk differs from the source; it was removed"},
    {EIO,
     "the source read a second time from its disk differs from its copy; the copy was removed"},
    {ELOOP, "it is a symbolic link; only the file itself is imported"},
    {EBUSY, "its copy in the archive changed after it was checked"},
    {EINVAL, "the target file system refuses the name '%'"},
    {ENOSPC, "not started: the archive is full"},
    {ENODEV, "not started: the card was removed"},
    {ECANCELED, "not kept: % of the same shot could not be copied"},
};
// A fault added without a line in the table, up to kShotSplit, fails the build here.
static_assert(std::size(kFaults) == static_cast<size_t>(TransferFault::kShotSplit) + 1);

}  // namespace

// The fault indexes the table directly, so it must be one of the enumerations the table covers.
int FaultCode(TransferFault fault) { return kFaults[static_cast<size_t>(fault)].code; }

std::string FaultText(TransferFault fault, int code, std::string_view detail) {
  // kSystem and kCancelled have empty texts in the table and take the system's wording of the code
  // instead.
  if (fault == TransferFault::kSystem) return ErrnoText(code);
  if (fault == TransferFault::kCancelled) return ErrnoText(ECANCELED);
  std::string text = kFaults[static_cast<size_t>(fault)].text;
  // Only the first "%" is replaced: the detail "a:b" gives "the target file system refuses the
  // name 'a:b'".
  if (const size_t mark = text.find('%'); mark != std::string::npos) text.replace(mark, 1, detail);
  return text;
}

std::string FailureText(const FileOutcome& outcome) {
  if (outcome.fault == TransferFault::kNone) return {};
  const std::string& reason = outcome.reason;
  // A cancel is checked before the side, since its outcome carries no side.
  if (outcome.fault == TransferFault::kCancelled) return "cancelled; left as it was";
  switch (outcome.side) {
    case FileOpSide::kSource:
      return "cannot read the source: " + reason;
    case FileOpSide::kTarget: {
      // The archive's copy stands: a backup failed.
      if (outcome.InArchive())
        for (const CopyOutcome& copy : outcome.copies)
          if (copy.fault != TransferFault::kNone)
            return "arrived as " + outcome.target + ", but its backup " + copy.planned +
                   " failed: " + copy.reason;
      // "/a/b/x.jpg" gives "/a/b", "/x.jpg" gives "/", and "x.jpg" gives ".".
      const size_t slash = outcome.planned.rfind('/');
      const std::string folder = slash == std::string::npos ? "."
                                 : slash == 0               ? "/"
                                                            : outcome.planned.substr(0, slash);
      return "cannot write to the target folder " + folder + ": " + reason;
    }
    case FileOpSide::kSourceRemoval:
      // A verified copy whose source stayed arrived; only the removal failed.
      if (outcome.sourceKept && outcome.verified)
        return "arrived as " + outcome.target + ", but the source could not be removed: " + reason;
      if (outcome.sourceKept) return "the source stays: " + reason;
      return "cannot remove the source: " + reason;
    case FileOpSide::kNone:
      break;
  }
  // An outcome with no side is told by its reason alone.
  return reason;
}

}  // namespace ff
