// How a second start reaches the running instance: the first listens on a
// socket beside its instance lock, a second start rings it, and the first
// brings its window to the front. Only the user can reach the socket: it
// lies in the user's private runtime folder.
#pragma once

#include <string>

#include "platform/fd.h"

namespace ff {

class InstanceDoorbell {
 public:
  // Listens at path (replacing what a dead instance left there). Called
  // only by the instance that holds the lock.
  explicit InstanceDoorbell(const std::string& path);
  ~InstanceDoorbell();
  InstanceDoorbell(const InstanceDoorbell&) = delete;
  InstanceDoorbell& operator=(const InstanceDoorbell&) = delete;

  // Readable when a second start rang (-1 when not listening); watch it
  // with the event loop.
  int Socket() const { return socket_.get(); }
  // Takes every ring waiting; true when there was one. Never blocks.
  bool Answer();

 private:
  std::string path_;
  ff::Fd socket_;
};

// Rings the doorbell at path; true when a listening instance took it.
bool RingDoorbell(const std::string& path);

// The doorbell beside the instance lock at lockPath; empty for an empty path.
std::string DoorbellPath(const std::string& lockPath);

}  // namespace ff
