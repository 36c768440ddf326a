/*
 * Tests for naming templates. They check the conversion between the one-item-per-line template
 * text and its ';'-joined stored form. The expander builds file names and folder paths from a
 * source file's times and name, the fake environment and clock, a root folder and a target map.
 * Every case writes a real file under a temporary "card" folder, so creation times come from the
 * file system. A final randomized test feeds arbitrary bytes through both expansions to show they
 * never throw and never let a value add a folder level.
 */
#include "import/naming_template.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "import/expander.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

using test::UtcInstant;

TEST(StoredTemplate, ConvertsBetweenListTextAndStoredForm) {
  // Each CRLF-ended line becomes one item and items are joined with ';'. The trailing line break
  // adds no empty item, and a "\" inside an item stays as text.
  EXPECT_EQ(TemplateToStored("{File.CreationYear}\\\r\n{File.CreationMonth}\r\n"),
            "{File.CreationYear}\\;{File.CreationMonth}");
  // Lines that hold nothing but ';' leave no item behind, so the stored form is empty rather than
  // ";;".
  EXPECT_EQ(TemplateToStored(";\r\n;\r\n"), "");
  EXPECT_EQ(TemplateToStored(""), "");
  EXPECT_EQ(StoredToTemplate("a;b"), "a\r\nb");
  EXPECT_EQ(StoredToTemplate(""), "");
  EXPECT_EQ(TemplateItems(StoredToTemplate("a;{Spc};b")),
            (std::vector<std::string>{"a", "{Spc}", "b"}));
  EXPECT_TRUE(TemplateItems("").empty());
  // A ';' typed inside a line and a line break both end up as ';' in the stored form, so removing
  // separators gives "abc" either way.
  EXPECT_EQ(RemoveSeparators(TemplateToStored("a;b\r\nc\r\n")), "abc");
  // The counter is a dash and at least four zero-padded digits: 1 gives "-0001" and 42 gives
  // "-0042". 12345 is wider than four digits and is kept whole, giving "-12345".
  EXPECT_EQ(CounterText(1), "-0001");
  EXPECT_EQ(CounterText(42), "-0042");
  EXPECT_EQ(CounterText(12345), "-12345");
}

class Expansion : public ::testing::Test {
 protected:
  // The system clock is fixed at 15:04:05 on 7 May 2008, which is what the {System.*} tokens
  // expand to. File times are set separately per case.
  Expansion() : clock_(UtcInstant(2008, 5, 7, 15, 4, 5)) {}

  // Writes an empty file under dir_/card/ and stamps it with the given instant, which the
  // File.Creation* tokens read back.
  std::string MakeFile(const std::string& name, Instant created) {
    const std::string path = dir_ / ("card/" + name);
    test::WriteFile(path);
    test::SetTime(path, created);
    return path;
  }

  // Every expander here uses "/pics" as the import root. The optional map lines pick a folder per
  // wildcard, and an empty map leaves the root alone.
  TemplateExpander Expander(std::vector<std::string> map = {}) const {
    return TemplateExpander(env_, clock_, "/pics", TargetMap::FromLines(map));
  }

  test::TempDir dir_;
  test::FakeEnvironment env_;
  test::FakeClock clock_;
};

TEST_F(Expansion, FileNamesFromTemplates) {
  struct Case {
    const char* items;  // stored form
    const char* file;
    const char* expected;
  };
  // Every file is created at 09:05:03 UTC and the clock reads 15:04:05. Token names match only in
  // their exact spelling, but once the exact spelling appears, the lowercase one expands too, as
  // "{system.year}{System.Year}" shows. Unknown tokens, ':' and '/' become text: ':' turns into
  // '.' and '/' into '-'.
  const Case cases[] = {
      {"{File.Filename}{Spc};{File.CreationHour}.{File.CreationMinute}", "IMG_0001.JPG",
       "IMG_0001 09.05.JPG"},
      // No extension, no dot; an empty extension after a dot stays.
      {"{File.Filename}", "README", "README"},
      {"{File.Filename}", "README.", "README."},
      {"{File.Filename}_{File.FileExtension}", "a.b.c", "a.b_c.c"},
      // No template, or one that gives nothing: the file keeps its own name.
      {"", "IMG_0001.JPG", "IMG_0001.JPG"},
      {"a;b", "x.jpg", "ab.jpg"},
      {"{system.year}", "x.jpg", "{system.year}.jpg"},
      {"{system.year}{System.Year}", "x.jpg", "20082008.jpg"},
      {"{File.Filename}", "{File.Filename}.jpg", "{File.Filename}.jpg"},
      // A name is data: token text inside a value is never expanded.
      {"{File.Filename}", "x{File.CreationYear}.jpg", "x{File.CreationYear}.jpg"},
      {"{File.CreationDateTime}", "x.jpg", "07.05.2008 09.05.03.jpg"},
      {"{System.Domainname}-{System.Computername}-{System.Username}", "x.jpg",
       "WORKGROUP-DARKROOM-ansel.jpg"},
      {"{System.DateTime}", "x.jpg", "07.05.2008 15.04.05.jpg"},
      {"{File.Filename}{Incremental.Counter}", "x.jpg", "x{Incremental.Counter}.jpg"},
      {"a:b/c", "x.jpg", "a.b-c.jpg"},
      {"{Unknown.Token}{spc}", "x.jpg", "{Unknown.Token}{spc}.jpg"},
  };
  // One expander serves every case. Each case builds its own source file, so a name like
  // "{File.Filename}.jpg" is a real file on disk.
  const TemplateExpander expander = Expander();
  for (const Case& c : cases) {
    const std::string source = MakeFile(c.file, UtcInstant(2008, 5, 7, 9, 5, 3));
    EXPECT_EQ(expander.ExpandFileTemplate(StoredToTemplate(c.items), source), c.expected)
        << c.items;
  }
}

// With US dates and a twelve-hour clock, 15:04:05 shows as "3.04.05 PM". The file created exactly
// at midnight gives only the date for {File.CreationDateTime}.
TEST_F(Expansion, RegionalFormatsAndMidnight) {
  env_.usDates = true;
  env_.twelveHour = true;
  const TemplateExpander expander = Expander();
  const std::string source = MakeFile("x.jpg", UtcInstant(2008, 5, 7));
  EXPECT_EQ(expander.ExpandFileTemplate("{System.Date}\r\n", source), "5-7-2008.jpg");
  EXPECT_EQ(expander.ExpandFileTemplate("{System.Time}\r\n", source), "3.04.05 PM.jpg");
  EXPECT_EQ(expander.ExpandFileTemplate("{File.CreationDateTime}\r\n", source), "5-7-2008.jpg");
}

TEST_F(Expansion, CreationTimeIsLocalAtTheFilesOwnInstant) {
  // A 120-minute offset moves 23:30 UTC on 7 May to 01:30 local on 8 May, so the creation date
  // reads "08.05.2008".
  env_.offsetMinutes = 120;
  const TemplateExpander expander = Expander();
  const std::string source = MakeFile("x.jpg", UtcInstant(2008, 5, 7, 23, 30, 0));
  EXPECT_EQ(expander.ExpandFileTemplate("{File.CreationDate}\r\n", source), "08.05.2008.jpg");
}

TEST_F(Expansion, FoldersFromTemplatesRootAndMap) {
  struct Case {
    const char* items;
    const char* file;
    std::vector<std::string> map;
    const char* expected;
  };
  // The root is "/pics" and creation is 9:05:03 on 7 May 2008 UTC. A trailing "\" leaves a
  // trailing '/', and an empty template gives the root with a slash. In the last case '/' becomes
  // '-', ':' becomes '.', and {File.Filename} gives only the stem "a" in a folder.
  const Case cases[] = {
      {"{File.CreationYear}-{File.CreationMonth}-{File.CreationDay}",
       "a.jpg",
       {"*.jpg=/pics"},
       "/pics/2008-05-07"},
      {"{File.CreationYear}", "IMG_0001.CRW", {"*.crw=/raw", "*.jpg=/jpg"}, "/raw/2008"},
      {"{File.CreationYear}", "IMG_0001.JPG", {"*.crw=/raw", "*.jpg=/jpg"}, "/jpg/2008"},
      {"{File.CreationYear}\\;{File.CreationMonth}", "a.jpg", {}, "/pics/2008/05"},
      {"{File.CreationYear}\\", "a.jpg", {}, "/pics/2008/"},
      {"", "a.jpg", {}, "/pics/"},
      // A folder break written first cannot lead out of the root.
      {"\\{File.CreationYear}", "a.jpg", {}, "/pics/2008"},
      // A relative map folder and a map line without a folder stay below the root.
      {"{File.CreationYear}", "a.jpg", {"*.jpg=jpegs"}, "/pics/jpegs/2008"},
      {"{File.CreationYear}", "a.jpg", {"*.jpg="}, "/pics/2008"},
      {"{File.CreationYear}", "a.jpg", {"*.jpg=../raw/./x"}, "/raw/x/2008"},
      // The first matching line decides.
      {"x", "a.jpg", {"a*=/first", "*.jpg=/second"}, "/first/x"},
      // ":" and "/" of values and text never make a path of their own.
      {"/etc:{File.Filename}", "a.jpg", {}, "/pics/-etc.a"},
  };
  for (const Case& c : cases) {
    const std::string source = MakeFile(c.file, UtcInstant(2008, 5, 7, 9, 5, 3));
    // A new expander is built per case because each case has its own target map.
    EXPECT_EQ(Expander(c.map).ExpandFolderTemplate(StoredToTemplate(c.items), source), c.expected)
        << c.items;
  }
}

TEST_F(Expansion, OnlyTheTemplatesOwnCounterIsMarkedForNumbering) {
  // The file name itself holds the exact counter token, and it must stay text.
  const std::string source = MakeFile("x{Incremental.Counter}.jpg", UtcInstant(2008, 5, 7));
  const TFileInfo file(source, env_);
  // The root also holds the token text, and the folder expansion below keeps it literal.
  const TemplateExpander expander(env_, clock_, "/a/{Incremental.Counter}", TargetMap());
  // Both spellings in the template turn into one kCounterMark each, because the exact spelling is
  // present. The copy inside the file name stays as text.
  EXPECT_EQ(expander.ExpandFile(CompiledTemplate("{File.Filename}{incremental.counter}"
                                                 "{Incremental.Counter}\r\n"),
                                file),
            std::string("x{Incremental.Counter}") + kCounterMark + kCounterMark + ".jpg");
  EXPECT_EQ(expander.ExpandFolder(CompiledTemplate("{File.Filename}\r\n"), file),
            "/a/{Incremental.Counter}/x{Incremental.Counter}");
  // Without the exact token in the template, other spellings are text.
  EXPECT_EQ(expander.ExpandFile(CompiledTemplate("n{incremental.counter}\r\n"), file),
            "n{incremental.counter}.jpg");
}

TEST_F(Expansion, ABackslashInAValueIsNoFolderBreak) {
  // The user value holds a backslash. It is turned into '-', so only the template's own "\" after
  // it starts a new folder.
  env_.user = "OFFICE\\ansel";
  const std::string source = MakeFile("a.jpg", UtcInstant(2008, 5, 7));
  EXPECT_EQ(Expander().ExpandFolderTemplate("{System.Username}\\\r\nx\r\n", source),
            "/pics/OFFICE-ansel/x");
}

TEST_F(Expansion, FailuresReachTheCaller) {
  try {
    // The source does not exist, so reading its time fails. The error text carries errno 2
    // (ENOENT) and the system's message.
    Expander().ExpandFileTemplate("x\r\n", dir_ / "missing.jpg");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "System Error.  Code: 2.\r\nNo such file or directory");
  }
  // An unclosed '[' in a map wildcard makes building the expander throw rather than ignore the
  // line.
  EXPECT_THROW(Expander({"[a=/x"}), Error);
}

TEST_F(Expansion, SampleNames) {
  // This sample has an explicit time and is never read from disk, so its path need not exist here.
  const TFileInfo sample("/opt/fotoferry/Fotoferry.exe", UtcInstant(2008, 5, 7, 9, 5, 3), env_);
  const TemplateExpander expander = Expander();
  // Sample names ignore the sample file's own name: the stem shows as "Capture", the extension as
  // "raw" and the counter as its first value, 1.
  SampleNames names =
      MakeSampleNames(expander, "", "{File.Filename}{Incremental.Counter}\r\n", sample);
  EXPECT_EQ(names.folder, "/pics/");
  EXPECT_EQ(names.file, "Capture-0001.raw");
  // The "\" item ends the year folder, and {File.FileExtension} names the next level, which gives
  // "/pics/2008/raw".
  names = MakeSampleNames(expander, "{File.CreationYear}\\\r\n{File.FileExtension}\r\n",
                          "{File.CreationYear}{Spc}\r\n{File.Filename}\r\n", sample);
  EXPECT_EQ(names.folder, "/pics/2008/raw");
  EXPECT_EQ(names.file, "2008 Capture.raw");
  EXPECT_EQ(MakeSampleNames(expander, "", "", sample).file, "Capture.raw");
  // The real executable serves as the sample file.
  EXPECT_EQ(FileNamePart(SampleFile(env_).Path()), "Fotoferry.exe");
}

}  // namespace
}  // namespace ff

namespace ff {
namespace {

// Templates and file names are user and card input: any bytes must expand
// without failing, and no value may add a folder level of its own.
TEST(ExpansionOfAnyBytes, NeverFailsAndKeepsValuesInOneLevel) {
  // A fixed clock and a catch-all map line keep every folder below "/pics".
  test::TempDir dir;
  test::FakeEnvironment env;
  test::FakeClock clock(UtcInstant(2008, 5, 7, 15, 4, 5));
  const TemplateExpander expander(env, clock, "/pics", TargetMap::FromLines({"*=/pics"}));
  // A fixed seed makes every run produce the same names and templates.
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    // Unsigned arithmetic wraps modulo 2^32, so the generator never overflows. The byte returned
    // is bits 16 to 23 of the new state.
    seed = seed * 1103515245 + 12345;
    return static_cast<unsigned char>(seed >> 16);
  };
  const std::string pieces[] = {"{File.Filename}",       "{Spc}", "\\", ";",
                                "{System.Date}",         ":",     "/",  "{File.CreationDateTime}",
                                "{Incremental.Counter}", "{",     "}"};
  // Name lengths cycle from 1 to 40 bytes and template lengths from 0 to 11 pieces over the 300
  // rounds.
  for (int round = 0; round < 300; ++round) {
    std::string name;
    for (int i = 0; i < 1 + round % 40; ++i) {
      char c = static_cast<char>(next());
      // POSIX file names cannot hold '/' or NUL. A backslash takes their place, which also tests
      // that a "\" from a name never breaks a folder.
      if (c == '/' || c == '\0') c = '\\';  // a name may hold anything else, "\" too
      name += c;
    }
    // "." and ".." name folders, not files, so a file of that name cannot be written.
    if (name == "." || name == "..") continue;
    const std::string source = dir / name;
    test::WriteFile(source);
    std::string text;
    // Each piece is either a token, separator or brace, or one random byte, so broken and
    // half-formed tokens are covered.
    for (int i = 0; i < round % 12; ++i)
      text += next() % 2 ? pieces[next() % std::size(pieces)] : std::string(1, char(next()));
    const std::string listText = StoredToTemplate(text);
    const std::string file = expander.ExpandFileTemplate(listText, source);
    const std::string folder = expander.ExpandFolderTemplate(listText, source);
    // rfind with position 0 is a prefix test: the folder must start with the root and a slash,
    // whatever the template held.
    EXPECT_EQ(folder.rfind("/pics/", 0), 0u);
    // Only the template's own "\" breaks folders: the name's never does.
    const std::string onlyName = expander.ExpandFileTemplate("{File.Filename}\r\n", source);
    EXPECT_EQ(onlyName.find('/'), std::string::npos) << onlyName;
    EXPECT_FALSE(file.empty());
    // Removing the file lets a later round reuse the same name.
    std::filesystem::remove(source);
  }
}

}  // namespace
}  // namespace ff
