/*
 * Decides whether a polyline's linked vertices run in handle order, and turns an accepted chain or
 * list into a permutation of the records as read. polyline_order_verdict follows the links and can
 * hand its walk to placed_vertex_order, which yields indices and leaves the records untouched.
 * Verdicts gathered in a tally end up as one line of text.
 */
#include "io/dwg/polyline_order.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace dwgforge::io::dwg {
namespace {

std::vector<Handle> sorted_unique(std::vector<Handle> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

}  // namespace

PolylineOrderVerdict polyline_order_verdict(const std::vector<Handle>& records, Handle first, Handle last,
                                            const std::function<std::optional<Handle>(Handle)>& next,
                                            std::vector<Handle>* walk_out) {
  // No vertex records and no chain: nothing whose order could be in doubt.
  if (records.empty() && first == kNoHandle && last == kNoHandle) return PolylineOrderVerdict::Agree;
  std::vector<Handle> walk;
  Handle h = first;
  bool complete = false;
  // The cap makes a looping chain end: with three records, 0x30 to 0x31 and back stops after five
  // handles, still incomplete. A walk that reaches `last` one handle too late is refused by the
  // size test below.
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
  // Equal sizes before and after removing duplicates mean no handle repeats, so equal sorted lists
  // prove that the chain visits each record exactly once.
  if (records.size() != walk.size() || a.size() != records.size() || b.size() != walk.size() || a != b) {
    return PolylineOrderVerdict::NoChain;
  }
  // `a` is sorted, so Agree means the chain climbs in handle order; the order in which the records
  // were read plays no part.
  const PolylineOrderVerdict v = walk == a ? PolylineOrderVerdict::Agree : PolylineOrderVerdict::Differ;
  if (walk_out != nullptr) *walk_out = std::move(walk);
  return v;
}

std::vector<std::size_t> placed_vertex_order(const std::vector<Handle>& records, const std::vector<Handle>& order) {
  std::vector<std::size_t> out(records.size());
  std::iota(out.begin(), out.end(), std::size_t{0});
  if (order.empty()) return out;
  std::unordered_map<Handle, std::size_t> place;
  place.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) place[order[i]] = i;
  std::vector<std::size_t> at(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto it = place.find(records[i]);
    // A single unplaced record gives up the whole ordering; `out` still holds 0, 1, 2 and so on
    // here.
    if (it == place.end()) return out;
    at[i] = it->second;
  }
  // Records 0x30, 0x31, 0x32 with order 0x32, 0x30, 0x31 get places 1, 2, 0, so the result is 2,
  // 0, 1.
  std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) { return at[a] < at[b]; });
  return out;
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
  // Only the printed handles are cut; the notification's counts come from the full lists, so ten
  // handles show as nochain=10 with eight listed.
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
