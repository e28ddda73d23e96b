/*
 * Translates between a Viewport and the flat list of typed values that holds its view in the
 * "ACAD" extended data, and adds what the entity header table knows. Writing goes from
 * mview_group_of, which builds the list, to put_mview_group, which places it; reading goes through
 * take_mview_group, and both directions find the group with find_mview_group. Writer and reader
 * share one fixed order of values, so a change to one side needs the same change to the other.
 * finish applies the group first and the header second, because the group switches the viewport on
 * and the header must have the last word.
 */
#include "io/dwg/legacy_viewport.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "tables/name_key.h"

namespace dwgforge::io::dwg::legacy_viewport {

// Each flag is read from its own bit, so is_on and off are independent here: a word of 0 leaves
// both false. The five lowest bits are also the view mode that mview_group_of packs, which lets
// take_mview_group pass that value through here.
ViewportStatusFlags status_from_bits(std::uint32_t bits) {
  ViewportStatusFlags f;
  auto on = [bits](std::uint32_t mask) { return (bits & mask) != 0; };
  f.non_rectangular_clipping = on(0x10000);
  f.is_on = on(0x8000);
  f.perspective = on(0x1);
  f.front_clipping = on(0x2);
  f.back_clipping = on(0x4);
  f.ucs_follow = on(0x8);
  f.front_clip_not_at_eye = on(0x10);
  f.ucs_icon_visible = on(0x20);
  f.ucs_icon_at_origin = on(0x40);
  f.fast_zoom = on(0x80);
  f.snap_on = on(0x100);
  f.grid_on = on(0x200);
  f.isometric_snap = on(0x400);
  f.hide_plot = on(0x800);
  f.iso_pair_top = on(0x1000);
  f.iso_pair_right = on(0x2000);
  f.locked = on(0x4000);
  f.off = on(0x20000);
  return f;
}

// The number is the position in `order`, and a handle without a record still uses one up: with
// {0x62, 0x70, 0x60} and no record for 0x70, the viewport of 0x60 gets 2. The keys are the
// viewport entities' handles, not the records' own, since finish looks up by entity.
std::unordered_map<Handle, HeaderPlace> header_places(const std::vector<Handle>& order,
                                                      const SymbolTable<VxRecord>& table) {
  std::unordered_map<Handle, const VxRecord*> by_handle;
  for (const auto& e : table) by_handle.emplace(e.record.handle, &e.record);  // the first record of a handle
  std::unordered_map<Handle, HeaderPlace> places;
  for (std::size_t p = 0; p < order.size(); ++p) {
    auto it = by_handle.find(order[p]);
    if (it == by_handle.end()) continue;
    places[it->second->viewport_entity_handle] = {static_cast<std::uint16_t>(p), it->second->on};
  }
  return places;
}

namespace {

using XKind = ExtendedDataKind;

// The kind is compared as well as the text, so an ordinary string "{" does not count as a brace.
bool control(const ExtendedDataValue& v, const char* brace) { return v.kind == XKind::ControlString && v.text == brace; }

// The first "ACAD" record of the data, that name in any letter case.
template <typename Records>
auto first_acad_record(Records& records) -> decltype(&records.front()) {
  // The pointer type follows the constness of `records`: put_mview_group gets a record it can
  // edit, take_mview_group a const one. It points into the vector, so adding a record can
  // invalidate it.
  for (auto& r : records) {
    if (r.application_name.size() == 4 && eq_ignore_ascii_case(r.application_name, "acad")) return &r;
  }
  return nullptr;
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> find_mview_group(const std::vector<ExtendedDataValue>& values) {
  // Writing the bound as i + 1 keeps values[i + 1] in range and avoids the wrap-around that size()
  // - 1 would give on an empty list.
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    if (values[i].kind != XKind::String || values[i].text != "MVIEW" || !control(values[i + 1], "{")) continue;
    int depth = 0;
    // Counting starts on the opening brace itself, so depth is at least 1 until the group closes.
    // For MVIEW { { 1 } } it runs 1, 2, 1, 0 and the result is {0, 6}.
    for (std::size_t j = i + 1; j < values.size(); ++j) {
      if (control(values[j], "{")) ++depth;
      if (control(values[j], "}") && --depth == 0) return std::pair{i, j + 1};
    }
  }
  return std::nullopt;
}

std::vector<ExtendedDataValue> mview_group_of(const Viewport& v, const SymbolTable<LayerRecord>& layers) {
  using V = ExtendedDataValue;
  constexpr double kDegreesPerRadian = 57.29577951308232;
  const ViewportStatusFlags& f = v.status;
  auto real = [](double x) { return V::number(XKind::Real, x); };
  auto flag = [](bool on) { return V::int16(on ? 1 : 0); };
  // Same bit values as the low end of the status word: perspective with ucs_follow gives 1 | 8 =
  // 9.
  const auto view_mode = static_cast<std::int16_t>((f.perspective ? 1 : 0) | (f.front_clipping ? 2 : 0) |
                                                   (f.back_clipping ? 4 : 0) | (f.ucs_follow ? 8 : 0) |
                                                   (f.front_clip_not_at_eye ? 16 : 0));
  // take_mview_group reads these by position, counting from the first "{" as 0. The UCS icon bits
  // come from the viewport's own two fields, not from its status, and iso_pair_right wins when
  // both isopair flags are set.
  std::vector<V> g = {V::string(XKind::String, "MVIEW"),
                      V::string(XKind::ControlString, "{"),
                      V::int16(16),
                      V::vector(XKind::Point3D, v.view_target),
                      V::vector(XKind::Point3D, v.view_direction),
                      real(v.twist_angle * kDegreesPerRadian),
                      real(v.view_height),
                      real(v.view_center.x),
                      real(v.view_center.y),
                      real(v.lens_length),
                      real(v.front_clip_z),
                      real(v.back_clip_z),
                      V::int16(view_mode),
                      V::int16(static_cast<std::int16_t>(v.circle_sides)),
                      flag(f.fast_zoom),
                      V::int16(static_cast<std::int16_t>((v.ucs_icon_visible ? 1 : 0) | (v.ucs_at_origin ? 2 : 0))),
                      flag(f.snap_on),
                      flag(f.grid_on),
                      flag(f.isometric_snap),
                      V::int16(f.iso_pair_right ? 2 : f.iso_pair_top ? 1 : 0),
                      real(v.snap_angle * kDegreesPerRadian),
                      real(v.snap_base.x),
                      real(v.snap_base.y),
                      real(v.snap_spacing.x),
                      real(v.snap_spacing.y),
                      real(v.grid_spacing.x),
                      real(v.grid_spacing.y),
                      flag(f.hide_plot),
                      V::string(XKind::ControlString, "{")};
  // Walking the table instead of frozen_layers gives table order, names a layer once even if its
  // handle is repeated, and drops handles that no layer has.
  for (const auto& e : layers) {
    if (std::find(v.frozen_layers.begin(), v.frozen_layers.end(), e.record.handle) != v.frozen_layers.end()) {
      g.push_back(V::string(XKind::LayerName, e.record.name));
    }
  }
  // The first brace ends the layer list, the second the whole group; without both,
  // find_mview_group would treat the group as open.
  g.push_back(V::string(XKind::ControlString, "}"));
  g.push_back(V::string(XKind::ControlString, "}"));
  return g;
}

void put_mview_group(ExtendedData& data, const Viewport& v, const SymbolTable<LayerRecord>& layers) {
  std::vector<ExtendedDataValue> group = mview_group_of(v, layers);
  ExtendedDataRecord* acad = first_acad_record(data.records);
  if (acad == nullptr) {
    data.records.push_back({"ACAD", std::move(group)});
    return;
  }
  std::vector<ExtendedDataValue>& values = acad->values;
  if (const auto place = find_mview_group(values)) {
    const auto from = values.begin() + static_cast<std::ptrdiff_t>(place->first);
    values.erase(from, values.begin() + static_cast<std::ptrdiff_t>(place->second));
    // The position is computed again from the index because erase has invalidated `from`.
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(place->first), std::make_move_iterator(group.begin()),
                  std::make_move_iterator(group.end()));
  } else {
    values.insert(values.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
  }
}

// Every check comes before the first write to `v`, so a false return leaves the viewport as it
// was.
bool take_mview_group(Viewport& v, const ExtendedData& data,
                      const std::unordered_map<std::string, Handle>& layer_by_name) {
  const ExtendedDataRecord* acad = first_acad_record(data.records);
  if (acad == nullptr) return false;
  const auto place = find_mview_group(acad->values);
  if (!place) return false;
  // From the group's "{" to its closing "}".
  std::vector<const ExtendedDataValue*> g;
  // These pointers reach into `data`, which finish takes from the same viewport, so nothing below
  // may change its extended data while `g` is in use.
  for (std::size_t i = place->first + 1; i < place->second; ++i) g.push_back(&acad->values[i]);
  // 28 fixed values plus the two closing braces of an empty layer list; this also keeps the fixed
  // indices below in range.
  if (g.size() < 30) return false;
  // The kinds of the group's fixed part, value by value.
  static constexpr XKind kinds[28] = {
      XKind::ControlString, XKind::Integer16, XKind::Point3D,   XKind::Point3D,   XKind::Real,      XKind::Real,      XKind::Real,
      XKind::Real,          XKind::Real,      XKind::Real,      XKind::Real,      XKind::Integer16, XKind::Integer16, XKind::Integer16,
      XKind::Integer16,     XKind::Integer16, XKind::Integer16, XKind::Integer16, XKind::Integer16, XKind::Real,      XKind::Real,
      XKind::Real,          XKind::Real,      XKind::Real,      XKind::Real,      XKind::Real,      XKind::Integer16, XKind::ControlString};
  for (std::size_t i = 0; i < 28; ++i) {
    if (g[i]->kind != kinds[i]) return false;
  }
  if (g[1]->integer != 16 || g[0]->text != "{" || g[27]->text != "{") return false;
  constexpr double kRadiansPerDegree = 0.017453292519943295;
  auto real = [&](std::size_t i) { return g[i]->real; };
  auto short_of = [&](std::size_t i) { return static_cast<std::int16_t>(g[i]->integer); };
  v.view_target = g[2]->point;
  v.view_direction = g[3]->point;
  v.view_height = real(5);
  v.view_center = {real(6), real(7), 0.0};
  v.lens_length = real(8);
  v.front_clip_z = real(9);
  v.back_clip_z = real(10);
  // The view mode widened with its sign, and the viewport on: the status word of later
  // releases. Such a group has no off flag of its own.
  v.status = status_from_bits(static_cast<std::uint32_t>(static_cast<std::int32_t>(short_of(11))) | 0x8000u);
  // A negative view mode sets the high bits when widened: -1 becomes 0xFFFFFFFF, which includes
  // the off bit. This has to follow the assignment of the whole status, as do the single flags
  // below.
  v.status.off = false;
  // Undoes the writer's signed cast: 40000 is stored as -25536 and comes back as 40000.
  v.circle_sides = static_cast<std::uint16_t>(short_of(12));
  v.status.fast_zoom = short_of(13) != 0;
  v.ucs_icon_visible = (short_of(14) & 1) != 0;
  v.ucs_at_origin = (short_of(14) & 2) != 0;
  v.status.snap_on = short_of(15) != 0;
  v.status.grid_on = short_of(16) != 0;
  v.status.isometric_snap = short_of(17) != 0;
  v.status.iso_pair_top = short_of(18) == 1;
  v.status.iso_pair_right = short_of(18) == 2;
  v.twist_angle = real(4) * kRadiansPerDegree;
  v.snap_angle = real(19) * kRadiansPerDegree;
  v.snap_base = {real(20), real(21), 0.0};
  v.snap_spacing = {real(22), real(23), 0.0};
  v.grid_spacing = {real(24), real(25), 0.0};
  v.status.hide_plot = short_of(26) != 0;
  v.frozen_layers.clear();
  // Starts just after the inner "{" and stops at its "}". Names are upper-cased to match the map's
  // keys, so "walls" finds "WALLS"; a name not in the map is skipped.
  for (std::size_t i = 28; i < g.size(); ++i) {
    if (control(*g[i], "}")) break;
    if (g[i]->kind != XKind::LayerName) continue;
    auto it = layer_by_name.find(ascii_upper(g[i]->text));
    if (it != layer_by_name.end()) v.frozen_layers.push_back(it->second);
  }
  return true;
}

void finish(Viewport& v, Handle handle, const std::unordered_map<Handle, HeaderPlace>& places,
            const std::unordered_map<std::string, Handle>& layer_by_name) {
  // The result is ignored on purpose: a viewport without a usable group still takes its number and
  // on flag from the header.
  take_mview_group(v, v.common.extras().extended_data, layer_by_name);
  auto it = places.find(handle);
  if (it == places.end()) return;
  v.id = it->second.number;
  // Both flags are written so that they stay opposite, replacing the "on" that the group set.
  v.status.is_on = it->second.on;
  v.status.off = !it->second.on;
}

}  // namespace dwgforge::io::dwg::legacy_viewport
