#include "import/expander.h"

#include <algorithm>
#include <filesystem>

#include "import/date_taken.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace ff {
namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// A map line's folder as the expansion puts it in front: a relative folder
// lies below the root (lexically, so "../raw" is the root's sibling), and
// every folder ends in "/". Empty stays empty: the line sends to the root.
std::string MapPrefix(const std::string& folder, const std::string& rootPrefix) {
  if (folder.empty()) return {};
  if (IsFullPath(folder)) return WithSlash(folder);
  std::string joined = std::filesystem::path(rootPrefix + folder).lexically_normal().string();
  return WithSlash(std::move(joined));
}

}  // namespace

TemplateExpander::TemplateExpander(const Environment& env, const Clock& clock,
                                   std::string importRoot, const TargetMap& multiTargetMap)
    : env_(env),
      clock_(clock),
      importRoot_(std::move(importRoot)),
      rootPrefix_(WithSlash(importRoot_)) {
  for (const TargetMap::Line& line : multiTargetMap.Lines())
    map_.emplace_back(Wildcard(line.wildcard), MapPrefix(line.folder, rootPrefix_));
  // Lines at the end that send their files to the root change nothing: a
  // file no earlier line matches goes to the root anyway.
  while (!map_.empty() && (map_.back().second.empty() || map_.back().second == rootPrefix_))
    map_.pop_back();
}

std::string TemplateExpander::ExpandFile(const CompiledTemplate& fileTemplate,
                                         const TFileInfo& file) const {
  std::string name = fileTemplate.Expand(file, env_, clock_);
  // A template that gives no name keeps the file's own: an empty name would
  // make a hidden file of every picture (".JPG", ".JPG (2)", ...).
  if (name.empty()) name = file.FileName();
  std::replace(name.begin(), name.end(), '\\', '/');
  // A file without an extension gets none: "noext" stays "noext".
  if (FileNamePart(file.Path()).find('.') != std::string_view::npos) {
    name += '.';
    name += ExtensionText(file.FileExtension());
  }
  return name;
}

std::string TemplateExpander::ExpandFolder(const CompiledTemplate& folderTemplate,
                                           const TFileInfo& file, std::size_t* prefixLength) const {
  // The expansion holds no "/" of its own: the map folder or the root is
  // put in front of it.
  std::string relative = folderTemplate.Expand(file, env_, clock_);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  std::string prefix;
  std::u32string buffer;
  const std::u32string_view name =
      map_.empty() ? std::u32string_view() : FoldName(FileNamePart(file.Path()), buffer);
  for (const auto& [wildcard, folder] : map_) {
    // The first matching line decides; a line without a folder adds none.
    if (!wildcard.MatchesFolded(name)) continue;
    prefix = folder;
    break;
  }
  if (prefix.empty()) prefix = rootPrefix_;
  if (prefixLength) *prefixLength = prefix.size();
  const size_t start = relative.find_first_not_of('/');
  return prefix + (start == std::string::npos ? std::string() : relative.substr(start));
}

std::vector<std::string> TemplateExpander::TargetRoots() const {
  std::vector<std::string> roots{rootPrefix_};
  for (const auto& [wildcard, folder] : map_)
    if (!folder.empty()) roots.push_back(folder);
  return roots;
}

// The file at source as a template sees it: its picture's own facts are
// read only for a template that uses them.
TFileInfo TemplateExpander::Describe(const CompiledTemplate& compiled,
                                     const std::string& source) const {
  TFileInfo file(source, env_);
  if (compiled.UsesPicture())
    file.SetPicture(MakePictureFacts(ReadPictureMetadata(source), file, env_));
  return file;
}

std::string TemplateExpander::ExpandFileTemplate(std::string_view listText,
                                                 const std::string& source) const {
  const CompiledTemplate compiled(listText);
  return ShowCounterMarks(ExpandFile(compiled, Describe(compiled, source)));
}

std::string TemplateExpander::ExpandFolderTemplate(std::string_view listText,
                                                   const std::string& source) const {
  const CompiledTemplate compiled(listText);
  return ShowCounterMarks(ExpandFolder(compiled, Describe(compiled, source)));
}

SampleNames MakeSampleNames(const TemplateExpander& expander, std::string_view folderListText,
                            std::string_view fileListText, const TFileInfo& sample) {
  SampleNames names;
  const std::string first = CounterText(1);
  names.folder = ReplaceAll(expander.ExpandFolder(CompiledTemplate(folderListText), sample),
                            std::string_view(&kCounterMark, 1), first);
  names.folder = ReplaceToken(names.folder, "exe", "raw");
  std::string file = ReplaceAll(expander.ExpandFile(CompiledTemplate(fileListText), sample),
                                std::string_view(&kCounterMark, 1), first);
  file = ReplaceToken(file, "Fotoferry", "Capture");
  names.file = ReplaceToken(file, ".exe", ".raw");
  return names;
}

TFileInfo SampleFile(const Environment& env) {
  const std::string executable = ExecutablePath();
  const TFileInfo real(executable, env);
  const std::string_view name = FileNamePart(executable);
  const std::string folder(executable.substr(0, executable.size() - name.size()));
  return TFileInfo(folder + "Fotoferry.exe", real.Creation(), env);
}

}  // namespace ff
