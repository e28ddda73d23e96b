#include <algorithm>
#include <cmath>
#include <type_traits>

#include "document/cad_document.h"
#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dxf {
namespace {

enum class Rule : std::uint8_t {
  Real, Angle, Tolerance, Short, ClampedShort, Integer, Long, Flag, BoolFlag, Colour, Character, Text, Point3, Point2,
};

bool in_short(const DxfPair& p) { return p.kind == DxfValueKind::Integer && p.integer >= INT16_MIN && p.integer <= INT16_MAX; }

// The short-range number of a pair: an Integer within 16 bits, or a Bool as 0 or 1.
std::optional<std::int16_t> short_value(const DxfPair& p) { return p.as_i16(); }

void apply(double& f, Rule rule, const DxfPair& p) {
  const auto v = p.as_real();
  if (!v) return;
  if (rule == Rule::Angle) {
    f = *v * 0.017453292519943295;
  } else if (rule == Rule::Tolerance) {
    f = std::isfinite(*v) ? std::clamp(*v, 0.0, 1.0) : 0.5;
  } else {
    f = *v;
  }
}
void apply(std::int16_t& f, Rule rule, const DxfPair& p) {
  if (auto v = short_value(p)) f = rule == Rule::ClampedShort ? std::clamp<std::int16_t>(*v, 0, 2) : *v;
}
void apply(std::int32_t& f, Rule, const DxfPair& p) {
  if (auto v = p.as_i32()) f = *v;
}
void apply(std::int64_t& f, Rule, const DxfPair& p) {
  if (p.kind == DxfValueKind::Integer) f = p.integer;
}
void apply(bool& f, Rule rule, const DxfPair& p) {
  if (p.kind == DxfValueKind::Bool) {
    f = p.boolean;
  } else {
    f = rule == Rule::Flag && in_short(p) && p.integer == 1;
  }
}
// A flag held as a byte ($SOLIDHIST) takes 0 or 1 by the rule of a flag.
void apply(std::uint8_t& f, Rule rule, const DxfPair& p) {
  bool b = f != 0;
  apply(b, rule, p);
  f = b ? 1 : 0;
}
void apply(Color& f, Rule, const DxfPair& p) {
  if (auto v = short_value(p)) f = Color::from_aci(*v);
}
void apply(char& f, Rule, const DxfPair& p) {
  if (auto v = short_value(p)) f = static_cast<char>(static_cast<std::uint8_t>(*v & 0xFF));
}
void apply(std::string& f, Rule, const DxfPair& p) { f = p.text; }

// The known variables, sorted by name length then name.
struct Variable {
  std::string_view name;
  Rule rule;
  void (*store)(HeaderVariables&, Rule, const DxfPair&);
  Vector3 HeaderVariables::*point3;
  Vector2 HeaderVariables::*point2;
};

template <auto Field>
void store_field(HeaderVariables& h, Rule rule, const DxfPair& p) {
  apply(h.*Field, rule, p);
}

template <auto Field>
constexpr Variable make_var(std::string_view name, Rule rule) {
  using T = std::remove_reference_t<decltype(std::declval<HeaderVariables&>().*Field)>;
  if constexpr (std::is_same_v<T, Vector3>) {
    return {name, rule, nullptr, Field, nullptr};
  } else if constexpr (std::is_same_v<T, Vector2>) {
    return {name, rule, nullptr, nullptr, Field};
  } else {
    return {name, rule, &store_field<Field>, nullptr, nullptr};
  }
}

#define HEADER_VAR(NAME, RULE, FIELD) make_var<&HeaderVariables::FIELD>(NAME, Rule::RULE),
constexpr Variable kVariables[] = {
#include "io/dxf/reader/header_variable_table.inc"
};
#undef HEADER_VAR

const Variable* find_variable(std::string_view name) {
  // The table is sorted by length, then name.
  const auto less = [](const Variable& v, std::string_view n) {
    return v.name.size() != n.size() ? v.name.size() < n.size() : v.name < n;
  };
  const auto* it = std::lower_bound(std::begin(kVariables), std::end(kVariables), name, less);
  return it != std::end(kVariables) && it->name == name ? it : nullptr;
}

bool older_or_unknown(DwgVersion v) { return v == DwgVersion::Unknown || v <= DwgVersion::AC1018; }

// Switches the pair source to the code page a "$DWGCODEPAGE" text names (windows-1252
// for an empty or unknown name). The names of UTF-8 and ASCII name no page: the source
// keeps the encoding it has, the one the caller chose or an earlier page.
void apply_code_page_name(DxfStreamReader& reader, std::string_view name) {
  if (auto page = code_page::code_page_from_name(name)) reader.set_encoding(TextEncoding::of(*page));
}

}  // namespace

DxfStatus read_dxf_header(DxfStreamReader& reader, CadDocument& document) {
  HeaderVariables& header = document.header;
  bool code_page_seen = false;
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return r.error;
    if (!r.pair || r.pair->is(0, "ENDSEC")) return std::nullopt;
    if (r.pair->code != 9) continue;
    const std::string name = std::move(r.pair->text);
    const Variable* var = find_variable(name);
    const bool special = name == "$ACADVER" || name == "$DWGCODEPAGE" || name == "$HANDSEED" || name == "$ACADMAINTVER";
    if (var == nullptr && !special) {
      // Unknown variable: drop its values up to the next code 0 or 9.
      for (;;) {
        PairRead s = reader.read_pair();
        if (s.error) return s.error;
        if (!s.pair) break;
        if (s.pair->code == 0 || s.pair->code == 9) {
          reader.push_back(std::move(*s.pair));
          break;
        }
      }
      continue;
    }
    if (var != nullptr && var->point3 != nullptr) {
      if (auto e = read_header_point_3d(reader, header.*(var->point3))) return e;
      continue;
    }
    if (var != nullptr && var->point2 != nullptr) {
      if (auto e = read_header_point_2d(reader, header.*(var->point2))) return e;
      continue;
    }
    PairRead v = reader.read_pair();
    if (v.error) return v.error;
    if (!v.pair) continue;
    const DxfPair& value = *v.pair;
    if (var != nullptr) {
      var->store(header, var->rule, value);
    } else if (name == "$ACADVER") {
      document.version = dwg_version_from_code(value.text);
      if (document.version != DwgVersion::Unknown && document.version >= DwgVersion::AC1021) {
        reader.set_encoding(TextEncoding::utf8_text());
      } else if (code_page_seen) {
        apply_code_page_name(reader, header.dwgcodepage);
      }
    } else if (name == "$DWGCODEPAGE") {
      header.dwgcodepage = value.text;
      if (older_or_unknown(document.version)) apply_code_page_name(reader, header.dwgcodepage);
      code_page_seen = true;
    } else if (name == "$HANDSEED") {
      if (auto h = parse_handle_exact(value.text)) header.handseed = *h;
    }
    // "$ACADMAINTVER": read and dropped.
  }
}

}  // namespace dwgforge::io::dxf
