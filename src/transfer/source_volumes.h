// The volumes the sources lie on, as they were when a run began: when a
// source cannot be read, the run asks whether its card is still there, or
// was pulled.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "transfer/disk.h"
#include "transfer/transfer.h"

namespace ff {

class SourceVolumes {
 public:
  // Every call goes through disk, which must outlive the object.
  explicit SourceVolumes(Disk& disk) : disk_(disk) {}

  // Notes the folder of every job's source: the device it resolves to and
  // the mount point that holds it. Called once, before the run.
  void Note(const std::vector<TransferJob>& jobs);
  // Whether error, met reading a source, may say that its volume went away.
  static bool MayBeGone(int error);
  // Whether the volume of source is gone: its folder no longer resolves to
  // the device it had when the run began. Once gone, gone. Safe on two
  // threads at once.
  bool Gone(const std::string& source);
  // "the card /media/u/CARD was removed": the mount point that held the
  // source, or its folder where that is the system's root.
  std::string GoneText(const std::string& source) const;

 private:
  struct Volume {
    dev_t dev = 0;
    std::string name;  // the mount point, or the folder
  };
  Disk& disk_;
  std::unordered_map<std::string, Volume> folders_;  // read-only once noted
  std::mutex mutex_;
  std::unordered_set<std::string> gone_;  // folders found gone
};

}  // namespace ff
