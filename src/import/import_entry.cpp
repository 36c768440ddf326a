#include "import/import_entry.h"

#include <algorithm>
#include <utility>

namespace ff {

void SortByKeys(ImportList& list, const std::vector<std::int64_t>& keys) {
  if (std::is_sorted(keys.begin(), keys.end())) return;
  std::vector<std::pair<std::int64_t, std::uint32_t>> order(list.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = {keys[i], i};
  std::sort(order.begin(), order.end());
  // Place i takes the entry at order[i]; followed cycle by cycle, a place
  // done is marked by pointing at itself.
  for (std::uint32_t start = 0; start < order.size(); ++start) {
    if (order[start].second == start) continue;
    ImportEntry held = std::move(list[start]);
    std::uint32_t at = start;
    while (order[at].second != start) {
      const std::uint32_t from = order[at].second;
      list[at] = std::move(list[from]);
      order[at].second = at;
      at = from;
    }
    list[at] = std::move(held);
    order[at].second = at;
  }
}

}  // namespace ff
