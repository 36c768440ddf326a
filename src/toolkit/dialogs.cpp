/*
 * Stands in for real dialogs, answering each kind from a queue filled beforehand and recording
 * every request in asked as kind, text and a detail. A dialog asked for with its queue empty
 * throws logic_error. Progress boxes report through ScriptedProgress, which counts updates and can
 * answer cancel after a set number.
 */
#include "toolkit/dialogs.h"

#include <stdexcept>

namespace ff {
namespace {

const char* KindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::kError:
      return "error";
    case MessageKind::kInformation:
      return "information";
    // Any kind other than error or information is reported as "confirmation".
    default:
      return "confirmation";
  }
}

class ScriptedProgress : public ProgressBox {
 public:
  explicit ScriptedProgress(ScriptedDialogs& owner) : owner_(owner) {}
  bool Update(std::uint64_t, std::uint64_t, const std::string& text) override {
    owner_.progressTexts.push_back(text);
    ++updates_;
    // A negative cancelProgressAfter never cancels. With 2, the first two updates continue and the
    // third answers false.
    return owner_.cancelProgressAfter < 0 || updates_ <= owner_.cancelProgressAfter;
  }

 private:
  ScriptedDialogs& owner_;
  long updates_ = 0;
};

}  // namespace

MessageResult ScriptedDialogs::Message(const std::string& text, MessageKind kind, MessageButtons) {
  // Recorded before the empty check, so asked shows even an unexpected box.
  asked.push_back({"message", text, KindName(kind)});
  if (messageAnswers.empty()) throw std::logic_error("unexpected message box: " + text);
  // whileMessageShown runs while the box counts as open, before its answer is taken.
  if (whileMessageShown) whileMessageShown();
  const MessageResult answer = messageAnswers.front();
  messageAnswers.pop_front();
  return answer;
}

std::string ScriptedDialogs::Input(const std::string& caption, const std::string& prompt,
                                   const std::string& defaultText) {
  asked.push_back({"input", prompt, caption});
  if (inputAnswers.empty()) throw std::logic_error("unexpected input box: " + prompt);
  std::string answer = inputAnswers.front();
  inputAnswers.pop_front();
  // kInputCancel yields defaultText; any other answer is cut to 255 characters.
  return answer == kInputCancel ? defaultText : answer.substr(0, 255);
}

FolderChoice ScriptedDialogs::ChooseFolder(const std::string& title, const std::string& start) {
  asked.push_back({"folder", title, start});
  if (folderAnswers.empty()) throw std::logic_error("unexpected folder chooser: " + title);
  FolderChoice answer = folderAnswers.front();
  folderAnswers.pop_front();
  return answer;
}

FileChoice ScriptedDialogs::ChooseFile(const std::string& title, const std::string& filter,
                                       const std::string&) {
  asked.push_back({"file", title, filter});
  if (fileAnswers.empty()) throw std::logic_error("unexpected file chooser: " + title);
  FileChoice answer = fileAnswers.front();
  fileAnswers.pop_front();
  return answer;
}

std::unique_ptr<ProgressBox> ScriptedDialogs::Progress(const std::string& title) {
  asked.push_back({"progress", title, {}});
  // The box keeps a reference to these dialogs and must not outlive them.
  return std::make_unique<ScriptedProgress>(*this);
}

bool ScriptedDialogs::Notify(const std::string& title, const std::string& text) {
  asked.push_back({"notification", text, title});
  return notificationsShown;
}

std::vector<std::string> ScriptedDialogs::Messages() const {
  std::vector<std::string> texts;
  // The texts of message boxes only, in the order they were asked.
  for (const Asked& a : asked)
    if (a.kind == "message") texts.push_back(a.text);
  return texts;
}

}  // namespace ff
