/*
 * Implements the single-instance doorbell over a Unix stream socket. The constructor binds and
 * listens without blocking, Answer drains the pending connections, and RingDoorbell connects once.
 * The connection itself is the whole message: no bytes are exchanged. Both ends build the socket
 * address through Address.
 */
#include "app/instance_doorbell.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ff {
namespace {

bool Address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // A path that would not fit with a terminating NUL is refused; sun_path was zeroed above, so the
  // copy stays terminated.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

std::string DoorbellPath(const std::string& lockPath) {
  return lockPath.empty() ? std::string() : lockPath + ".bell";
}

InstanceDoorbell::InstanceDoorbell(const std::string& path) : path_(path) {
  sockaddr_un address;
  if (!Address(path, address)) return;
  ff::Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return;
  ::unlink(path.c_str());
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.get(), 4) != 0)
    return;
  socket_ = std::move(socket);
}

InstanceDoorbell::~InstanceDoorbell() {
  if (socket_.get() >= 0) ::unlink(path_.c_str());
}

bool InstanceDoorbell::Answer() {
  bool rang = false;
  for (;;) {
    const int caller = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (caller < 0) {
      if (errno == EINTR) continue;
      // On the non-blocking socket, accept fails once the queue is empty, and that ends the loop.
      // When the constructor never opened a socket, accept fails at once and the answer is false.
      return rang;
    }
    ::close(caller);
    rang = true;
  }
}

bool RingDoorbell(const std::string& path) {
  sockaddr_un address;
  if (!Address(path, address)) return false;
  const ff::Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return false;
  int result;
  do {
    result = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace ff
