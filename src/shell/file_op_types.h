// The vocabulary of the file operation component: what to do, how, and the
// request as the shell function takes it. Progress and the outcome per file
// are the transfer's.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/outcome.h"

namespace ff {

enum class TStFileOp { fopCopy, fopDelete, fopMove, fopRename };

// Each option's value is the request flag it adds.
enum class TStFileOpOption : std::uint32_t {
  foAllowUndo = 0x40,
  foFilesOnly = 0x80,
  foNoConfirmation = 0x10,
  foNoConfirmMkDir = 0x200,
  foNoErrorUI = 0x400,
  foRenameCollision = 0x8,
  foSilent = 0x4,
  foSimpleProgress = 0x100,
};

class TStFileOpOptionsSet {
 public:
  constexpr TStFileOpOptionsSet() = default;
  constexpr TStFileOpOptionsSet(std::initializer_list<TStFileOpOption> options) {
    for (TStFileOpOption option : options) Include(option);
  }
  constexpr bool Contains(TStFileOpOption option) const {
    return (bits_ & static_cast<std::uint32_t>(option)) != 0;
  }
  constexpr void Include(TStFileOpOption option) { bits_ |= static_cast<std::uint32_t>(option); }
  constexpr void Exclude(TStFileOpOption option) { bits_ &= ~static_cast<std::uint32_t>(option); }
  // The request flags of all options in the set.
  constexpr std::uint32_t Flags() const { return bits_; }
  friend constexpr bool operator==(TStFileOpOptionsSet, TStFileOpOptionsSet) = default;

 private:
  std::uint32_t bits_ = 0;
};

// The error code of a file the operation did not reach or gave up because
// of a cancel (the platform's ERROR_CANCELLED).
inline constexpr int kErrorCancelled = 1223;

// Request function codes.
inline constexpr unsigned kFoMove = 1;
inline constexpr unsigned kFoCopy = 2;
inline constexpr unsigned kFoDelete = 3;
inline constexpr unsigned kFoRename = 4;
// Request flag: the target list holds one full target path per source.
inline constexpr std::uint32_t kFofMultiDestFiles = 0x1;

// One request as it is carried out: the function, the flags, and the source
// and target lists. In mapping mode targets[i] is the full target path of
// sources[i]; otherwise targets holds Destination alone (nothing for a
// delete).
struct FileOpRequest {
  unsigned function = 0;
  std::uint32_t flags = 0;
  bool mapped = false;
  std::vector<std::string> sources;
  std::vector<std::string> targets;
};

// The path list form: every path followed by a NUL character and the whole
// list by one more.
std::string PathListBuffer(const std::vector<std::string>& paths);

}  // namespace ff
