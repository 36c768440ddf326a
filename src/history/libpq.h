// PostgreSQL's client library, loaded when a shared history is first used:
// linked into the programs it would bring some twenty libraries with it
// (TLS, Kerberos, LDAP), loaded at every start, also by the many who keep
// their history in a file of their own.
#pragma once

#include <libpq-fe.h>

#include <string>

namespace ff {

// The functions of libpq this program calls, by their names less "PQ".
struct Libpq {
  decltype(&::PQconnectdbParams) connectdbParams;
  decltype(&::PQstatus) status;
  decltype(&::PQerrorMessage) errorMessage;
  decltype(&::PQfinish) finish;
  decltype(&::PQsetNoticeProcessor) setNoticeProcessor;
  decltype(&::PQexec) exec;
  decltype(&::PQexecParams) execParams;
  decltype(&::PQresultStatus) resultStatus;
  decltype(&::PQntuples) ntuples;
  decltype(&::PQgetvalue) getvalue;
  decltype(&::PQgetlength) getlength;
  decltype(&::PQgetisnull) getisnull;
  decltype(&::PQclear) clear;
  decltype(&::PQcmdTuples) cmdTuples;
  decltype(&::PQputCopyData) putCopyData;
  decltype(&::PQputCopyEnd) putCopyEnd;
  decltype(&::PQgetResult) getResult;
  decltype(&::PQsocket) socket;
  decltype(&::PQconsumeInput) consumeInput;
  decltype(&::PQnotifies) notifies;
  decltype(&::PQfreemem) freemem;
};

// The library, loaded once (on any thread); null where it is missing, why
// then saying so.
const Libpq* LoadLibpq(std::string& why);

}  // namespace ff
