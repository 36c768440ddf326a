/*
 * Turns the command line into CliOptions and then into the settings an import runs with.
 * ParseCliOptions makes a single pass over the arguments. Some options fill fields of CliOptions
 * directly, while every change to ImportSettings is recorded as a closure in overlay rather than
 * applied. It then checks the command and which options may go with it, throwing through Usage on
 * the first problem. LayOver later applies those closures in order to a copy of the stored
 * settings, then fixes up the multi-target map; so a call to ParseCliOptions must come before
 * LayOver.
 */
#include "cli/options.h"

#include "history/import_history.h"
#include "history/shared_history.h"

#include "import/naming_template.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace ff {

// One literal built by joining adjacent string literals; the OPTION=VALUE rule it describes is the
// one value() enforces below.
const char* const kCliUsage =
    "Usage: fotoferry-cli plan    [OPTIONS] SOURCE\n"
    "       fotoferry-cli import  [OPTIONS] SOURCE\n"
    "       fotoferry-cli plan|import [OPTIONS] --camera MODEL --port PORT [FOLDER]\n"
    "       fotoferry-cli history [--forget] [CARD]\n"
    "       fotoferry-cli cameras\n"
    "\n"
    "Imports picture files from SOURCE into the archive, naming folders and files\n"
    "from templates. 'plan' prints every file with its target and its state\n"
    "(source, TAB, target, TAB, state, one file a line) and copies nothing;\n"
    "'import' carries the import out.\n"
    "With --camera and --port the files come from a camera or phone over USB\n"
    "(as 'cameras' lists them), from FOLDER on it or the whole camera.\n"
    "'history' lists the cards imported from (with CARD, a card's name as listed\n"
    "or a folder on it: its files); --forget removes CARD's entries.\n"
    "\n"
    "Options (each one not given comes from the stored settings):\n"
    "  --to DIR            root folder to import into\n"
    "  --pattern TEXT      the wildcards, as typed into \"Files to search for\"\n"
    "  --folder TEMPLATE   folder string in stored form (items joined by \";\")\n"
    "  --file TEMPLATE     file string in stored form\n"
    "  --map WILDCARD=DIR  one multi-target line; repeatable; replaces the stored\n"
    "                      map, then every wildcard of the pattern without a line\n"
    "                      gets the root\n"
    "  --recurse, --no-recurse\n"
    "                      search the subfolders of SOURCE, or not\n"
    "  --move, --copy      import only: move instead of copy, or copy\n"
    "  --format            import only: offer to format the source afterwards;\n"
    "                      only a card that holds nothing but imported files\n"
    "  --verify-twice      import only: read every file copied a second time from\n"
    "                      the card and compare it with its copy (twice the reading)\n"
    "  --backup DIR        import only: also copy every file below DIR, at the path\n"
    "                      and under the name it takes in the archive, from the\n"
    "                      same read of the card; repeatable; replaces the stored\n"
    "                      backups. A file counts as arrived only when every\n"
    "                      backup holds a verified copy\n"
    "  --no-backup         import only: no backup, whatever is stored\n"
    "  --eject             import only: when every file arrived (and after a\n"
    "                      format), unmount the card and power it off or eject it\n"
    "  --no-skip-identical import only: copy a file again under a free name even\n"
    "                      when an identical file stands at its target\n"
    "  --again             import (and plan) also the files the history knows were\n"
    "                      imported from this card before (left out otherwise)\n"
    "  --no-history        neither consult nor note the import history\n"
    "  --history URL       the history workstations share: a postgresql:// URL or\n"
    "                      a connection string (service=NAME of pg_service.conf);\n"
    "                      replaces the stored one. Keep passwords in ~/.pgpass\n"
    "  --continue-counters a folder's counter goes on after the highest number it\n"
    "                      already holds for the same name\n"
    "  --only FILE         import only: import exactly the sources FILE lists, one\n"
    "                      path a line (\"-\": standard input), imported before or\n"
    "                      not (a copy that stands is not made twice); the\n"
    "                      counters number only them\n"
    "  -0, --null          plan: end source, target and state each with a NUL\n"
    "                      character instead of TAB and line break, names\n"
    "                      unescaped, for scripts (xargs -0, read -d ''); import\n"
    "                      --only: the paths in FILE are separated by NULs\n"
    "  -h, --help          show this text\n"
    "A value that begins with \"-\" is written OPTION=VALUE (--to=-x): after a\n"
    "space it is taken for a forgotten value and refused.\n"
    "\n"
    "A state is one of: new; imported before (the history knows the file: left\n"
    "out unless --again or --only; the target is where its copy went); already\n"
    "there (a file of the same size stands at the target, so it is not copied\n"
    "again when its content is the same; \"already there (as PATH)\" for a file\n"
    "imported before and chosen again whose copy still stands); free name\n"
    "(another file holds the target name, the file gets \"name (2).ext\");\n"
    "duplicate (the same name, size and date taken as an earlier file: copied\n"
    "only when its content differs); cannot be named (the target is empty, the\n"
    "reason follows).\n"
    "\n"
    "Every copy is read back from the disk and compared with its source before it\n"
    "gets its name, and is durable before import ends. A file whose target already\n"
    "holds the same content counts as already there and is not copied again.\n"
    "Exit status: 0 when every file arrived and verified, 1 when any did not (or a\n"
    "moved file's source could not be removed, the log could not be written, or a\n"
    "format or an eject asked for did not happen), 2 on a usage error.\n"
    "\n"
    "File names are shown with every control character (a line break, a TAB, an\n"
    "escape sequence, ...) and every byte that is not UTF-8 written as \\xHH, two\n"
    "hex digits, and a backslash written as \\\\: a line break in a name shows as\n"
    "\\x0a. Only plan --null prints names exactly as they are.\n"
    "\n"
    "Template variables: {System.Date}, {File.CreationYear}, {File.Filename},\n"
    "{Incremental.Counter} and the others of the window's list; \"\\\" in a\n"
    "template starts a new folder level.\n"
    "{Picture.TakenDate}, {Picture.TakenTime}, {Picture.TakenDateTime},\n"
    "{Picture.TakenYear}, {Picture.TakenMonth}, {Picture.TakenDay},\n"
    "{Picture.TakenHour}, {Picture.TakenMinute}, {Picture.TakenSecond} and\n"
    "{Picture.Camera} come from the picture itself (Exif, a movie's header): when\n"
    "it was taken, as the camera's clock showed it, and the camera's model. A\n"
    "template that uses one orders the files by the date taken; a file without\n"
    "one takes its creation time, and plan says so on stderr.\n";

namespace {

// Throws instead of returning, so no half-filled CliOptions ever leaves ParseCliOptions;
// [[noreturn]] lets the code after each check assume the check passed.
[[noreturn]] void Usage(const std::string& message) { throw Error(message); }

}  // namespace

// The loop only collects input. The command is read from the first positional argument afterwards,
// so options may stand before or after it ("--to X import SRC" and "import --to X SRC" parse
// alike).
CliOptions ParseCliOptions(const std::vector<std::string>& args) {
  CliOptions options;
  std::vector<std::string> positional;
  std::vector<std::string> mapLines;
  // Kept only for the message: with 'plan', the error names the first such option, e.g. "--move
  // belongs to 'import'".
  std::string importOnly;  // the first option given that only an import takes
  bool move = false, copy = false, format = false;
  // Counts --backup options so that the first closure can tell it is first.
  int backups = 0;  // --backup options given so far
  // Each closure captures its value as parsed now and runs later in command-line order, so a later
  // option wins: "--recurse --no-recurse" ends with recurse false.
  const auto set = [&options](auto change) { options.overlay.push_back(std::move(change)); };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inlineValue;
    // Only long options are split, at the first '='. For example, "--map=*.jpg=Raw" gives arg
    // "--map" and value "*.jpg=Raw", and "-0=x" stays whole and is refused as unknown.
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
      }
    }
    // An inline value is taken as it is, even when empty or when it begins with '-'. Otherwise the
    // next argument is consumed and i advances past it, so the loop does not read it again.
    const auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) Usage("option " + arg + " needs a value");
      // "--to --move": the value was forgotten, the next option is no folder.
      const std::string& next = args[i + 1];
      // A lone "-" is still accepted as a value, which lets "--only -" name standard input.
      if (next.size() > 1 && next[0] == '-')
        Usage("option " + arg + " needs a value, not the option '" + next + "' (write " + arg +
              "=VALUE for a value that begins with '-')");
      return args[++i];
    };
    // A switch given as "--recurse=yes" is refused rather than silently ignoring the value.
    const auto flag = [&]() {
      if (inlineValue) Usage("option " + arg + " takes no value");
    };
    // A switch of the import alone.
    const auto importFlag = [&](auto change) {
      // Checked before anything is recorded, so "--move=x" throws without touching importOnly.
      flag();
      // Only the first import-only option is remembered; later ones leave it as it is.
      if (importOnly.empty()) importOnly = arg;
      set(change);
    };
    // Parsing goes on after help, so a bad option elsewhere on the line still throws.
    if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "--to") {
      set([root = AbsolutePath(value())](ImportSettings& s) { s.importRoot = root; });
    } else if (arg == "--pattern") {
      set([pattern = value()](ImportSettings& s) { s.searchPattern = pattern; });
    } else if (arg == "--folder") {
      set([t = StoredToTemplate(value())](ImportSettings& s) { s.folderTemplate = t; });
    } else if (arg == "--file") {
      set([t = StoredToTemplate(value())](ImportSettings& s) { s.fileTemplate = t; });
    } else if (arg == "--map") {
      // Lines are only collected here; they become a single map after the loop, so repeated --map
      // options add up instead of replacing each other.
      const std::string line = value();
      if (line.find('=') == std::string::npos)
        Usage("--map needs WILDCARD=DIR, got '" + line + "'");
      // The text after the first '=' is not checked here; TargetMap::FromLines receives the whole
      // line.
      mapLines.push_back(line);
    } else if (arg == "--recurse" || arg == "--no-recurse") {
      // One branch serves both spellings; the captured bool is true only for "--recurse".
      flag();
      set([on = arg == "--recurse"](ImportSettings& s) { s.recurse = on; });
    } else if (arg == "--move") {
      // Tracked outside the overlay because the closures cannot be inspected; these bools let the
      // code below refuse --move with --copy.
      move = true;
      importFlag([](ImportSettings& s) { s.move = true; });
    } else if (arg == "--copy") {
      copy = true;
      importFlag([](ImportSettings& s) { s.move = false; });
    } else if (arg == "--format") {
      // Remembered so that --format can be refused for a camera source.
      format = true;
      importFlag([](ImportSettings& s) { s.format = true; });
    } else if (arg == "--verify-twice") {
      importFlag([](ImportSettings& s) { s.verifyTwice = true; });
    } else if (arg == "--backup") {
      // Not routed through importFlag because it takes a value, so importOnly is set by hand. The
      // folder is made absolute at parse time.
      const std::string folder = AbsolutePath(value());
      if (importOnly.empty()) importOnly = arg;
      // The first one given replaces the stored backups; the rest add to it.
      set([folder, first = backups++ == 0](ImportSettings& s) {
        // For "--backup A --backup B" the first closure clears the stored list and adds A, and the
        // second adds B, giving [A, B].
        if (first) s.backupTo.clear();
        s.backupTo.push_back(folder);
      });
    } else if (arg == "--no-backup") {
      // Order matters: "--backup A --no-backup" ends with no backups, while "--no-backup --backup
      // A" ends with [A].
      importFlag([](ImportSettings& s) { s.backupTo.clear(); });
    } else if (arg == "--eject") {
      importFlag([](ImportSettings& s) { s.eject = true; });
    } else if (arg == "--no-skip-identical") {
      importFlag([](ImportSettings& s) { s.skipIdentical = false; });
    } else if (arg == "--again") {
      flag();
      set([](ImportSettings& s) { s.again = true; });
    } else if (arg == "--no-history") {
      // Kept on CliOptions rather than in the overlay, so it never reaches ImportSettings.
      flag();
      options.noHistory = true;
    } else if (arg == "--history") {
      std::string where = value();
      // The rejected text goes through HidePassword before it is echoed in the error message.
      if (!IsSharedHistory(where))
        Usage(
            "--history takes a postgresql:// URL or a connection string such as "
            "service=studio, not '" +
            HidePassword(where) + "'");
      set([where](ImportSettings& s) { s.history = where; });
    } else if (arg == "--continue-counters") {
      flag();
      set([](ImportSettings& s) { s.continueCounters = true; });
    } else if (arg == "--forget") {
      flag();
      options.forget = true;
    } else if (arg == "--camera") {
      options.camera = value();
      // Refuses "--camera=", which would otherwise leave FromCamera() depending on --port alone.
      if (options.camera.empty()) Usage("--camera needs the camera's model");
    } else if (arg == "--port") {
      options.port = value();
      if (options.port.empty()) Usage("--port needs the camera's port");
    } else if (arg == "--only") {
      // An empty optional means --only was not given; any string given, even "-", marks it as
      // given.
      options.only = value();
    } else if (arg == "-0" || arg == "--null") {
      flag();
      options.nullSeparated = true;
    } else if (arg == "--") {
      // After "--" every remaining argument is positional, including ones that begin with '-'.
      positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      Usage("unknown option '" + arg + "'");
    } else {
      positional.push_back(arg);
    }
  }
  if (!mapLines.empty()) {
    // Tells LayOver that the stored map was replaced, so it is not rerooted.
    options.mapGiven = true;
    // A relative folder lies below the root, as in the window.
    set([map = TargetMap::FromLines(mapLines)](ImportSettings& s) { s.multiTargetMap = map; });
  }
  // Help skips every command check, so "-h" alone is enough.
  if (options.help) return options;
  if (positional.empty()) Usage("no command given (plan, import, history or cameras)");
  options.command = positional[0];
  // Checked before the history and cameras branches return, so camera options are refused there
  // too.
  if (options.command != "plan" && options.command != "import" && options.FromCamera())
    Usage(std::string(options.camera.empty() ? "--port" : "--camera") +
          " belongs to 'plan' and 'import'");
  if (options.command == "cameras") {
    // Extra words after 'cameras' are refused, not ignored.
    if (positional.size() > 1) Usage("'cameras' takes nothing more: '" + positional[1] + "'");
    return options;
  }
  if (options.command == "history") {
    if (positional.size() > 2) Usage("more than one CARD given: '" + positional[2] + "'");
    // The CARD may be absent for a plain listing, but --forget needs it.
    if (positional.size() == 2) options.source = positional[1];
    if (options.forget && options.source.empty()) Usage("--forget needs the CARD to forget");
    return options;
  }
  // Reached only for commands other than history, so --forget with plan, import or an unknown word
  // is refused here.
  if (options.forget) Usage("--forget belongs to 'history'");
  if (options.command != "plan" && options.command != "import")
    Usage("unknown command '" + options.command + "' (plan, import, history or cameras)");
  // From a camera, FOLDER is optional: without it source stays empty, meaning the whole camera.
  if (options.FromCamera()) {
    if (positional.size() > 2) Usage("more than one FOLDER given: '" + positional[2] + "'");
    if (positional.size() == 2) options.source = positional[1];
  } else if (positional.size() < 2) {
    Usage("no SOURCE folder given");
  }
  if (!options.FromCamera()) {
    if (positional.size() > 2) Usage("more than one SOURCE given: '" + positional[2] + "'");
    options.source = positional[1];
    // Refuses an empty argument such as "".
    if (options.source.empty()) Usage("the SOURCE folder is empty");
  }
  // Every import-only option funnels through importOnly, so one check covers them all.
  if (options.command == "plan" && !importOnly.empty()) Usage(importOnly + " belongs to 'import'");
  if (move && copy) Usage("--move and --copy exclude each other");
  if (options.command == "plan" && options.only) Usage("--only belongs to 'import'");
  // With import, --null only describes how --only's list is split, so it needs --only.
  if (options.command == "import" && options.nullSeparated && !options.only)
    Usage("--null (-0) belongs to 'plan', or to 'import' with --only");
  // Returns before the sourceFolder closure is added, so a camera import never changes the stored
  // source folder.
  if (options.FromCamera()) {
    if (options.only) Usage("--only takes files of a folder, not of a camera");
    if (format) Usage("--format formats a card, not a camera");
    return options;
  }
  set([source = AbsolutePath(options.source)](ImportSettings& s) { s.sourceFolder = source; });
  // The source is made absolute at parse time, like --to and --backup.
  return options;
}

ImportSettings LayOver(const ImportSettings& stored, const CliOptions& options) {
  // The stored settings are taken by const reference and copied, so the caller's copy stays as it
  // was.
  ImportSettings settings = stored;
  for (const auto& change : options.overlay) change(settings);
  // Without --map, the stored map is moved from the stored root to the root now in effect; with
  // --map, the new lines were never tied to the stored root, so this step is skipped.
  if (!options.mapGiven) settings.multiTargetMap.Reroot(stored.importRoot, settings.importRoot);
  // Runs in both cases, after the overlay, so the pattern and root it completes the map for are
  // the final ones.
  settings.multiTargetMap.Complete(settings.searchPattern, settings.importRoot);
  return settings;
}

}  // namespace ff
