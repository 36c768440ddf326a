// The forms of the sidecar files that travel with their pictures (an
// editor's IMG_0001.xmp or IMG_0001.CR2.xmp, a camera's IMG_0001.THM, a
// movie's GL010001.LRV): a table delivered with the program as
// sidecars.conf, which a copy in the user's config folder replaces. The
// delivered file describes its syntax.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ff {

// One form: how a sidecar's name is made of its picture's. Every text is in
// lower case (ASCII): names are compared without regard to letter case.
struct SidecarForm {
  enum class Kind {
    kStem,  // the picture's name without its last extension, then ending
    kName,  // the picture's whole name, then ending
    kPart,  // head, a part of the picture's name, then ending
  };
  Kind kind = Kind::kStem;
  std::string ending;  // never empty
  // kPart: the sidecar is head + part + ending where its picture is
  // pictureHead + part + pictureTail.
  std::string head;
  std::string pictureHead;
  std::string pictureTail;

  friend bool operator==(const SidecarForm&, const SidecarForm&) = default;
};

class SidecarForms {
 public:
  SidecarForms() = default;
  // Reads a table. A line that is no form is left out and told in Problems
  // as "ORIGIN:LINE: why"; the others are used.
  SidecarForms(std::string_view text, const std::string& origin);

  // In the table's order, each choice of braces a form of its own.
  const std::vector<SidecarForm>& Forms() const { return forms_; }
  bool Empty() const { return forms_.empty(); }
  // Lines left out, and a table that could not be read, each a sentence.
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  friend std::shared_ptr<const SidecarForms> LoadSidecarForms(const std::string&,
                                                              const std::string&);
  void Add(std::string_view line, const std::string& where);

  std::vector<SidecarForm> forms_;
  std::vector<std::string> problems_;
};

// The file name of the table, delivered and in the config folder alike.
inline constexpr const char* kSidecarFormsFile = "sidecars.conf";

// The table at userCopy where that file exists, else the one at delivered;
// none when neither path names a file. A file that exists but cannot be
// read is told in Problems (and a user's copy gives way to the delivered
// table).
std::shared_ptr<const SidecarForms> LoadSidecarForms(const std::string& userCopy,
                                                     const std::string& delivered);

// The table of this program: the user's copy in ConfigFolder(), else the
// one delivered beside the executable or in its share folder. Read on the
// first call, once per process; safe on any thread.
std::shared_ptr<const SidecarForms> ProgramSidecarForms();

}  // namespace ff
