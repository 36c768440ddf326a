// A PostgreSQL 15 server of the tests' own: a cluster made by initdb in a
// temporary folder and run by pg_ctl, as an unprivileged user where the
// tests run as root (the server refuses root), listening on a unix socket
// in that folder only, no TCP port. One server serves a test program; each
// test takes a database of its own.
#pragma once

#include <string>

namespace ff::test {

class PostgresServer {
 public:
  // The program's server, started when first asked for (a few seconds);
  // stopped and removed when the program ends.
  static PostgresServer& Shared();

  // Whether it runs; Why() tells why not (PostgreSQL not installed, ...).
  bool Running() const { return running_; }
  const std::string& Why() const { return why_; }
  // A new empty database, and the connection string that reaches it.
  std::string NewDatabase();
  // Stops and starts the server again (a server that cannot be reached).
  bool Stop();
  bool Start();
  // The folder holding the socket.
  const std::string& SocketFolder() const { return folder_; }

  ~PostgresServer();

 private:
  PostgresServer();
  bool Run(const std::string& command);
  std::string folder_;
  std::string bin_;
  std::string as_;  // "runuser -u nobody -- " as root
  std::string why_;
  bool running_ = false;
  int databases_ = 0;
};

// Runs sql on the database at where, as its administrator (or another
// workstation) would; a failure fails the test.
void Sql(const std::string& where, const std::string& sql);

}  // namespace ff::test
