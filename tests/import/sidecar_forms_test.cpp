/*
 * Tests for the sidecar form table. The table is text with one form per line: STEM or NAME with an
 * ending, or a SIDECAR wildcard beside a PICTURE wildcard. Brace lists expand into several forms.
 * A bad line is skipped with a message naming the file and line, while the rest of the table is
 * still used. LoadSidecarForms prefers the user's copy and falls back to the delivered table when
 * that copy cannot be read.
 */
#include "import/sidecar_forms.h"

#include <sys/stat.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ff {
namespace {

using Texts = std::vector<std::string>;

// "stem .xmp", "name .pp3", "gl*.lrv beside gx*.mp4".
Texts Shown(const SidecarForms& forms) {
  // Gives one text per form, in table order, so whole tables compare as plain vectors.
  Texts shown;
  for (const SidecarForm& f : forms.Forms()) {
    switch (f.kind) {
      case SidecarForm::Kind::kStem:
        shown.push_back("stem " + f.ending);
        break;
      case SidecarForm::Kind::kName:
        shown.push_back("name " + f.ending);
        break;
      case SidecarForm::Kind::kPart:
        // A part form shows the sidecar's head and ending beside the picture's head and tail, each
        // pair joined by the '*'.
        shown.push_back(f.head + "*" + f.ending + " beside " + f.pictureHead + "*" + f.pictureTail);
        break;
    }
  }
  return shown;
}

TEST(SidecarForms, TheDeliveredTableReadsWhole) {
  // An empty user path means only the delivered table is read. The data folder comes from a
  // build-time macro.
  const auto forms = LoadSidecarForms("", std::string(FOTOFERRY_DATA_DIR) + "/sidecars.conf");
  // The streamed message is evaluated only when the check fails, so front() is reached only when
  // there is a problem.
  EXPECT_TRUE(forms->Problems().empty()) << forms->Problems().front();
  EXPECT_EQ(Shown(*forms), (Texts{"stem .xmp", "stem .thm", "stem .wav", "name .xmp", "name .pp3",
                                  "stem m01.xml", "stem t01.jpg", "stem .srt",
                                  "gl*.lrv beside gh*.mp4", "gl*.lrv beside gx*.mp4"}));
}

// Each line alone: the forms it gives, or the problem that names it.
TEST(SidecarForms, ALineIsReadOrNamedWithWhatIsWrong) {
  struct Case {
    std::string line;
    Texts forms;
    std::string problem;  // after "t.conf:2: "
  };
  // Keywords and endings are case-insensitive, and blanks and a trailing '\r' are trimmed. A brace
  // list whose first choice is empty gives an ending-less form, which rejects the whole line.
  const Case cases[] = {
      {"  Stem.XMP\r", {"stem .xmp"}, ""},
      {"NAME.{xmp,pp3}", {"name .xmp", "name .pp3"}, ""},
      {"STEM{,.thm}", {}, "'STEM' needs an ending, as in STEM.xmp"},
      {"# STEM.xmp", {}, ""},
      {"STEM.{a,b", {}, "a '{' is not closed"},
      {"STEM.a}", {}, "a '}' closes no '{'"},
      {"STEM.{a,{b}}", {}, "braces inside braces"},
      {"STEM.x*", {}, "'STEM.x*': an ending is plain text, without '*'"},
      {"GL*.LRV beside G*.MP4*", {}, "'G*.MP4*' needs exactly one '*'"},
      {"GL* beside G*.MP4", {}, "'GL*' needs an ending after its '*'"},
      {"x/STEM.xmp", {}, "a form names files of one folder: it holds no '/'"},
      {"*.xmp",
       {},
       "'*.xmp' is no form: write STEM or NAME and an ending, or SIDECAR beside PICTURE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The line between two good ones: the rest is used all the same.
    const SidecarForms forms("STEM.wav\n" + c.line + "\nNAME.dop\n", "t.conf");
    Texts expected = {"stem .wav"};
    expected.insert(expected.end(), c.forms.begin(), c.forms.end());
    expected.push_back("name .dop");
    EXPECT_EQ(Shown(forms), expected);
    // The problems are exactly one message or none, each ending with "; the line is left out".
    EXPECT_EQ(forms.Problems(), c.problem.empty()
                                    ? Texts{}
                                    : Texts{"t.conf:2: " + c.problem + "; the line is left out"});
  }
}

TEST(SidecarForms, TheUsersCopyTakesThePlaceOfTheDeliveredTable) {
  test::TempDir dir;
  const std::string user = dir / "config/sidecars.conf";
  const std::string delivered = dir / "share/sidecars.conf";
  test::WriteFile(delivered, "STEM.xmp\n");
  EXPECT_EQ(Shown(*LoadSidecarForms(user, delivered)), Texts{"stem .xmp"});
  // The user's copy replaces the delivered table entirely rather than adding to it.
  test::WriteFile(user, "# none but one\nSTEM.dop\n");
  EXPECT_EQ(Shown(*LoadSidecarForms(user, delivered)), Texts{"stem .dop"});
  // An empty copy means no sidecars at all.
  test::WriteFile(user, "");
  EXPECT_TRUE(LoadSidecarForms(user, delivered)->Empty());
  // A copy that cannot be read is told, and the delivered table stands in.
  std::remove(user.c_str());
  ::mkdir(user.c_str(), 0700);
  const auto forms = LoadSidecarForms(user, delivered);
  EXPECT_EQ(Shown(*forms), Texts{"stem .xmp"});
  ASSERT_EQ(forms->Problems().size(), 1u);
  EXPECT_NE(forms->Problems()[0].find("cannot be read: " + user), std::string::npos)
      << forms->Problems()[0];
  // With no user copy and no delivered file there are no forms, and loading does not throw.
  EXPECT_TRUE(LoadSidecarForms("", dir / "nowhere")->Empty());
}

}  // namespace
}  // namespace ff
