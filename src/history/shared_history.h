// The history a studio's workstations share: a PostgreSQL database reached
// through libpq, by a postgresql:// URL or a connection string (a service
// of pg_service.conf included). Each row notes, besides what the file's
// history notes, the workstation and the user that imported the file.
#pragma once

#include <memory>
#include <string>

#include "history/import_history.h"

namespace ff {

// Connects to the shared history where names and brings its tables up to
// this build's layout (made where missing). Null when it cannot be had,
// status then naming the server and saying why.
std::unique_ptr<ImportHistory> OpenSharedHistory(const std::string& where, Status& status);

// News of the shared history where names: a connection of its own that
// listens for imports noted. Null where it cannot be had (status says why).
std::unique_ptr<HistoryNews> OpenHistoryNews(const std::string& where, Status& status);

// where as it may be shown or logged: a password in it is "***".
std::string HidePassword(const std::string& where);

}  // namespace ff
