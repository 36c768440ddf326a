// A file's failure on its way through the transfer, before its outcome
// tells it.
#pragma once

#include <cerrno>
#include <string>
#include <utility>

#include "platform/status.h"
#include "transfer/outcome.h"

namespace ff {

struct Failure {
  TransferFault fault = TransferFault::kNone;
  int code = 0;  // the errno value of kSystem; 0 takes FaultCode's
  FileOpSide side = FileOpSide::kNone;
  std::string detail;  // see FaultText

  Failure() = default;
  Failure(TransferFault f, FileOpSide s, int c = 0, std::string d = {})
      : fault(f), code(c), side(s), detail(std::move(d)) {}
  // A failed system call on side; none for a success.
  static Failure Of(const Status& status, FileOpSide side) {
    return status.ok() ? Failure() : Failure(TransferFault::kSystem, side, status.error());
  }
  explicit operator bool() const { return fault != TransferFault::kNone; }
  // The target's file system is full (or the user's quota on it used up).
  bool ArchiveFull() const {
    return fault == TransferFault::kSystem && side == FileOpSide::kTarget &&
           (code == ENOSPC || code == EDQUOT);
  }

  // Tells the failure in outcome: fault, code, reason and side (none for a
  // cancel, which happened on no side).
  void Tell(FileOutcome& outcome) const {
    outcome.fault = fault;
    outcome.code = code != 0 ? code : FaultCode(fault);
    outcome.reason = FaultText(fault, outcome.code, detail);
    outcome.side = fault == TransferFault::kCancelled ? FileOpSide::kNone : side;
    if (fault == TransferFault::kCancelled) outcome.cancelled = true;
  }
  // Tells the failure in the outcome of one of a file's copies; it did not
  // arrive.
  void Tell(CopyOutcome& copy) const {
    copy.fault = fault;
    copy.code = code != 0 ? code : FaultCode(fault);
    copy.reason = FaultText(fault, copy.code, detail);
    copy.target.clear();
    copy.alreadyThere = false;
  }
};

}  // namespace ff
