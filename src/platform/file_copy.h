// Publishing a finished file under its name without ever replacing what
// already stands there.
#pragma once

namespace ff {

// Renames oldName in oldDir to newName in newDir unless newName exists there.
// Answers 0, EEXIST when the name is taken, or another errno value. Where the
// file system refuses RENAME_NOREPLACE it links the new name and removes the
// old one; where it cannot link either, it checks the name and then renames
// (only then does a narrow race with another writer remain).
int RenameNoReplace(int oldDir, const char* oldName, int newDir, const char* newName);

}  // namespace ff
