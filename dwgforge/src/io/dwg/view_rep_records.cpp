#include "io/dwg/view_rep_records.h"

#include <type_traits>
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

std::uint32_t data_long(BitReader& r) { return static_cast<std::uint32_t>(r.read_bitlong()); }

// A counted list of a spline curve: its count and the two values after it, then as
// many items as the count says, each at least `bits` long.
template <typename Item, typename Read>
std::vector<Item> read_counted(BitReader& r, std::array<std::uint32_t, 3>& header, std::uint64_t bits, Read read) {
  for (std::uint32_t& v : header) v = data_long(r);
  std::vector<Item> items;
  const std::int64_t count = checked_count(r, static_cast<std::int32_t>(header[0]), bits);
  for (std::int64_t i = 0; i < count && !r.failed(); ++i) items.push_back(read());
  return items;
}

ViewRepCurve read_curve(BitReader& r, std::uint32_t type) {
  if (type == kCurveArc) {
    ViewRepCurveArc a;
    a.value = type;
    a.point1 = r.read_3bd();
    a.point2 = r.read_3bd();
    a.point3 = r.read_3bd();
    for (double* x : {&a.real1, &a.real2, &a.real3, &a.real4}) *x = r.read_bitdouble();
    return a;
  }
  if (type == kCurveLine || type == kCurveLineOther) {
    ViewRepCurveLine l;
    l.value = type;
    l.start = r.read_3bd();
    l.end = r.read_3bd();
    return l;
  }
  if (type == kCurveSpline) {
    ViewRepCurveSpline c;
    c.value = type;
    c.flag1 = r.read_bit();
    c.flag2 = r.read_bit();
    c.short_value = static_cast<std::uint16_t>(r.read_bitshort());
    c.real = r.read_bitdouble();
    c.knots = read_counted<double>(r, c.knot_header, 2, [&] { return r.read_bitdouble(); });
    c.weights = read_counted<double>(r, c.weight_header, 2, [&] { return r.read_bitdouble(); });
    c.control_points = read_counted<Vector3>(r, c.control_point_header, 6, [&] { return r.read_3bd(); });
    return c;
  }
  return ViewRepCurveNone{};  // nothing of an unknown kind is stored
}

ViewRepGeometry read_entry(ObjectBody& in) {
  BitReader& r = in.data;
  ViewRepGeometry g;
  g.value_a = data_long(r);
  g.value_b = data_long(r);
  const std::int64_t links = checked_count(in.handles, r.read_bitlong(), 8);
  for (std::int64_t i = 0; i < links && !r.failed() && !in.handles.failed(); ++i) {
    const Handle h = read_reference(in);
    g.sources.emplace_back(h, r.read_bit());
  }
  g.value_c = data_long(r);
  g.flag_a = r.read_bit();
  g.curve = read_curve(r, data_long(r));
  g.flag_b = r.read_bit();
  return g;
}

// A spline list's count as written: the length of the list, so that a reader takes
// back exactly the items that follow; the two values after it as stored.
void write_counted_header(BitWriter& d, const std::array<std::uint32_t, 3>& header, std::size_t size) {
  d.write_bit_long(static_cast<std::int32_t>(size));
  d.write_bit_long(static_cast<std::int32_t>(header[1]));
  d.write_bit_long(static_cast<std::int32_t>(header[2]));
}

void write_curve(BitWriter& d, const ViewRepCurve& curve) {
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, ViewRepCurveLine>) {
          d.write_bit_long(static_cast<std::int32_t>(c.value));
          d.write_3bit_double(c.start);
          d.write_3bit_double(c.end);
        } else if constexpr (std::is_same_v<T, ViewRepCurveArc>) {
          d.write_bit_long(static_cast<std::int32_t>(c.value));
          d.write_3bit_double(c.point1);
          d.write_3bit_double(c.point2);
          d.write_3bit_double(c.point3);
          for (double x : {c.real1, c.real2, c.real3, c.real4}) d.write_bit_double(x);
        } else if constexpr (std::is_same_v<T, ViewRepCurveSpline>) {
          d.write_bit_long(static_cast<std::int32_t>(c.value));
          d.write_bit(c.flag1);
          d.write_bit(c.flag2);
          d.write_bit_short(static_cast<std::int16_t>(c.short_value));
          d.write_bit_double(c.real);
          write_counted_header(d, c.knot_header, c.knots.size());
          for (double x : c.knots) d.write_bit_double(x);
          write_counted_header(d, c.weight_header, c.weights.size());
          for (double x : c.weights) d.write_bit_double(x);
          write_counted_header(d, c.control_point_header, c.control_points.size());
          for (const Vector3& p : c.control_points) d.write_3bit_double(p);
        } else {
          d.write_bit_long(0);  // no curve
        }
      },
      curve);
}

}  // namespace

GuidParts read_guid(BitReader& r) {
  GuidParts g;
  g.first = data_long(r);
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
  BitReader& r = in.data;
  ViewRep v;
  for (std::uint32_t& x : v.header_values) x = data_long(r);
  v.name = r.read_text();
  v.value_a = data_long(r);
  v.value_b = data_long(r);
  v.source_name = r.read_text();
  v.wide_a = r.read_bitlonglong();
  v.flag_a = r.read_bit();
  v.value_c = data_long(r);
  v.wide_b = r.read_bitlonglong();
  const GuidParts id = read_guid(r);
  v.value_d = id.first;
  v.short_a = id.second;
  v.short_b = id.third;
  v.raw_value = id.bytes;
  v.byte_a = r.read_byte();
  for (double& x : v.transform) x = r.read_bitdouble();
  v.value_e = data_long(r);
  v.wide_c = r.read_bitlonglong();
  v.value_f = data_long(r);
  v.value_g = data_long(r);
  const std::int64_t entries = checked_count(r, r.read_bitlong(), kEntryBits);
  for (std::int64_t i = 0; i < entries && !r.failed() && !in.handles.failed(); ++i) v.geometry.push_back(read_entry(in));
  for (Handle* h : {&v.reference_a, &v.reference_b, &v.reference_c, &v.owned_a, &v.owned_b, &v.reference_d,
                    &v.reference_e}) {
    *h = read_reference(in);
  }
  v.real_a = r.read_raw_double();
  v.real_b = r.read_raw_double();
  v.real_c = r.read_bitdouble();
  v.reference_f = read_reference(in);
  v.flag_b = r.read_bit();
  v.short_c = static_cast<std::uint16_t>(r.read_bitshort());
  v.reference_g = read_reference(in);
  v.reference_h = read_reference(in);
  const std::int64_t groups = checked_count(in.handles, r.read_bitlong(), 8);
  for (std::int64_t i = 0; i < groups && !r.failed() && !in.handles.failed(); ++i) {
    ViewRepHandleSet set;
    set.name = r.read_text();
    // One reference more than the stored number: a group always has one.
    const std::int64_t n = checked_count(in.handles, r.read_bitshort(), 8);
    for (std::int64_t k = 0; k <= n && !in.handles.failed(); ++k) set.handles.push_back(read_reference(in));
    v.handle_sets.push_back(std::move(set));
  }
  v.value_h = data_long(r);
  if (v.value_h != 0) v.owned_c = read_reference(in);
  v.flag_c = r.read_bit();
  v.reference_i = read_reference(in);
  v.value_i = data_long(r);
  v.value_j = data_long(r);
  v.wide_d = r.read_bitlonglong();
  v.value_k = data_long(r);
  v.value_l = data_long(r);
  v.wide_e = r.read_bitlonglong();
  v.flag_d = r.read_bit();
  if (v.flag_d) {
    ViewRepSection section;
    section.name = r.read_text();
    section.value = data_long(r);
    const std::int64_t items = checked_count(r, r.read_bitlong(), 16);
    for (std::int64_t i = 0; i < items && !r.failed() && !in.handles.failed(); ++i) {
      ViewRepSectionEntry e;
      e.byte_a = r.read_byte();
      e.byte_b = r.read_byte();
      e.reference = read_reference(in);
      section.entries.push_back(e);
    }
    v.section = std::move(section);
  }
  v.reference_j = read_reference(in);
  return v;
}

void write_view_rep_body(BitWriter& d, BitWriter& handles, const ViewRep& v,
                         const std::function<Handle(Handle)>& kept) {
  auto bl = [&](std::uint32_t x) { d.write_bit_long(static_cast<std::int32_t>(x)); };
  auto href = [&](std::uint8_t code, Handle h) { handles.write_handle(code, kept(h)); };
  for (std::uint32_t x : v.header_values) bl(x);
  d.write_text(v.name);
  bl(v.value_a);
  bl(v.value_b);
  d.write_text(v.source_name);
  d.write_bit_long_long(v.wide_a);
  d.write_bit(v.flag_a);
  bl(v.value_c);
  d.write_bit_long_long(v.wide_b);
  write_guid(d, GuidParts{v.value_d, v.short_a, v.short_b, v.raw_value});
  d.write_byte(v.byte_a);
  for (double x : v.transform) d.write_bit_double(x);
  bl(v.value_e);
  d.write_bit_long_long(v.wide_c);
  bl(v.value_f);
  bl(v.value_g);
  bl(static_cast<std::uint32_t>(v.geometry.size()));
  for (const ViewRepGeometry& g : v.geometry) {
    bl(g.value_a);
    bl(g.value_b);
    bl(static_cast<std::uint32_t>(g.sources.size()));
    for (const auto& [h, flag] : g.sources) {
      href(4, h);
      d.write_bit(flag);
    }
    bl(g.value_c);
    d.write_bit(g.flag_a);
    write_curve(d, g.curve);
    d.write_bit(g.flag_b);
  }
  href(4, v.reference_a);
  href(4, v.reference_b);
  href(5, v.reference_c);
  href(3, v.owned_a);
  href(3, v.owned_b);
  href(4, v.reference_d);
  href(4, v.reference_e);
  d.write_raw_double(v.real_a);
  d.write_raw_double(v.real_b);
  d.write_bit_double(v.real_c);
  href(5, v.reference_f);
  d.write_bit(v.flag_b);
  d.write_bit_short(static_cast<std::int16_t>(v.short_c));
  href(4, v.reference_g);
  href(4, v.reference_h);
  bl(static_cast<std::uint32_t>(v.handle_sets.size()));
  for (const ViewRepHandleSet& set : v.handle_sets) {
    d.write_text(set.name);
    // The number stored is one less than the references, and a reader always takes
    // one: an empty group is written with a single null reference.
    d.write_bit_short(static_cast<std::int16_t>(set.handles.empty() ? 0 : set.handles.size() - 1));
    if (set.handles.empty()) handles.write_handle(4, kNoHandle);
    for (Handle h : set.handles) href(4, h);
  }
  // The owned reference stands exactly when the value before it is not 0, as a reader
  // takes it.
  bl(v.value_h);
  if (v.value_h != 0) href(3, v.owned_c.value_or(kNoHandle));
  d.write_bit(v.flag_c);
  href(4, v.reference_i);
  bl(v.value_i);
  bl(v.value_j);
  d.write_bit_long_long(v.wide_d);
  bl(v.value_k);
  bl(v.value_l);
  d.write_bit_long_long(v.wide_e);
  d.write_bit(v.section.has_value());
  if (v.section) {
    d.write_text(v.section->name);
    bl(v.section->value);
    bl(static_cast<std::uint32_t>(v.section->entries.size()));
    for (const ViewRepSectionEntry& e : v.section->entries) {
      d.write_byte(e.byte_a);
      d.write_byte(e.byte_b);
      href(4, e.reference);
    }
  }
  href(5, v.reference_j);
}

}  // namespace dwgforge::io::dwg
