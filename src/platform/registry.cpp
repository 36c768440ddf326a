/*
 * Implements the Registry from registry.h. Reads go through Current(), which keeps the parsed hive
 * document in cache_ and parses the file again only when its stat stamp (device, inode, size,
 * modification time) differs from the one taken last. Every change goes through Modify and
 * ModifyLocked: they create the folder, take the lock file, read and parse the hive again, apply a
 * lambda, and rewrite the file with ReplaceFile only when that lambda reports a change, then
 * refresh the cache. The open key is held as a full path in current_, and the value readers look
 * it up in the current document on each call.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/store_report.h"

namespace ff {
namespace {

// Builds texts such as: Failed to get data for 'Width', that is the format, a space and the name
// in single quotes.
[[noreturn]] void Fail(const char* format, std::string_view name) {
  throw Error(std::string(format) + " '" + std::string(name) + "'");
}

[[noreturn]] void GetFailed(std::string_view name) { Fail("Failed to get data for", name); }
[[noreturn]] void SetFailed(std::string_view name) { Fail("Failed to set data for", name); }
[[noreturn]] void WrongType(std::string_view name) { Fail("Invalid data type for", name); }

std::string_view TrimBackslashes(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return key;
}

// Compares every field. A null old (the value is absent) never counts as the same, so writing a
// missing value is always a change.
bool SameData(const RegValue* old, const RegValue& value) {
  return old && old->name == value.name && old->type == value.type && old->text == value.text &&
         old->number == value.number && old->bytes == value.bytes;
}

// Wording for the report of a wrong-typed setting. Every type other than the two text types and
// the number type, unknown ones included, is called binary data.
std::string KindOf(std::uint32_t type) {
  switch (type) {
    case kRegSz:
    case kRegExpandSz:
      return "a text";
    case kRegDword:
      return "a number";
    default:
      return "binary data";
  }
}

// Rejects control bytes below 0x20 and DEL. Bytes from 0x80 up pass, so UTF-8 names can be stored.
bool NameStorable(std::string_view name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

std::string_view HiveName(RootKey root) {
  return root == RootKey::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// file_ and lock_ are derived from folder_, which the member order initialises first. For example,
// folder /f and CurrentUser give /f/HKEY_CURRENT_USER.reg and /f/HKEY_CURRENT_USER.reg.lock.
Registry::Registry(RootKey root, std::string folder)
    : root_(root),
      folder_(std::move(folder)),
      file_(JoinPath(folder_, std::string(HiveName(root)) + ".reg")),
      lock_(file_ + ".lock") {}

// For example, key \Software\App under CurrentUser gives HKEY_CURRENT_USER\Software\App. An empty
// key, or one made only of backslashes, gives the bare hive name.
std::string Registry::FullPath(std::string_view key) const {
  std::string path(HiveName(root_));
  key = TrimBackslashes(key);
  if (!key.empty()) path.append("\\").append(key);
  return path;
}

// A file that cannot be stat'ed gives the default stamp with exists false. Two missing files
// therefore compare equal, and a cached empty document stays valid while the file stays absent.
Registry::Stamp Registry::StampOf() const {
  struct stat st {};
  if (::stat(file_.c_str(), &st) != 0) return Stamp{};
  return Stamp{true, st.st_dev, st.st_ino, st.st_size,
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Answers true when doc holds usable data: the parsed text, or an empty document after the bad
// file vanished or was moved aside. It answers false only when the bad file stays in place. With
// locked false, one retry under the lock reads the file again and calls Load with locked true, so
// the recursion stops after that retry.
bool Registry::Load(const std::string& text, RegDocument& doc, bool locked) {
  std::string problem;
  if (ParseRegText(text, doc, problem)) return true;
  if (!locked) {
    // Decide under the lock: another process may be replacing the file.
    FileLock lock(lock_);
    // When the lock cannot be taken, control falls through and the file is moved aside without it.
    if (lock.locked()) {
      std::string again;
      if (const Status read = ReadWholeFile(file_, again); !read.ok()) {
        doc = RegDocument();
        // A file that is gone by now reads as an empty hive (true). Any other read error leaves
        // doc empty and answers false.
        return read.error() == ENOENT;
      }
      return Load(again, doc, true);
    }
  }
  // doc is emptied first, so the caller sees an empty hive whether or not the move succeeds.
  doc = RegDocument();
  // Beside the file a link points to, so that the link stays a link.
  std::string aside;
  if (const Status moved = MoveAside(LinkTarget(file_), ".corrupt", aside); !moved.ok()) {
    ReportStoreProblem("the settings file '" + file_ + "' cannot be read (" + problem +
                       ") nor moved aside (" + ErrnoText(moved.error()) +
                       "); its settings are not used");
    return false;
  }
  ReportStoreProblem("the settings file '" + file_ + "' cannot be read (" + problem +
                     "); it was kept as '" + aside + "' and the settings start empty");
  return true;
}

// Returns the cache while the stamp matches. Otherwise it reads the file again and resets
// readError_. A missing file or a missing folder level reads as an empty hive with no report;
// other read errors are kept in readError_ and reported.
const RegDocument& Registry::Current() {
  const Stamp stamp = StampOf();
  if (cacheStamp_ && *cacheStamp_ == stamp) return cache_;
  RegDocument doc;
  std::string text;
  readError_ = 0;
  const int error = ReadWholeFile(file_, text).error();
  if (error == 0) {
    Load(text, doc, false);
  } else if (error != ENOENT && error != ENOTDIR) {  // not missing, but unreadable
    readError_ = error;
    ReportStoreProblem("the settings file '" + file_ + "' cannot be read (" + ErrnoText(error) +
                       "); the defaults are used");
  }
  cache_ = std::move(doc);
  // The stamp is taken again rather than reusing stamp, because Load may have moved the file
  // aside, which changes its stamp.
  cacheStamp_ = StampOf();
  return cache_;
}

// The errno of a failed change goes to lastError_ for WriteProblem. A success leaves the earlier
// lastError_ unchanged.
template <typename Change>
bool Registry::Modify(Change change, int& error) {
  const bool stored = ModifyLocked(change, error);
  if (!stored) lastError_ = error;
  return stored;
}

template <typename Change>
bool Registry::ModifyLocked(Change change, int& error) {
  // The folder is made before locking because the lock file lives in it.
  if (const Status made = MakeFolders(folder_); !made.ok()) {
    error = made.error();
    return false;
  }
  FileLock lock(lock_);
  if (!lock.locked()) {
    error = lock.status().error();
    return false;
  }
  RegDocument doc;
  std::string text;
  // A missing file starts an empty document and still lets change run. Any other read error stores
  // nothing.
  if (const Status read = ReadWholeFile(file_, text); !read.ok()) {
    error = read.error();
    if (error != ENOENT) return false;
  } else if (!Load(text, doc, true)) {
    error = EIO;  // the unreadable file could not be moved aside: never overwrite it
    return false;
  }
  // change answers whether it altered doc. When it answers false nothing is written, but the cache
  // still takes the freshly read document.
  if (change(doc)) {
    if (const Status replaced = ReplaceFile(file_, FormatRegText(doc)); !replaced.ok()) {
      error = replaced.error();
      return false;
    }
  }
  // Caching the written document with the new stamp keeps the next Current() from reading back the
  // file this process just wrote.
  cache_ = std::move(doc);
  cacheStamp_ = StampOf();
  return true;
}

// For an existing key, OpenKey checks write access to the hive file and opens or creates the lock
// file, so a key opened for full access can later be changed. For a missing key with canCreate,
// the lambda answers false when another process already created the key, so nothing is rewritten
// in that case.
bool Registry::OpenKey(std::string_view key, bool canCreate) {
  CloseKey();
  if (!NameStorable(key)) return false;  // a key line cannot hold a line break
  const std::string path = FullPath(key);
  if (Current().Exists(path)) {
    // The assignment also resets lastError_ to 0 on success.
    if ((lastError_ = WriteAccess(file_).error()) != 0) return false;
    const int fd = ::open(lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      lastError_ = errno;
      return false;
    }
    ::close(fd);
    current_ = path;
    return true;
  }
  if (!canCreate) {
    // A missing key reports ENOENT, unless the hive could not be read; then that read's errno is
    // the reason given.
    lastError_ = readError_ != 0 ? readError_ : ENOENT;
    return false;
  }
  int error = 0;
  if (!Modify(
          [&](RegDocument& doc) {
            if (doc.Find(path)) return false;
            doc.Ensure(path);
            return true;
          },
          error))
    return false;
  current_ = path;
  return true;
}

// No write check is made here. readOnly_ makes Store compare values instead of writing them.
bool Registry::OpenKeyForReading(std::string_view key) {
  CloseKey();
  if (!NameStorable(key)) return false;
  const std::string path = FullPath(key);
  if (!Current().Exists(path)) return false;
  current_ = path;
  readOnly_ = true;
  return true;
}

// readOnly_ is cleared too, so the next OpenKey gives full access.
void Registry::CloseKey() {
  current_.clear();
  readOnly_ = false;
}

bool Registry::KeyExists(std::string_view key) { return Current().Exists(FullPath(key)); }

// Calling Current() first refreshes readError_ from the file as it is now.
bool Registry::Unreadable() {
  Current();
  return readError_ != 0;
}

// Uses the errno of the last failed opening or change when there is one. Otherwise it asks
// WriteAccess now, and EIO is used when that finds no error, so the text always carries a reason.
std::string Registry::WriteProblem() const {
  int error = lastError_ != 0 ? lastError_ : WriteAccess(file_).error();
  if (error == 0) error = EIO;
  return "the settings file '" + file_ + "' cannot be written (" + ErrnoText(error) + ")";
}

// The key is looked up on every call, so values written by another process appear once the file's
// stamp changes. The pointer points into cache_, which the next re-read replaces, so it must not
// be kept across later calls.
const RegValue* Registry::Find(std::string_view name) {
  if (current_.empty()) return nullptr;
  const RegKey* key = Current().Find(current_);
  return key ? key->Find(name) : nullptr;
}

const RegValue& Registry::Get(std::string_view name) {
  const RegValue* value = Find(name);
  if (!value) GetFailed(name);
  return *value;
}

bool Registry::ValueExists(std::string_view name) { return Find(name) != nullptr; }

std::optional<RegDataType> Registry::GetDataType(std::string_view name) {
  const RegValue* value = Find(name);
  if (!value) return std::nullopt;
  switch (value->type) {
    case kRegSz:
      return RegDataType::String;
    case kRegExpandSz:
      return RegDataType::ExpandString;
    case kRegDword:
      return RegDataType::Integer;
    case kRegBinary:
      return RegDataType::Binary;
    default:
      return RegDataType::Unknown;
  }
}

std::string Registry::ReadString(std::string_view name) {
  const RegValue& value = Get(name);
  if (value.type != kRegSz && value.type != kRegExpandSz) WrongType(name);
  return value.text;
}

// The size is checked before the type, so an oversized value throws "Failed to get data" even when
// its type is also wrong.
std::int32_t Registry::ReadInteger(std::string_view name) {
  const RegValue& value = Get(name);
  if (value.DataSize() > 4) GetFailed(name);
  if (value.type != kRegDword) WrongType(name);
  // The stored unsigned number is reinterpreted, so 0xFFFFFFFF reads as -1.
  return static_cast<std::int32_t>(value.number);
}

bool Registry::ReadBool(std::string_view name) { return ReadInteger(name) != 0; }

// A missing value is silent. A present value of another type is reported with the file, the name,
// the kind found and the kind expected.
bool Registry::SettingOfType(std::string_view name, std::initializer_list<std::uint32_t> types,
                             const char* expected) {
  const RegValue* value = Find(name);
  if (!value) return false;
  for (std::uint32_t type : types)
    if (value->type == type) return true;
  ReportStoreProblem("the settings file '" + file_ + "' holds the value '" + std::string(name) +
                     "' in " + KindOf(value->type) + " where " + expected +
                     " belongs; its default is used");
  return false;
}

std::optional<std::string> Registry::StringSetting(std::string_view name) {
  if (!SettingOfType(name, {kRegSz, kRegExpandSz}, "a text")) return std::nullopt;
  return Find(name)->text;
}

std::optional<std::int32_t> Registry::IntegerSetting(std::string_view name) {
  if (!SettingOfType(name, {kRegDword}, "a number")) return std::nullopt;
  return static_cast<std::int32_t>(Find(name)->number);
}

std::optional<bool> Registry::BoolSetting(std::string_view name) {
  const auto number = IntegerSetting(name);
  if (!number) return std::nullopt;
  return *number != 0;
}

// Without an open key, or with a name holding control bytes, Store throws before any file access.
// On a read-only key an identical value succeeds without writing, and a different one records the
// WriteAccess errno and throws. Otherwise Modify reads the file again, skips unchanged data and
// recreates the key through Ensure.
void Registry::Store(RegValue value) {
  if (current_.empty() || !NameStorable(value.name)) SetFailed(value.name);
  if (readOnly_) {
    if (!SameData(Find(value.name), value)) {
      lastError_ = WriteAccess(file_).error();
      SetFailed(value.name);
    }
    return;
  }
  // The name is copied because value is moved into the document inside the lambda, while SetFailed
  // still needs the name afterwards.
  const std::string name = value.name;
  int error = 0;
  if (!Modify(
          [&](RegDocument& doc) {
            // A value that holds these data already is left alone: nothing
            // is written, so saving unchanged settings costs no disk flush.
            if (const RegKey* key = doc.Find(current_))
              if (SameData(key->Find(value.name), value)) return false;
            doc.Ensure(current_).Set(std::move(value));
            return true;
          },
          error))
    SetFailed(name);
}

void Registry::WriteString(std::string_view name, std::string_view value) {
  Store(RegValue{std::string(name), kRegSz, std::string(value), 0, {}});
}

void Registry::WriteExpandString(std::string_view name, std::string_view value) {
  Store(RegValue{std::string(name), kRegExpandSz, std::string(value), 0, {}});
}

void Registry::WriteInteger(std::string_view name, std::int32_t value) {
  // A negative number is kept in two's complement, so -1 is stored as 0xFFFFFFFF.
  Store(RegValue{std::string(name), kRegDword, {}, static_cast<std::uint32_t>(value), {}});
}

void Registry::WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }

// The file is rewritten only when Erase removed something. A missing value and a failed write both
// answer false.
bool Registry::DeleteValue(std::string_view name) {
  if (current_.empty()) return false;
  bool existed = false;
  int error = 0;
  const bool stored = Modify(
      [&](RegDocument& doc) {
        RegKey* key = doc.Find(current_);
        existed = key && key->Erase(name);
        return existed;
      },
      error);
  return stored && existed;
}

}  // namespace ff
