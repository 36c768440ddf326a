// Naming templates: the folder string and the file string. A template is an
// ordered list of items whose texts, run together, give a folder path or a
// file name; "\" in that text is a folder break.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "import/file_info.h"
#include "platform/clock.h"
#include "platform/environment.h"

namespace ff {

// List text (each item followed by CR LF) to stored form (items joined by
// ";", none after the last): CR becomes ";", LF goes, trailing ";" go.
std::string TemplateToStored(std::string_view listText);
// Stored form to list text: every ";" becomes CR LF.
std::string StoredToTemplate(std::string_view stored);
// Removes every ";".
std::string RemoveSeparators(std::string_view text);

// Items of a list text and back (each item followed by CR LF).
std::vector<std::string> TemplateItems(std::string_view listText);
std::string ItemsToTemplate(const std::vector<std::string>& items);

// The 34 variable names of the editor's list, in its order.
inline constexpr std::array<std::string_view, 34> kVariableNames = {
    "System.Domainname",   "System.Computername",   "System.Username",
    "System.Date",         "System.Time",           "System.DateTime",
    "System.Year",         "System.Month",          "System.Day",
    "System.Hour",         "System.Minute",         "System.Second",
    "File.Filename",       "File.FileExtension",    "File.CreationDate",
    "File.CreationTime",   "File.CreationDateTime", "File.CreationYear",
    "File.CreationMonth",  "File.CreationDay",      "File.CreationHour",
    "File.CreationMinute", "File.CreationSecond",   "Incremental.Counter",
    "Picture.TakenDate",   "Picture.TakenTime",     "Picture.TakenDateTime",
    "Picture.TakenYear",   "Picture.TakenMonth",    "Picture.TakenDay",
    "Picture.TakenHour",   "Picture.TakenMinute",   "Picture.TakenSecond",
    "Picture.Camera"};

inline constexpr std::string_view kSpaceToken = "{Spc}";
inline constexpr std::string_view kCounterToken = "{Incremental.Counter}";

// Where the template's own counter token stands in an expansion until the
// counters number it: a character that no file name can hold, so that token
// text inside a card's file name, the root or a map folder stays text.
inline constexpr char kCounterMark = '\0';

// text with every counter mark written as the counter token again, for the
// log and for readers of an expansion that is not numbered yet.
std::string ShowCounterMarks(std::string_view text);

// A template prepared for expanding many files: its text split into the
// template's own text and the tokens it uses. A token counts when the text
// holds it written exactly so; then every occurrence in any letter case is
// replaced. Values are inserted once and never read again as template text.
class CompiledTemplate {
 public:
  explicit CompiledTemplate(std::string_view listText);

  // The common expansion for one file: tokens replaced by their values, ":"
  // turned into "." and "/" into "-" everywhere, and a "\" inside a value
  // into "-", so that only the template's own "\" breaks folders. The
  // template's own counter tokens become kCounterMark; unknown tokens stay.
  // Each clock token reads the clock once.
  // The Picture variables take their values from file.Picture(); without
  // it, the dates are the creation time's and the camera is empty.
  std::string Expand(const TFileInfo& file, const Environment& env, const Clock& clock) const;

  // True when the template uses a Picture variable: its files' own
  // metadata must be read before they are named.
  bool UsesPicture() const { return usesPicture_; }

 private:
  struct Segment {
    int token;  // -1: literal text
    std::string text;
  };
  std::vector<Segment> segments_;
  bool usesPicture_ = false;
};

// A file's own extension as it goes into a target name: a "\" in it turns
// into "-", since only a template's own "\" breaks folders.
std::string ExtensionText(std::string_view extension);

// The counter form: "-" and the number, zero-padded to at least 4 digits.
std::string CounterText(long long number);

}  // namespace ff
