#include "history/import_history.h"

#include <cctype>
#include <cstdlib>
#include <future>
#include <memory>

#include "history/shared_history.h"
#include "history/sqlite_history.h"
#include "platform/paths.h"

namespace ff {
namespace {

constexpr std::int64_t kQuarterHourNs = 15LL * 60 * 1'000'000'000;
constexpr std::int64_t kDayNs = 24LL * 60 * 60 * 1'000'000'000;

// A card's view with the history it came from.
class OwningCardImports : public PastImports {
 public:
  OwningCardImports(std::unique_ptr<ImportHistory> history, std::unique_ptr<PastImports> card)
      : history_(std::move(history)), card_(std::move(card)) {}
  bool ImportedBefore(const ImportEntry& entry) override { return card_->ImportedBefore(entry); }
  std::string Record(const std::vector<Arrived>& arrived) override {
    return card_->Record(arrived);
  }
  Copy RecordedCopy(const ImportEntry& entry) override { return card_->RecordedCopy(entry); }
  Status ClaimFiles(const std::vector<const ImportEntry*>& entries,
                    std::vector<Claim>& claims) override {
    return card_->ClaimFiles(entries, claims);
  }

 private:
  std::unique_ptr<ImportHistory> history_;
  std::unique_ptr<PastImports> card_;  // of history_: goes first
};

// A shared history is reached over the network: it is connected to while
// the card is scanned, and waited for when first asked.
class DeferredCardImports : public PastImports {
 public:
  DeferredCardImports(const std::string& where, const std::string& sourceFolder, std::int64_t now,
                      const MountSource& mounts)
      : opening_(std::async(std::launch::async, [=] {
                   auto opened = std::make_shared<Opened>();
                   opened->card = OpenNow(where, sourceFolder, now, opened->status, mounts);
                   return opened;
                 }).share()) {}
  bool Ready(std::string& problem) override {
    const Opened& opened = *opening_.get();
    problem = opened.status.ok() ? std::string() : opened.status.Text();
    return opened.card != nullptr;
  }
  bool ImportedBefore(const ImportEntry& entry) override {
    PastImports* card = Card();
    return card && card->ImportedBefore(entry);
  }
  std::string Record(const std::vector<Arrived>& arrived) override {
    PastImports* card = Card();
    return card ? card->Record(arrived) : opening_.get()->status.Text();
  }
  Copy RecordedCopy(const ImportEntry& entry) override {
    PastImports* card = Card();
    return card ? card->RecordedCopy(entry) : Copy{};
  }
  Status ClaimFiles(const std::vector<const ImportEntry*>& entries,
                    std::vector<Claim>& claims) override {
    PastImports* card = Card();
    return card ? card->ClaimFiles(entries, claims) : opening_.get()->status;
  }

  static std::unique_ptr<PastImports> OpenNow(const std::string& where,
                                              const std::string& sourceFolder, std::int64_t now,
                                              Status& status, const MountSource& mounts);

 private:
  struct Opened {
    std::unique_ptr<PastImports> card;
    Status status;
  };
  PastImports* Card() { return opening_.get()->card.get(); }
  std::shared_future<std::shared_ptr<Opened>> opening_;
};

}  // namespace

std::unique_ptr<PastImports> OpenCardHistory(const std::string& where,
                                             const std::string& sourceFolder, std::int64_t now,
                                             Status& status, const MountSource& mounts) {
  status = {};
  if (IsSharedHistory(where))
    return std::make_unique<DeferredCardImports>(where, sourceFolder, now, mounts);
  return DeferredCardImports::OpenNow(where, sourceFolder, now, status, mounts);
}

std::unique_ptr<PastImports> DeferredCardImports::OpenNow(const std::string& where,
                                                          const std::string& sourceFolder,
                                                          std::int64_t now, Status& status,
                                                          const MountSource& mounts) {
  std::unique_ptr<ImportHistory> history = ImportHistory::Open(where, status, mounts);
  if (!history) return nullptr;
  Status read;
  std::unique_ptr<PastImports> card =
      history->ForCard(IdentifyCard(sourceFolder, mounts), now, read);
  if (!card) {
    status = read;
    return nullptr;
  }
  return std::make_unique<OwningCardImports>(std::move(history), std::move(card));
}

bool SameFileTime(Instant a, Instant b) {
  const std::int64_t apart = Nanoseconds(a) - Nanoseconds(b);
  return apart % kQuarterHourNs == 0 && apart <= kDayNs && apart >= -kDayNs;
}

std::string ImportHistory::DefaultPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base =
      data && IsFullPath(data) ? std::string(data) : JoinPath(HomeFolder(), ".local/share");
  return JoinPath(base, "fotoferry/history.sqlite");
}

bool IsSharedHistory(const std::string& where) {
  if (where.starts_with("postgresql://") || where.starts_with("postgres://")) return true;
  // A connection string: "key=value" pairs, as "service=studio" or
  // "host=nas dbname=fotoferry"; a path is never taken for one.
  if (where.empty() || where.front() == '/' || where.front() == '.' || where.front() == '~')
    return false;
  const std::size_t equals = where.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  for (std::size_t i = 0; i < equals; ++i)
    if (!std::isalnum(static_cast<unsigned char>(where[i])) && where[i] != '_') return false;
  return true;
}

std::unique_ptr<ImportHistory> ImportHistory::Open(const std::string& where, Status& status,
                                                   const MountSource& mounts) {
  if (IsSharedHistory(where)) return OpenSharedHistory(where, status);
  return OpenHistoryFile(where, status, mounts);
}

}  // namespace ff
