// A fast 128-bit hash of file content (XXH3), to tell a good copy from a bad
// one. Not cryptographic: it catches damage, not forgery.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ff {

struct ContentDigest {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  friend bool operator==(const ContentDigest&, const ContentDigest&) = default;
};

// A digest as it is noted: 32 hex digits, the high half first.
std::string DigestHex(const ContentDigest& digest);
// The digest noted as hex; none for any other text (an empty one among
// them).
std::optional<ContentDigest> DigestFromHex(std::string_view hex);

// Hashes bytes fed in pieces; Digest may be asked at any time.
class ContentHash {
 public:
  ContentHash();
  ~ContentHash();
  ContentHash(const ContentHash&) = delete;
  ContentHash& operator=(const ContentHash&) = delete;

  void Reset();
  void Update(const void* data, std::size_t size);
  ContentDigest Digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ff
