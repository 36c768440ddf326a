// Turns a template and a source file into a target folder or file name,
// with the import root and the multi-target map applied.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/file_info.h"
#include "import/naming_template.h"
#include "import/target_map.h"
#include "import/wildcard.h"
#include "platform/clock.h"
#include "platform/environment.h"

namespace ff {

class TemplateExpander {
 public:
  // Throws the invalid-mask error for a map line with an invalid wildcard.
  // env and clock must outlive the expander.
  TemplateExpander(const Environment& env, const Clock& clock, std::string importRoot,
                   const TargetMap& multiTargetMap);

  // The target file name: the expansion, then "." and the source's
  // extension when the source's name holds a "."; a file without one gets
  // no trailing dot. An expansion without a single character is the
  // source's own name. Names from the card are values: token text in them
  // stays text. A template with a Picture variable reads the file's
  // metadata.
  std::string ExpandFileTemplate(std::string_view listText, const std::string& source) const;
  // The full target folder: the expansion below the folder of the first map
  // line whose wildcard matches the file's name (a relative map folder lies
  // below the import root), or below the import root. Native separators;
  // ends in "/" only when the folder string ends in a folder break. These
  // two show the template's counter as "{Incremental.Counter}".
  std::string ExpandFolderTemplate(std::string_view listText, const std::string& source) const;

  // The same for a prepared template and a file already looked up; the
  // template's own counter tokens stand as kCounterMark for the counters.
  std::string ExpandFile(const CompiledTemplate& fileTemplate, const TFileInfo& file) const;
  // prefixLength (when given) receives the length of the root or map folder
  // part, which is the user's own and may hold any path.
  std::string ExpandFolder(const CompiledTemplate& folderTemplate, const TFileInfo& file,
                           std::size_t* prefixLength = nullptr) const;

  const Environment& Env() const { return env_; }
  const std::string& ImportRoot() const { return importRoot_; }
  // The folders files may be imported into: the root and every map folder,
  // each ending in "/".
  std::vector<std::string> TargetRoots() const;

 private:
  TFileInfo Describe(const CompiledTemplate& compiled, const std::string& source) const;

  const Environment& env_;
  const Clock& clock_;
  std::string importRoot_;
  std::string rootPrefix_;  // the root with a trailing "/"
  std::vector<std::pair<Wildcard, std::string>> map_;
};

// The two sample names shown under the editor, for the sample file (see
// SampleFile): the folder sample with "exe" turned into "raw"; the file
// sample with the counter shown as -0001, "Fotoferry" as "Capture" and
// ".exe" as ".raw".
struct SampleNames {
  std::string folder;
  std::string file;
};
SampleNames MakeSampleNames(const TemplateExpander& expander, std::string_view folderListText,
                            std::string_view fileListText, const TFileInfo& sample);

// The sample file: the program's own executable, under the name the program
// carries on every desktop ("Fotoferry.exe" beside the executable), with the
// executable's creation time. Throws like TFileInfo when it cannot be read.
TFileInfo SampleFile(const Environment& env);

}  // namespace ff
