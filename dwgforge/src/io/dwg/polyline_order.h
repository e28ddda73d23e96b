// The vertex order check of R13 to R2000 polylines. Those files chain a polyline's
// vertex records from its first to its last by each record's next link; the
// vertices listed under the polyline are compared with that chain, and the tally of
// one read is reported in a notification that the converter reads back.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/handle.h"

namespace dwgforge::io::dwg {

inline constexpr char kPolylineOrderMarker[] = "QV3D-R2000-POLYLINE-ORDER";

enum class PolylineOrderVerdict : std::uint8_t { Agree, Differ, NoChain };

// The verdict for a polyline whose vertex records are `records` (in the order they
// were read) and whose chain runs from `first` to `last`; `next` gives a record's
// next link (none when the record has no link). The walk is incomplete when a link
// is missing or 0, or when it would hold more than records + 2 handles. A polyline
// with no vertex records and no chain agrees. When the verdict is Agree or Differ and
// `walk` is given, it receives the chain in walk order.
PolylineOrderVerdict polyline_order_verdict(const std::vector<Handle>& records, Handle first, Handle last,
                                            const std::function<std::optional<Handle>(Handle)>& next,
                                            std::vector<Handle>* walk = nullptr);

// The places of a polyline's vertex records (`records`, in the order they were read)
// in `order` (its own list, or a chain that agrees or differs): indices into
// `records`, sorted by their place, stably, when `order` places every record (a
// handle listed twice takes its later place); else the records as they were read.
std::vector<std::size_t> placed_vertex_order(const std::vector<Handle>& records, const std::vector<Handle>& order);

struct PolylineOrderTally {
  std::uint64_t agree = 0;
  std::vector<Handle> differ, nochain;  // polyline handles, in the order met
  void add(Handle polyline, PolylineOrderVerdict v);
};

// The first 8 handles in upper-case hexadecimal, joined by ",".
std::string short_hex_list(const std::vector<Handle>& handles);

// "QV3D-R2000-POLYLINE-ORDER agree=.. differ=.. nochain=.. differ_handles=.. nochain_handles=..".
std::string polyline_order_notification(const PolylineOrderTally& t);

}  // namespace dwgforge::io::dwg
