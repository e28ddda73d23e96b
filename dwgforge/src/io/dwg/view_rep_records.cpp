#include "io/dwg/view_rep_records.h"

#include <variant>

namespace dwgforge::io::dwg {
namespace {

// The curve kinds of a view entry, by the type stored before the curve.
constexpr std::uint32_t kCurveArc = 11;
constexpr std::uint32_t kCurveLine = 19;
constexpr std::uint32_t kCurveLineOther = 23;
constexpr std::uint32_t kCurveSpline = 42;

// Least bits of one view entry on the data stream: five BL and two flags.
constexpr std::uint64_t kEntryBits = 12;

// Each curve kind's fields after the type stored before them; a kind without a
// layout has none.
template <typename Io>
void curve_fields(Io&, Of<Io, ViewRepCurveNone>) {}
template <typename Io>
void curve_fields(Io& io, Of<Io, ViewRepCurveLine> l) {
  io.point(l.start);
  io.point(l.end);
}
template <typename Io>
void curve_fields(Io& io, Of<Io, ViewRepCurveArc> a) {
  io.point(a.point1);
  io.point(a.point2);
  io.point(a.point3);
  for (auto* x : {&a.real1, &a.real2, &a.real3, &a.real4}) io.bd(*x);
}

// A counted list of a spline curve: its count and the two values after it, then as
// many items as the count says, each at least `bits` long. The count is written as
// the length of the list, so that a reader takes back exactly the items that follow;
// the two values after it as stored.
template <typename Io, typename H, typename L, typename Each>
void spline_list(Io& io, H& header, L& items, std::uint64_t bits, Each each) {
  std::int64_t count = 0;
  if constexpr (Io::kReading) {
    for (auto& v : header) io.bl(v);
    count = checked_count(io.in.data, static_cast<std::int32_t>(header[0]), bits);
  } else {
    count = static_cast<std::int64_t>(items.size());
    io.bl(items.size());
    io.bl(header[1]);
    io.bl(header[2]);
  }
  list_entries(io, items, count, Entries{bits}, each);
}

template <typename Io>
void curve_fields(Io& io, Of<Io, ViewRepCurveSpline> c) {
  io.bit(c.flag1);
  io.bit(c.flag2);
  io.bs(c.short_value);
  io.bd(c.real);
  const auto real = [](auto& io, auto& x) { io.bd(x); };
  spline_list(io, c.knot_header, c.knots, 2, real);
  spline_list(io, c.weight_header, c.weights, 2, real);
  spline_list(io, c.control_point_header, c.control_points, 6, [](auto& io, auto& p) { io.point(p); });
}

// The curve of a view entry, by the type stored before it; of an unknown kind only
// the type is kept, and nothing follows it.
template <typename Curve>
Curve curve_of_type(Take& io, std::uint32_t type) {
  Curve c;
  c.value = type;
  curve_fields(io, c);
  return c;
}
void curve(Take& io, ViewRepCurve& c) {
  std::uint32_t type = 0;
  io.bl(type);
  if (type == kCurveArc) {
    c = curve_of_type<ViewRepCurveArc>(io, type);
  } else if (type == kCurveLine || type == kCurveLineOther) {
    c = curve_of_type<ViewRepCurveLine>(io, type);
  } else if (type == kCurveSpline) {
    c = curve_of_type<ViewRepCurveSpline>(io, type);
  } else {
    c = curve_of_type<ViewRepCurveNone>(io, type);
  }
}
void curve(Put& io, const ViewRepCurve& curve) {
  std::visit(
      [&io](const auto& c) {
        io.bl(c.value);
        curve_fields(io, c);
      },
      curve);
}

template <typename Io, typename G>
void entry(Io& io, G& g) {
  io.bl(g.value_a);
  io.bl(g.value_b);
  list(io, g.sources, Entries{8, false, true, true}, [](auto& io, auto& link) {
    io.reference(4, link.first);
    io.bit(link.second);
  });
  io.bl(g.value_c);
  io.bit(g.flag_a);
  curve(io, g.curve);
  io.bit(g.flag_b);
}

// A named group of references: one reference more than the stored number, as a group
// always has one (also when the number is one the record cannot hold); an empty group
// is written with a single null reference.
template <typename Io, typename S>
void handle_set(Io& io, S& set) {
  io.text(set.name);
  const auto reference = [](auto& io, auto& h) { io.reference(4, h); };
  if constexpr (Io::kReading) {
    const std::int64_t n = checked_count(io.in.handles, io.in.data.read_bitshort(), 8);
    reference(io, set.handles.emplace_back());
    list_entries(io, set.handles, n, kReferences, reference);
  } else {
    io.bs(set.handles.empty() ? 0 : set.handles.size() - 1);
    if (set.handles.empty()) io.reference(4, kNoHandle);
    list_entries(io, set.handles, static_cast<std::int64_t>(set.handles.size()), kReferences, reference);
  }
}

template <typename Io, typename V>
void view_rep(Io& io, V& v) {
  for (auto& x : v.header_values) io.bl(x);
  io.text(v.name);
  io.bl(v.value_a);
  io.bl(v.value_b);
  io.text(v.source_name);
  io.bll(v.wide_a);
  io.bit(v.flag_a);
  io.bl(v.value_c);
  io.bll(v.wide_b);
  guid(io, v.value_d, v.short_a, v.short_b, v.raw_value);
  io.byte(v.byte_a);
  for (auto& x : v.transform) io.bd(x);
  io.bl(v.value_e);
  io.bll(v.wide_c);
  io.bl(v.value_f);
  io.bl(v.value_g);
  list(io, v.geometry, Entries{kEntryBits, false, false, true}, [](auto& io, auto& g) { entry(io, g); });
  io.reference(4, v.reference_a);
  io.reference(4, v.reference_b);
  io.reference(5, v.reference_c);
  io.reference(3, v.owned_a);
  io.reference(3, v.owned_b);
  io.reference(4, v.reference_d);
  io.reference(4, v.reference_e);
  io.rd(v.real_a);
  io.rd(v.real_b);
  io.bd(v.real_c);
  io.reference(5, v.reference_f);
  io.bit(v.flag_b);
  io.bs(v.short_c);
  io.reference(4, v.reference_g);
  io.reference(4, v.reference_h);
  list(io, v.handle_sets, Entries{8, false, true, true}, [](auto& io, auto& set) { handle_set(io, set); });
  // The owned reference stands exactly when the value before it is not 0.
  io.bl(v.value_h);
  if (v.value_h != 0) {
    if constexpr (Io::kReading) {
      io.reference(3, v.owned_c.emplace());
    } else {
      io.reference(3, v.owned_c.value_or(kNoHandle));
    }
  }
  io.bit(v.flag_c);
  io.reference(4, v.reference_i);
  io.bl(v.value_i);
  io.bl(v.value_j);
  io.bll(v.wide_d);
  io.bl(v.value_k);
  io.bl(v.value_l);
  io.bll(v.wide_e);
  // The section stands exactly when the bit before it is set.
  if constexpr (Io::kReading) {
    io.bit(v.flag_d);
    if (v.flag_d) v.section.emplace();
  } else {
    io.bit(v.section.has_value());
  }
  if (v.section) {
    io.text(v.section->name);
    io.bl(v.section->value);
    list(io, v.section->entries, Entries{16, false, false, true}, [](auto& io, auto& e) {
      io.byte(e.byte_a);
      io.byte(e.byte_b);
      io.reference(4, e.reference);
    });
  }
  io.reference(5, v.reference_j);
}

}  // namespace

GuidParts read_guid(BitReader& r) {
  GuidParts g;
  g.first = static_cast<std::uint32_t>(r.read_bitlong());
  g.second = static_cast<std::uint16_t>(r.read_bitshort());
  g.third = static_cast<std::uint16_t>(r.read_bitshort());
  for (int i = 0; i < 8; ++i) g.bytes |= static_cast<std::uint64_t>(r.read_byte()) << (8 * i);
  return g;
}

void write_guid(BitWriter& w, const GuidParts& g) {
  w.write_bit_long(static_cast<std::int32_t>(g.first));
  w.write_bit_short(static_cast<std::int16_t>(g.second));
  w.write_bit_short(static_cast<std::int16_t>(g.third));
  for (int i = 0; i < 8; ++i) w.write_byte(static_cast<std::uint8_t>(g.bytes >> (8 * i)));
}

ViewRep read_view_rep(ObjectBody& in) {
  Take io{in};
  ViewRep v;
  view_rep(io, v);
  return v;
}

void write_view_rep_body(BitWriter& d, BitWriter& handles, const ViewRep& v,
                         const std::function<Handle(Handle)>& kept) {
  BodyStreams out{d, handles, kept};
  Put io{out};
  view_rep(io, v);
}

}  // namespace dwgforge::io::dwg
