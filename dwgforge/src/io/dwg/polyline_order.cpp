#include "io/dwg/polyline_order.h"

#include <algorithm>

namespace dwgforge::io::dwg {
namespace {

std::vector<Handle> sorted_unique(std::vector<Handle> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

}  // namespace

PolylineOrderVerdict polyline_order_verdict(const std::vector<Handle>& records, Handle first, Handle last,
                                            const std::function<std::optional<Handle>(Handle)>& next) {
  // No vertex records and no chain: nothing whose order could be in doubt.
  if (records.empty() && first == kNoHandle && last == kNoHandle) return PolylineOrderVerdict::Agree;
  std::vector<Handle> walk;
  Handle h = first;
  bool complete = false;
  while (walk.size() < records.size() + 2) {
    walk.push_back(h);
    if (h == last) {
      complete = true;
      break;
    }
    const std::optional<Handle> n = next(h);
    if (!n || *n == kNoHandle) break;
    h = *n;
  }
  if (!complete) return PolylineOrderVerdict::NoChain;
  const std::vector<Handle> a = sorted_unique(records), b = sorted_unique(walk);
  if (records.size() != walk.size() || a.size() != records.size() || b.size() != walk.size() || a != b) {
    return PolylineOrderVerdict::NoChain;
  }
  return walk == a ? PolylineOrderVerdict::Agree : PolylineOrderVerdict::Differ;
}

void PolylineOrderTally::add(Handle polyline, PolylineOrderVerdict v) {
  switch (v) {
    case PolylineOrderVerdict::Agree: ++agree; break;
    case PolylineOrderVerdict::Differ: differ.push_back(polyline); break;
    case PolylineOrderVerdict::NoChain: nochain.push_back(polyline); break;
  }
}

std::string short_hex_list(const std::vector<Handle>& handles) {
  std::string out;
  for (std::size_t i = 0; i < handles.size() && i < 8; ++i) {
    if (i > 0) out += ',';
    out += handle_hex(handles[i]);
  }
  return out;
}

std::string polyline_order_notification(const PolylineOrderTally& t) {
  return std::string(kPolylineOrderMarker) + " agree=" + std::to_string(t.agree) +
         " differ=" + std::to_string(t.differ.size()) + " nochain=" + std::to_string(t.nochain.size()) +
         " differ_handles=" + short_hex_list(t.differ) + " nochain_handles=" + short_hex_list(t.nochain);
}

}  // namespace dwgforge::io::dwg
