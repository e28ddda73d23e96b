/*
 * Builds typed property values and turns a visual style's property list, whatever its count, into
 * the 24-entry, the 28-entry or the 30-entry trailing form. The 28-entry form is the hub: it
 * starts from the defaults, is overlaid with the list and then with the style's own fields, and
 * the 24-entry form is picked out of it. After a list is read, fields_from_properties has to run
 * before properties_28, since the fields overwrite six of the list's values.
 */
#include "objects/visual_style.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <limits>

namespace dwgforge {
namespace {

using K = PropertyValue::Kind;

VisualStyleProperty prop(PropertyValue v, std::int16_t op = 1) { return {std::move(v), op}; }

// Order matters: the place in this list is the property's identity, and k24To28 and the field
// places in properties_28 index into it. The kind given to a default also decides what convert
// turns a carried value into, so changing i to d here changes the conversion too.
std::vector<VisualStyleProperty> defaults_28() {
  auto i = [](std::int32_t v) { return prop(PropertyValue::int32(v)); };
  auto d = [](double v) { return prop(PropertyValue::of_double(v)); };
  auto c = [](Color v) { return prop(PropertyValue::of_color(v)); };
  return {i(0),  i(0), i(0), i(0), d(0.6), d(30.0), c(Color::from_index(7)), i(0), i(0), c(Color::by_layer()),
          c(Color::by_block()), i(1), i(1), d(1.0), i(0), c(Color::by_layer()), d(1.0), i(1), i(6), i(2),
          c(Color::by_layer()), i(5), i(0), i(0), prop(PropertyValue::of_bool(false)), i(1), d(0.0), i(0)};
}

// Place in the 28-entry list of each entry of the 24-entry list; -1 for the two
// entries that exist only in the 24-entry form.
constexpr std::array<int, 24> k24To28 = {4,  5,  6,  9,  10, 11, 13, 14, 15, 16, 17, 18,
                                         19, 20, 21, 22, 23, 24, -1, 12, 25, 26, 27, -1};

// Colours and texts have no numeric reading and give nullopt, which convert takes as a sign to
// pass the value on untouched.
std::optional<double> numeric(const PropertyValue& v) {
  switch (v.kind) {
    case K::Int16:
    case K::Int32: return static_cast<double>(v.integer);
    case K::Double: return v.real;
    case K::Bool: return v.boolean ? 1.0 : 0.0;
    default: return std::nullopt;
  }
}

// The value carried from the 24-entry list, in the kind of the destination default.
PropertyValue convert(const PropertyValue& source, const PropertyValue& destination, int place) {
  const std::optional<double> n = numeric(source);
  if (!n) return source;
  switch (destination.kind) {
    case K::Int32: return PropertyValue::int32(truncate_to_int32(*n));
    // Places 4 and 5 lose their sign because the 24-entry form uses it as an on/off mark, which
    // properties_24 puts there from face_modifiers. A stored -0.6 comes back as 0.6.
    case K::Double: return PropertyValue::of_double(place == 4 || place == 5 ? std::fabs(*n) : *n);
    case K::Bool: return PropertyValue::of_bool(*n != 0.0);
    // A number bound for a colour or text place keeps its own kind, so the result may differ in
    // kind from the default it replaces.
    default: return source;
  }
}

}  // namespace

// The bounds are tested while the value is still a double, because casting an out-of-range double
// to an integer is undefined behaviour. 1e12 gives 2147483647, -2.7 gives -2, and the infinities
// land on the limits.
std::int32_t truncate_to_int32(double d) {
  if (std::isnan(d)) return 0;
  const double t = std::trunc(d);
  if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(t);
}

std::int16_t truncate_to_int16(double d) {
  // Held to the 16-bit range rather than wrapped: 70000 gives 32767.
  return static_cast<std::int16_t>(std::clamp(truncate_to_int32(d), std::int32_t{INT16_MIN}, std::int32_t{INT16_MAX}));
}

// Shares the integer field with int32 and differs from it only in kind, so int16(0) and int32(0)
// compare unequal.
PropertyValue PropertyValue::int16(std::int16_t v) {
  PropertyValue p;
  p.kind = K::Int16;
  p.integer = v;
  return p;
}
PropertyValue PropertyValue::int32(std::int32_t v) {
  PropertyValue p;
  p.kind = K::Int32;
  p.integer = v;
  return p;
}
PropertyValue PropertyValue::of_double(double v) {
  PropertyValue p;
  p.kind = K::Double;
  p.real = v;
  return p;
}
PropertyValue PropertyValue::of_bool(bool v) {
  PropertyValue p;
  p.kind = K::Bool;
  p.boolean = v;
  return p;
}
PropertyValue PropertyValue::of_color(dwgforge::Color c) {
  PropertyValue p;
  p.kind = K::Color;
  p.color = c;
  return p;
}
PropertyValue PropertyValue::of_text(std::string t) {
  PropertyValue p;
  p.kind = K::Text;
  p.text = std::move(t);
  return p;
}

bool PropertyValue::operator==(const PropertyValue& o) const {
  // Only the payload that the kind selects is compared; whatever the other fields hold plays no
  // part.
  if (kind != o.kind) return false;
  switch (kind) {
    case K::Int16:
    case K::Int32: return integer == o.integer;
    case K::Double: return real == o.real;
    case K::Bool: return boolean == o.boolean;
    case K::Color: return color == o.color;
    case K::Text: return text == o.text;
  }
  return false;
}

void VisualStyle::fields_from_properties() {
  // A place past the end or of another kind, Int16 included, reads as 0, so short and empty lists
  // need no check beforehand.
  auto long_at = [&](std::size_t k) {
    return k < properties.size() && properties[k].value.kind == K::Int32 ? properties[k].value.integer : 0;
  };
  // These casts keep the low 16 bits and do not clamp as truncate_to_int16 does: 65537 becomes 1.
  face_lighting_model = static_cast<std::int16_t>(long_at(0));
  face_lighting_quality = static_cast<std::int16_t>(long_at(1));
  face_color_mode = static_cast<std::int16_t>(long_at(2));
  face_modifiers = long_at(3);
  edge_style_model = long_at(7);
  edge_style = long_at(8);
}

std::vector<VisualStyleProperty> VisualStyle::properties_28() const {
  std::vector<VisualStyleProperty> out = defaults_28();
  // Entries from 28 on are left out here; post2010_properties deals with them.
  if (properties.size() >= 28) {
    std::copy(properties.begin(), properties.begin() + 28, out.begin());
  } else if (properties.size() == 24) {
    for (std::size_t i = 0; i < 24; ++i) {
      const int place = k24To28[i];
      // Entries 18 and 23 of the short list have no place in the long one and are dropped.
      if (place < 0) continue;
      // The default still standing at this place is read for its kind before the new value
      // overwrites it. The operation code is carried as stored.
      out[place] = {convert(properties[i].value, out[place].value, place), properties[i].operation};
    }
  } else {
    // Fewer than 28 entries remain possible here, so the copy fits; they fill the first places and
    // the defaults keep the rest.
    std::copy(properties.begin(), properties.end(), out.begin());
  }
  // The fields win over the list at these six places, and only the value is replaced, not the
  // operation code. k24To28 names none of the six, so for a 24-entry list the fields are their
  // only source.
  const std::int32_t record[6] = {face_lighting_model, face_lighting_quality, face_color_mode,
                                  face_modifiers,      edge_style_model,      edge_style};
  const int places[6] = {0, 1, 2, 3, 7, 8};
  for (int k = 0; k < 6; ++k) out[places[k]].value = PropertyValue::int32(record[k]);
  return out;
}

std::vector<VisualStyleProperty> VisualStyle::properties_24() const {
  // Returned as it stands: neither the fields nor the signs from face_modifiers are applied to it.
  if (properties.size() == 24) return properties;
  const std::vector<VisualStyleProperty> full = properties_28();
  std::vector<VisualStyleProperty> out;
  out.reserve(24);
  for (std::size_t i = 0; i < 24; ++i) {
    const int place = k24To28[i];
    if (place < 0) {
      // The two entries without a source get fixed zeros of different kinds: Int16 for entry 18,
      // Double for entry 23.
      out.push_back(prop(i == 18 ? PropertyValue::int16(0) : PropertyValue::of_double(0.0)));
    } else {
      out.push_back(full[place]);
    }
  }
  // Entries 0 and 1 come from places 4 and 5, and bits 0 and 1 of face_modifiers choose their
  // signs. With the defaults and face_modifiers 1 they become 0.6 and -30.0. Taking the absolute
  // value first keeps an already negative number from flipping to positive.
  for (int entry = 0; entry < 2; ++entry) {
    PropertyValue& v = out[entry].value;
    if (v.kind != K::Double) continue;
    const bool applies = (face_modifiers & (1 << entry)) != 0;
    v.real = applies ? std::fabs(v.real) : -std::fabs(v.real);
  }
  return out;
}

std::vector<VisualStyleProperty> VisualStyle::post2010_properties(const std::vector<VisualStyleProperty>& properties) {
  // With 29 to 57 entries the partial tail is ignored and the full set of defaults is given, so
  // the result has 30 entries in either case.
  if (properties.size() >= 58) return {properties.begin() + 28, properties.begin() + 58};
  auto b = [](bool v) { return prop(PropertyValue::of_bool(v)); };
  auto i = [](std::int32_t v) { return prop(PropertyValue::int32(v)); };
  // The operation code is a parameter because default 24 carries 0 rather than 1, as the colour
  // before it does.
  auto d = [](double v, std::int16_t op = 1) { return prop(PropertyValue::of_double(v), op); };
  return {b(false), b(true),  b(true),  b(false), b(false), b(false), b(false), b(false), b(false), i(50),
          d(0.0),   d(1.0),   i(0),     prop(PropertyValue::of_color(Color::rgb(0, 0, 0))), i(50), i(3),
          prop(PropertyValue::of_color(Color::rgb(0, 0, 255))), b(false), i(50), i(50), i(50), b(false), i(50),
          prop(PropertyValue::of_color(Color::by_layer()), 0), d(1.0, 0), i(2),
          prop(PropertyValue::of_text("strokes_ogs.tif")), b(false), d(1.0), d(1.0)};
}

}  // namespace dwgforge
