// The import list as the day's log records it: its stages, and the dates
// taken that named it.
#pragma once

#include <string>
#include <vector>

#include "import/file_info.h"
#include "import/import_entry.h"
#include "log/log_handler.h"

namespace ff {

// Logs one stage of the list under heading, "source=target" a line (a
// counter not numbered yet shows as its token); buffer is reused from
// stage to stage. Nothing where the log discards.
void LogSnapshot(TLogHandler& log, const char* heading, const ImportList& list,
                 std::string& buffer);

// Logs the date taken of every file of list as it was read (pictures holds
// one per entry) and, in notes (when given), names the files that hold none.
void LogDatesTaken(TLogHandler& log, const ImportList& list,
                   const std::vector<PictureFacts>& pictures, std::vector<std::string>* notes);

}  // namespace ff
