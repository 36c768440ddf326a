/*
 * Writes stages of the import list and the dates that named its files to the log, as CR
 * LF-separated 'source=target' or 'source=date' lines. Each writer first sums the size it will
 * append and reserves once, then appends, and returns early when the log discards. LogDatesTaken
 * gathers its notes before that check, so notes are filled even when nothing is logged.
 */
#include "import/list_log.h"

#include <algorithm>
#include <string_view>

#include "import/naming_template.h"

namespace ff {
namespace {

void AppendListText(const ImportList& list, std::string& text) {
  size_t size = text.size();
  // 3 covers '=' and CR LF per line.
  for (const ImportEntry& e : list) size += e.source.size() + e.target.size() + 3;
  text.reserve(size);
  for (const ImportEntry& e : list) {
    text += e.source;
    text += '=';
    // Before counting, the template's counter shows as its token.
    if (e.target.find(kCounterMark) == std::string::npos)
      text += e.target;
    else
      text += ShowCounterMarks(e.target);
    text += "\r\n";
  }
}

}  // namespace

void LogSnapshot(TLogHandler& log, const char* heading, const ImportList& list,
                 std::string& buffer) {
  // Returns before touching buffer, so a discarding log leaves it as it was.
  if (log.Discard) return;
  buffer.assign(heading);
  buffer += "\r\n";
  AppendListText(list, buffer);
  log.WriteLog(buffer, true);
}

void LogDatesTaken(TLogHandler& log, const ImportList& list,
                   const std::vector<PictureFacts>& pictures, std::vector<std::string>* notes) {
  // pictures is indexed by list position, so it needs an entry per list entry; a borrowed date
  // counts as a date here and makes no note.
  if (notes)
    for (size_t i = 0; i < list.size(); ++i)
      if (pictures[i].dateText.empty() && !pictures[i].borrowed)
        notes->push_back("'" + list[i].source +
                         "' holds no date taken: named by its creation time");
  if (log.Discard) return;
  constexpr std::string_view kNone = "no date taken in the file: its creation time stands in";
  constexpr std::string_view kShots = "no date taken in the file: its shot's date stands in";
  std::string text = "Dates taken";
  std::size_t size = text.size() + 2;
  for (size_t i = 0; i < list.size(); ++i)
    size += list[i].source.size() + 3 + std::max(kNone.size(), pictures[i].dateText.size());
  text.reserve(size);
  for (size_t i = 0; i < list.size(); ++i) {
    const PictureFacts& picture = pictures[i];
    text.append("\r\n").append(list[i].source).append(1, '=');
    // A read date wins; otherwise the text tells whether a shot's date or the creation time stood
    // in.
    text.append(!picture.dateText.empty() ? std::string_view(picture.dateText)
                : picture.borrowed        ? kShots
                                          : kNone);
  }
  text += "\r\n";
  log.WriteLog(text, true);
}

}  // namespace ff
