/*
 * Wraps the XXH3 128-bit streaming state of xxHash behind ContentHash, and converts digests to and
 * from 32 hex digits.
 */
#include "transfer/content_hash.h"

#include <xxhash.h>

#include <charconv>
#include <cstdio>

namespace ff {

// Kept out of the header so that xxhash.h stays private to this file. It is created and freed
// along with its ContentHash.
struct ContentHash::State {
  XXH3_state_t* xxh = XXH3_createState();
  ~State() { XXH3_freeState(xxh); }
};

ContentHash::ContentHash() : state_(std::make_unique<State>()) { Reset(); }

ContentHash::~ContentHash() = default;

void ContentHash::Reset() { XXH3_128bits_reset(state_->xxh); }

void ContentHash::Update(const void* data, std::size_t size) {
  XXH3_128bits_update(state_->xxh, data, size);
}

// Computing a digest leaves the state unchanged, so more Update calls may follow.
ContentDigest ContentHash::Digest() const {
  const XXH128_hash_t hash = XXH3_128bits_digest(state_->xxh);
  return {hash.low64, hash.high64};
}

std::string DigestHex(const ContentDigest& digest) {
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(digest.high),
                static_cast<unsigned long long>(digest.low));
  return text;
}

// Both halves must parse completely as base 16, so a "0x" prefix, a sign or a space fails.
// Upper-case and lower-case digits are both accepted.
std::optional<ContentDigest> DigestFromHex(std::string_view hex) {
  if (hex.size() != 32) return std::nullopt;
  ContentDigest digest;
  const auto half = [](std::string_view text, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size();
  };
  if (!half(hex.substr(0, 16), digest.high) || !half(hex.substr(16), digest.low))
    return std::nullopt;
  return digest;
}

}  // namespace ff
