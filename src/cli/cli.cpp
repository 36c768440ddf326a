#include "cli/cli.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <unordered_set>

#include "app/import_services.h"
#include "app/instance_guard.h"
#include "app/settings_store.h"
#include "cli/camera_cli.h"
#include "cli/options.h"
#include "cli/terminal.h"
#include "history/import_history.h"
#include "history/shared_history.h"
#include "import/card_plan.h"
#include "import/import_list.h"
#include "import/naming_template.h"
#include "import/sidecar_forms.h"
#include "log/log_handler.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/status.h"
#include "platform/store_report.h"

namespace ff {
namespace {

constexpr const char* kPrefix = "fotoferry-cli: ";

// "2026-12-12 10:04:05", local time.
std::string LocalStamp(std::int64_t seconds) {
  return FormatSeconds(seconds, "%Y-%m-%d %H:%M:%S", true);
}

// The key of the program's settings in both hives.
const std::string& KeyPath() { return ProgramKeyPath(); }

// The log keeps the machine's settings; without a dialog the defaults stand
// where none are stored.
LogStore CliLogStore() {
  LogStore store;
  store.keyPath = KeyPath();
  return store;
}

// The import the options ask for, over the stored settings, with the
// program's sidecar forms; a line of their table left out is told.
ImportSettings AskedFor(const CliOptions& options, std::ostream& err) {
  const SettingsStore store(SettingsStore::UserLocations(KeyPath()));
  ImportSettings settings = LayOver(LoadStoredSettings(store).import, options);
  settings.sidecars = ProgramSidecarForms();
  for (const std::string& problem : settings.sidecars->Problems())
    err << kPrefix << "warning: " << Printable(problem) << '\n';
  return settings;
}

// Where the history is: the shared one asked for, or the user's file. A
// stored one that names no shared history is refused, never taken for a
// file.
std::string HistoryWhere(const ImportSettings& settings) {
  if (settings.history.empty()) return ImportHistory::DefaultPath();
  if (!IsSharedHistory(settings.history))
    throw Error("the stored shared history '" + HidePassword(settings.history) +
                "' is no postgresql:// URL or connection string such as service=studio");
  return settings.history;
}

// The history of the card holding settings' source, for one run; null
// (after a warning) where no history can be had. An import goes on without
// its own file, but never without a shared history: what it copied must be
// noted where the other workstations look. A shared history is reached
// while the card is scanned; the import stops before its first copy where
// it cannot be (1), the plan warns.
std::unique_ptr<PastImports> OpenRunHistory(const ImportSettings& settings, std::ostream& err,
                                            bool planOnly = false) {
  const std::string where = HistoryWhere(settings);
  const bool shared = IsSharedHistory(where);
  // A plan writes nothing: where no history file is yet, it begins none.
  FileStatus status;
  if (planOnly && !shared && !StatPath(where, status).ok()) return nullptr;
  Status problem;
  std::unique_ptr<PastImports> history =
      OpenCardHistory(where, settings.sourceFolder, std::time(nullptr), problem);
  if (!problem.ok()) err << kPrefix << "warning: " << Printable(problem.Text()) << '\n';
  return history;
}

void CheckSource(const std::string& folder) {
  FileStatus status;
  if (const Status looked = StatPath(folder, status); !looked.ok())
    throw Error("the source folder '" + folder +
                "' cannot be opened: " + ErrnoText(looked.error()));
  if (!status.isDirectory) throw Error("the source '" + folder + "' is not a folder");
}

// A camera's files are told by their paths on the camera, not on its stage.
std::string Shown(const CameraRun& camera, std::string text) {
  if (!camera.stage) return text;
  const std::string& stage = camera.stage->Root();
  const std::string own = camera.source->RootFolder() == "/" ? "" : camera.source->RootFolder();
  for (std::size_t at = text.find(stage); at != std::string::npos;
       at = text.find(stage, at + own.size()))
    text.replace(at, stage.size(), own);
  return text;
}

int Plan(const CliOptions& options, std::ostream& out, std::ostream& err, bool terminal) {
  ImportSettings request = AskedFor(options, err);
  CameraRun camera;
  if (options.FromCamera())
    camera = OpenCameraRun(options, request);
  else
    CheckSource(request.sourceFolder);
  // A plan leaves no trace, as the window's preview leaves none: the day's
  // log tells what imports did, and a plan imports nothing.
  TLogHandler log;
  log.Discard = true;
  // As the import would: what the history knows is told apart.
  const std::unique_ptr<PastImports> past =
      options.noHistory ? nullptr : OpenRunHistory(request, err, true);
  if (camera.stage) PrepareCameraPlan(camera, request, past.get(), err, terminal);
  const CardPlan plan = PlanCard(request, SystemEnvironment(), SystemClock(), log, past.get());
  if (std::string problem; past && !past->Ready(problem))
    err << kPrefix << "warning: " << Printable(problem) << "; planned as if nothing was imported\n";
  for (const std::string& problem : plan.problems)
    err << kPrefix << "warning: " << Printable(Shown(camera, problem)) << '\n';
  // A file named by its creation time for want of a date taken is planned
  // all the same: said, but no failure.
  for (const std::string& note : plan.notes)
    err << kPrefix << "warning: " << Printable(Shown(camera, note)) << '\n';
  if (!plan.left.Empty())
    err << kPrefix << "note: " << Printable(Shown(camera, plan.left.Text())) << '\n';
  // For scripts the names go out as they are, each ended by a NUL; in lines
  // they are escaped, so that a TAB or a line break in a name cannot pass
  // for the separators, and a sidecar's line is indented under its
  // picture's.
  std::string lines;
  std::string recorded;
  for (const PlannedFile& file : plan.files) {
    // A copy the history noted is named in the state; the rest say one word.
    if (file.recorded) recorded = StateText(file, request);
    const std::string_view state = file.recorded ? recorded : PlanStateText(file.state);
    const std::string source = Shown(camera, file.entry.source);
    if (options.nullSeparated) {
      lines.append(source).append(1, '\0').append(file.entry.target).append(1, '\0');
      lines.append(state).append(1, '\0');
    } else {
      if (file.entry.sidecar) lines += "  ";
      AppendPrintable(lines, source);
      lines += '\t';
      AppendPrintable(lines, file.entry.target);
      lines.append(1, '\t').append(state).append(1, '\n');
    }
    if (lines.size() >= (1u << 16)) {
      out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
      lines.clear();
    }
  }
  out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
  out.flush();
  // Where the warnings above skipped every file, they have said why.
  if (plan.files.empty() && plan.problems.empty())
    err << kPrefix << "no files match '" << Printable(request.searchPattern) << "' in '"
        << Printable(camera.stage ? camera.stage->Identity().display : request.sourceFolder)
        << "'\n";
  return plan.problems.empty() ? 0 : 1;
}

// The sources --only names: one path a line, or NUL-separated; relative
// paths are taken from the current folder.
ChosenFiles ReadChosen(const CliOptions& options, std::istream& in) {
  std::string text;
  if (*options.only == "-") {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    std::ifstream file(*options.only, std::ios::binary);
    if (!file) throw Error("the list of files '" + *options.only + "' cannot be read");
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  const char separator = options.nullSeparated ? '\0' : '\n';
  ChosenFiles chosen;
  chosen.exactly = true;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find(separator, begin);
    if (end == std::string::npos) end = text.size();
    if (end > begin) chosen.ticks.emplace(AbsolutePath(text.substr(begin, end - begin)), true);
    begin = end + 1;
  }
  return chosen;
}

int Import(const CliOptions& options, std::istream& in, std::ostream& out, std::ostream& err,
           bool terminal) {
  ImportRunOptions run;
  run.settings = AskedFor(options, err);
  const ImportSettings& settings = run.settings;
  CameraRun camera;
  if (options.FromCamera())
    camera = OpenCameraRun(options, run.settings);
  else
    CheckSource(settings.sourceFolder);
  TLogHandler log(CliLogStore());
  const std::unique_ptr<PastImports> past =
      options.noHistory ? nullptr : OpenRunHistory(settings, err);
  run.history = past.get();
  if (camera.stage) {
    PrepareCameraPlan(camera, settings, past.get(), err, terminal);
    run.disk = &camera.stage->ImportDisk();
  }
  ChosenFiles chosen;
  if (options.only) {
    chosen = ReadChosen(options, in);
    run.chosen = &chosen;
  }

  ProgressBar bar(err);
  if (terminal) run.progress = [&](const TransferProgress& p) { return bar.Show(p); };
  TerminalPrompts prompts(in, err, terminal);
  TStFormatDrive formatDrive;
  formatDrive.SetInteraction(&prompts);
  ShellDrives drives(formatDrive);

  ImportRunReport report;
  try {
    report = CarryOutImport(run, SystemEnvironment(), SystemClock(), log);
  } catch (const NothingToImport& nothing) {
    // The summary line stands in every case, also where nothing matched.
    err << kPrefix << PrintableLines(nothing.what()) << '\n';
    out << Printable(SummaryText(nothing.Report().summary, settings.move)) << '\n';
    return 1;
  }
  bar.Finish();
  for (const std::string& line : ProblemLines(report.list, report.transfer, report.firstBefore))
    err << kPrefix << Printable(Shown(camera, line)) << '\n';
  if (!report.summary.stopped.empty())
    err << kPrefix << Printable(Shown(camera, report.summary.stopped)) << '\n';
  for (const std::string& problem : report.problems)
    err << kPrefix << "warning: " << Printable(Shown(camera, problem)) << '\n';
  for (const std::string& path : report.notFound)
    err << kPrefix << "'" << Printable(path) << "' is no file of the card this import would name\n";
  for (const std::string& path : report.sidecarsAlone)
    err << kPrefix << "'" << Printable(path)
        << "' is a sidecar: it goes with its picture, which this import does not take\n";
  out << Printable(SummaryText(report.summary, settings.move)) << '\n';
  out.flush();
  if (!report.logError.empty()) err << kPrefix << Printable(report.logError) << '\n';
  if (!report.historyError.empty())
    err << kPrefix << "warning: " << Printable(report.historyError) << '\n';
  OfferFormat(run, report, drives, prompts);
  // A card that may be removed is the run's last word, on standard output;
  // one that stays is an error.
  struct EjectWords : ImportPrompts {
    ImportRunReport& report;
    std::ostream& out;
    TerminalPrompts& errors;
    EjectWords(ImportRunReport& r, std::ostream& o, TerminalPrompts& e)
        : report(r), out(o), errors(e) {}
    bool Confirm(const std::string& text) override { return errors.Confirm(text); }
    void Inform(const std::string& text) override {
      if (report.ejected)
        out << Printable(text) << '\n';
      else
        errors.Inform(text);
    }
  } ejectWords(report, out, prompts);
  if (camera.source && settings.eject && report.Succeeded()) {
    // A camera has no card to unmount: it is let go, for the user to unplug.
    camera.stage.reset();
    camera.source->Release();
    report.ejected = true;
    out << "The camera " << Printable(camera.source->Name()) << " is let go: you can unplug it.\n";
  } else if (!camera.source) {
    EjectAfterImport(run, report, drives, ejectWords);
  }
  // A move whose source stayed, a log left unwritten or a format or an
  // eject asked for that did not happen is not all that was asked.
  return report.Succeeded() && report.formatted == settings.format &&
                 report.ejected == settings.eject
             ? 0
             : 1;
}

// Lists the cards imported from, or one card's files; or forgets a card.
int History(const CliOptions& options, std::ostream& out, std::ostream& err) {
  Status problem;
  const std::unique_ptr<ImportHistory> history =
      ImportHistory::Open(HistoryWhere(AskedFor(options, err)), problem);
  if (!problem.ok())
    err << kPrefix << (history ? "warning: " : "") << Printable(problem.Text()) << '\n';
  if (!history) return 1;
  // A card by the name the list gives it, or by a folder on it.
  std::string card = options.source;
  if (!card.empty() && !card.starts_with("uuid:") && !card.starts_with("label:") &&
      !card.starts_with("folder:"))
    card = IdentifyCard(AbsolutePath(card)).id;
  if (options.forget) {
    std::size_t forgotten = 0;
    if (const Status forgot = history->Forget(card, forgotten); !forgot.ok()) {
      err << kPrefix << Printable(forgot.Text()) << '\n';
      return 1;
    }
    out << "Forgot " << forgotten << (forgotten == 1 ? " file" : " files") << " of "
        << Printable(card) << '\n';
    return 0;
  }
  std::vector<HistoryEntry> entries;
  if (const Status read = history->Entries(card, entries); !read.ok()) {
    err << kPrefix << Printable(read.Text()) << '\n';
    return 1;
  }
  if (card.empty()) {
    // One line a card: its name, how many files, the last import.
    std::vector<std::pair<std::string, std::pair<std::size_t, std::int64_t>>> cards;
    for (const HistoryEntry& e : entries) {
      auto it = std::find_if(cards.begin(), cards.end(),
                             [&](const auto& c) { return c.first == e.card; });
      if (it == cards.end()) it = cards.insert(cards.end(), {e.card, {0, 0}});
      ++it->second.first;
      it->second.second = std::max(it->second.second, e.importedAt);
    }
    for (const auto& [name, seen] : cards)
      out << Printable(name) << '\t' << seen.first << (seen.first == 1 ? " file" : " files")
          << "\tlast imported " << LocalStamp(seen.second) << '\n';
    return 0;
  }
  for (const HistoryEntry& e : entries) {
    out << Printable(e.path) << '\t' << Printable(e.target) << '\t' << LocalStamp(e.importedAt)
        << (e.checkedTwice ? "\tchecked twice" : "");
    for (const std::string& backup : e.backups) out << "\talso in " << Printable(backup);
    out << '\n';
  }
  if (entries.empty()) err << kPrefix << "nothing was imported from " << Printable(card) << '\n';
  return 0;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           std::istream& in, bool terminal) {
  CliOptions options;
  try {
    options = ParseCliOptions(args);
  } catch (const Error& e) {
    err << kPrefix << Printable(e.what()) << "\nTry 'fotoferry-cli --help'.\n";
    return 2;
  }
  if (options.help) {
    out << kCliUsage;
    return 0;
  }
  // A damaged or read-only store is told once and its defaults stand; what
  // the command line gives is used all the same.
  const ScopedStoreReportSink storeReports([&err](const std::string& message) {
    err << kPrefix << "warning: " << Printable(message) << '\n';
  });
  try {
    if (options.command == "plan") return Plan(options, out, err, terminal);
    if (options.command == "cameras") return ListCameras(out, err);
    if (options.command == "history") return History(options, out, err);
    return Import(options, in, out, err, terminal);
  } catch (const std::exception& e) {
    // The engine's messages may hold lines of their own (the files a scan
    // skipped, one a line).
    err << kPrefix << PrintableLines(e.what()) << '\n';
    return 1;
  }
}

}  // namespace ff
