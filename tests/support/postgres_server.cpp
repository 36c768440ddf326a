/*
 * Runs a private PostgreSQL cluster for the test program. The constructor finds the newest
 * installed programs, makes a folder in /tmp kept to its owner, hands that folder to "nobody" when
 * running as root, runs initdb with trust login for user fotoferry, and then calls Start. Every
 * shell command goes through Run, which adds the runuser prefix and sends output to a log. why_
 * keeps the first step that failed, and running_ follows Start and Stop. NewDatabase creates a
 * uniquely named database through the "postgres" database, and Sql runs one statement against a
 * given connection string.
 */
#include "support/postgres_server.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

namespace ff::test {
namespace {

// The newest PostgreSQL's programs installed.
std::string Programs() {
  // Versions are tried newest first, and the first folder with an executable pg_ctl wins; an empty
  // result means none was found.
  for (const char* version : {"17", "16", "15"}) {
    const std::string bin = std::string("/usr/lib/postgresql/") + version + "/bin";
    if (access((bin + "/pg_ctl").c_str(), X_OK) == 0) return bin;
  }
  return {};
}

}  // namespace

PostgresServer& PostgresServer::Shared() {
  // A function-local static is built on the first call and destroyed at program exit, and its
  // destructor stops the server and removes the folder.
  static PostgresServer server;
  return server;
}

PostgresServer::PostgresServer() {
  bin_ = Programs();
  if (bin_.empty()) {
    why_ = "PostgreSQL is not installed (postgresql-15)";
    return;
  }
  // mkdtemp rewrites the XXXXXX in place, so the name must be a writable array.
  char name[] = "/tmp/ff-pg-XXXXXX";
  if (!mkdtemp(name)) {
    why_ = "no temporary folder";
    return;
  }
  folder_ = name;
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody || chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      why_ = "no unprivileged user to run the server as";
      return;
    }
    as_ = "runuser -u nobody -- ";
  }
  chmod(folder_.c_str(), 0700);
  // Trust login needs no password, and --no-sync skips flushing to disk.
  if (!Run(bin_ + "/initdb -D " + folder_ + "/data -A trust -U fotoferry --no-sync -E UTF8")) {
    why_ = "initdb failed";
    return;
  }
  Start();
}

PostgresServer::~PostgresServer() {
  if (running_) Stop();
  if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

bool PostgresServer::Run(const std::string& command) {
  // The log is overwritten by each command, and only an exit status of zero counts as success.
  return std::system((as_ + command + " >" + folder_ + "/out.log 2>&1").c_str()) == 0;
}

bool PostgresServer::Start() {
  running_ =
      Run(bin_ + "/pg_ctl -D " + folder_ + "/data -w -t 60 -l " + folder_ + "/server.log -o \"-k " +
          folder_ + " -c listen_addresses='' -c fsync=off -c full_page_writes=off\" start");
  if (!running_) why_ = "the server did not start: see " + folder_ + "/server.log";
  return running_;
}

bool PostgresServer::Stop() {
  const bool stopped = Run(bin_ + "/pg_ctl -D " + folder_ + "/data -w -m fast stop");
  // running_ becomes false only when pg_ctl stop succeeded.
  running_ = !stopped;
  return stopped;
}

std::string PostgresServer::NewDatabase() {
  // The name joins the process id and a counter, so the second call in process 4242 gives
  // "test4242_2".
  const std::string name = "test" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
  const std::string server = "host=" + folder_ + " user=fotoferry";
  PGconn* conn = PQconnectdb((server + " dbname=postgres").c_str());
  // The connection string is returned whether or not CREATE DATABASE ran.
  if (PQstatus(conn) == CONNECTION_OK) PQclear(PQexec(conn, ("CREATE DATABASE " + name).c_str()));
  PQfinish(conn);
  return server + " dbname=" + name;
}

void Sql(const std::string& where, const std::string& sql) {
  PGconn* conn = PQconnectdb(where.c_str());
  PGresult* result = PQexec(conn, sql.c_str());
  // Only PGRES_COMMAND_OK passes, so a statement that returns rows fails this expectation.
  EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(conn);
  PQclear(result);
  PQfinish(conn);
}

}  // namespace ff::test
