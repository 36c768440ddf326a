// Skins: a skin is a Qt style sheet, "*.skn" compressed with gzip, "*.ini"
// (or any other name) as plain text.
#pragma once

#include <string>

namespace ff {

// The style sheet in file. The extension decides how it is read, in any
// letter case: a "*.skn" must be gzip data and is uncompressed; any other
// file is a plain style sheet and is never uncompressed. A leading UTF-8
// byte order mark is dropped. Throws ff::Error naming the file when it
// cannot be read, when a "*.skn" is not gzip data or is damaged, and when a
// plain skin holds binary data (compressed data under the wrong name).
std::string ReadSkin(const std::string& file);

// Where a skin named name is: name itself when it is an existing file (a
// relative name from the current folder), else among the delivered skins
// beside the executable (skins/) or installed (../share/fotoferry/skins/).
// Empty when there is none.
std::string FindSkin(const std::string& name, const std::string& executable);

// Reads the skin and gives it to the application, followed by ownRules (the
// program's own rules, which every skin keeps); answers false (and changes
// nothing) when it cannot be read.
bool ApplySkin(const std::string& file, const std::string& ownRules = {});

}  // namespace ff
