#include "transfer/outcome.h"

namespace ff {

std::string FailureText(const FileOutcome& outcome) {
  if (outcome.code == 0) return {};
  const std::string& reason = outcome.reason;
  if (outcome.cancelled) return "cancelled; left as it was";
  switch (outcome.side) {
    case FileOpSide::kSource:
      return "cannot read the source: " + reason;
    case FileOpSide::kTarget: {
      const size_t slash = outcome.planned.rfind('/');
      const std::string folder = slash == std::string::npos ? "."
                                 : slash == 0               ? "/"
                                                            : outcome.planned.substr(0, slash);
      return "cannot write to the target folder " + folder + ": " + reason;
    }
    case FileOpSide::kSourceRemoval:
      if (outcome.sourceKept && outcome.verified)
        return "arrived as " + outcome.target + ", but the source could not be removed: " + reason;
      if (outcome.sourceKept) return "the source stays: " + reason;
      return "cannot remove the source: " + reason;
    case FileOpSide::kNone:
      break;
  }
  return reason;
}

}  // namespace ff
