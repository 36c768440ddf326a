// Publishing a finished file under its name without ever replacing what
// already stands there.
#pragma once

#include <string>

#include "platform/status.h"

namespace ff {

// Renames oldName in oldDir to newName in newDir unless newName exists there
// (EEXIST when the name is taken). Where the
// file system refuses RENAME_NOREPLACE it links the new name and removes the
// old one; where it cannot link either, it checks the name and then renames
// (only then does a narrow race with another writer remain).
Status RenameNoReplace(int oldDir, const std::string& oldName, int newDir,
                       const std::string& newName);

}  // namespace ff
