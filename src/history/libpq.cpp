#include "history/libpq.h"

#include <dlfcn.h>

#include <mutex>

namespace ff {
namespace {

template <typename F>
bool Find(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace

const Libpq* LoadLibpq(std::string& why) {
  static std::once_flag once;
  static Libpq pq{};
  static bool loaded = false;
  static std::string failure;
  std::call_once(once, [] {
    // Never unloaded: its functions are called until the program ends.
    void* library = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      failure = "PostgreSQL's client library cannot be loaded (install libpq5): " +
                std::string(dlerror());
      return;
    }
    loaded =
        Find(library, "PQconnectdbParams", pq.connectdbParams) &&
        Find(library, "PQstatus", pq.status) && Find(library, "PQerrorMessage", pq.errorMessage) &&
        Find(library, "PQfinish", pq.finish) &&
        Find(library, "PQsetNoticeProcessor", pq.setNoticeProcessor) &&
        Find(library, "PQexec", pq.exec) && Find(library, "PQexecParams", pq.execParams) &&
        Find(library, "PQresultStatus", pq.resultStatus) &&
        Find(library, "PQntuples", pq.ntuples) && Find(library, "PQgetvalue", pq.getvalue) &&
        Find(library, "PQgetlength", pq.getlength) && Find(library, "PQgetisnull", pq.getisnull) &&
        Find(library, "PQclear", pq.clear) && Find(library, "PQcmdTuples", pq.cmdTuples) &&
        Find(library, "PQputCopyData", pq.putCopyData) &&
        Find(library, "PQputCopyEnd", pq.putCopyEnd) &&
        Find(library, "PQgetResult", pq.getResult) && Find(library, "PQsocket", pq.socket) &&
        Find(library, "PQconsumeInput", pq.consumeInput) &&
        Find(library, "PQnotifies", pq.notifies) && Find(library, "PQfreemem", pq.freemem);
    if (!loaded) failure = "PostgreSQL's client library libpq.so.5 lacks " + std::string(dlerror());
  });
  why = failure;
  return loaded ? &pq : nullptr;
}

}  // namespace ff
