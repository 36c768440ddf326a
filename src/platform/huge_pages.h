// Large arrays in huge pages.
#pragma once

#include <cstddef>
#include <vector>

namespace ff {

// Asks the kernel to back the part of [data, data + bytes) that spans whole
// huge pages with huge pages as it is first touched: a list of a hundred
// thousand entries then costs a few dozen page faults instead of thousands.
// Only advice: where the kernel does not take it, nothing changes.
void AdviseHugePages(const void* data, std::size_t bytes);

// Reserves room for count elements in items (still empty) and gives that
// room AdviseHugePages.
template <typename T>
void ReserveHuge(std::vector<T>& items, std::size_t count) {
  items.reserve(count);
  AdviseHugePages(items.data(), items.capacity() * sizeof(T));
}

}  // namespace ff
