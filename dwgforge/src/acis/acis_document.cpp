// Values, the format 6 upgrade, the write normalisation and the transform operations
// on modeler documents.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "acis/acis.h"
#include "base/byte_reader.h"
#include "base/text.h"

namespace dwgforge::acis {
namespace {

using Kind = AcisValue::Kind;
namespace lb = lumetra::base;

// Reads a little-endian T at byte offset at. It does not look at the vector's size, so callers
// check the length first.
template <typename T>
T load(const std::vector<std::uint8_t>& b, std::size_t at = 0) {
  return lb::LoadLE<T>(b.data() + at);
}

// A raw token counts as a triple only with exactly 24 bytes, three 8-byte doubles; the pair below
// needs 16. The load calls made after these tests rely on that.
bool is_triple_raw(const AcisValue& v) { return v.kind == Kind::Raw && (v.tag == 19 || v.tag == 20) && v.bytes.size() == 24; }
bool is_pair_raw(const AcisValue& v) { return v.kind == Kind::Raw && v.tag == 22 && v.bytes.size() == 16; }

}  // namespace

std::optional<double> AcisValue::numeric_value() const {
  switch (kind) {
    case Kind::Integer: return static_cast<double>(integer);
    case Kind::Double: return number;
    // Only Raw goes on to the tag switch, where a size that does not match its tag ends in none.
    // Tag 2 is a signed byte: 0xFF reads as -1.
    case Kind::Raw: break;
    default: return std::nullopt;
  }
  const std::size_t n = bytes.size();
  switch (tag) {
    case 2: if (n == 1) return static_cast<double>(static_cast<std::int8_t>(bytes[0])); break;
    case 3: if (n == 2) return static_cast<double>(load<std::int16_t>(bytes)); break;
    case 4: case 21: if (n == 4) return static_cast<double>(load<std::int32_t>(bytes)); break;
    case 5: if (n == 4) return static_cast<double>(load<float>(bytes)); break;
    case 6: if (n == 8) return load<double>(bytes); break;
    case 23: if (n == 8) return static_cast<double>(load<std::int64_t>(bytes)); break;
    default: break;
  }
  return std::nullopt;
}

std::optional<std::int64_t> AcisValue::integer_value() const {
  auto from_real = [](double d) -> std::optional<std::int64_t> {
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9223372036854775808.0) return std::nullopt;
    // This literal rounds up to 2^63 as a double, one more than an int64 holds. That value is
    // clamped here, because the cast below would be undefined for it; -2^63 fits exactly.
    if (d >= 9223372036854775807.0) return INT64_MAX;
    return static_cast<std::int64_t>(d);
  };
  switch (kind) {
    case Kind::Integer: return integer;
    case Kind::Double: return from_real(number);
    case Kind::Raw: break;
    default: return std::nullopt;
  }
  const std::size_t n = bytes.size();
  switch (tag) {
    case 2: if (n == 1) return static_cast<std::int8_t>(bytes[0]); break;
    case 3: if (n == 2) return load<std::int16_t>(bytes); break;
    case 4: case 21: if (n == 4) return load<std::int32_t>(bytes); break;
    case 23: if (n == 8) return load<std::int64_t>(bytes); break;
    case 5: if (n == 4) return from_real(load<float>(bytes)); break;
    case 6: if (n == 8) return from_real(load<double>(bytes)); break;
    default: break;
  }
  return std::nullopt;
}

std::optional<std::string_view> AcisValue::raw_text() const {
  if (kind != Kind::Raw) return std::nullopt;
  // The width of the length field in bytes. The stored length is not compared with the payload:
  // all bytes after the field are returned, so first_transform checks it separately. The returned
  // view points into bytes and is valid only as long as they are.
  std::size_t field = 0;
  switch (tag) {
    case 7: case 13: case 14: field = 1; break;
    case 8: field = 2; break;
    case 9: case 18: field = 4; break;
    default: return std::nullopt;
  }
  if (bytes.size() < field) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()) + field, bytes.size() - field);
}

std::optional<std::string_view> AcisValue::read_text() const {
  switch (kind) {
    case Kind::Word: case Kind::Keyword: return std::string_view(text);
    case Kind::Raw:
      if (tag == 15) return std::string_view("{");
      if (tag == 16) return std::string_view("}");
      if (auto t = raw_text(); t && lb::IsValidUtf8(*t)) return t;
      return std::nullopt;
    default: return std::nullopt;
  }
}

bool AcisValue::is_logical_letter() const {
  if (kind == Kind::True || kind == Kind::False) return true;
  const auto t = read_text();
  return t && (*t == "F" || *t == "I" || *t == "T");
}

std::string_view base_name(std::string_view type_name) {
  const std::size_t dash = type_name.rfind('-');
  return dash == std::string_view::npos ? type_name : type_name.substr(dash + 1);
}

std::vector<AcisValue> surface_filler_values(std::string_view word) {
  std::vector<AcisValue> v{AcisValue::word(std::string(word))};
  for (int i = 0; i < 4; ++i) v.push_back(AcisValue::word("I"));
  return v;
}

std::string SabParseError::describe() const {
  switch (kind) {
    case Kind::Truncated: return "SAB data cut short";
    case Kind::NotBinary: return "not SAB data";
    case Kind::UnexpectedTag: return "unexpected SAB tag " + std::to_string(tag) + " at byte " + std::to_string(offset);
    case Kind::BadText: return "SAB text is not UTF-8";
  }
  return {};
}

// Puts a null pointer (-1) where the newer layout has one more value: after the first value of a
// lump, after the second of a shell, at the front for the other listed types. Only the last part
// of the name counts, so "plane-surface" is a surface. Unlisted types stay as they are. A second
// call would insert again, so it must run once per record.
void AcisRecord::upgrade_legacy(std::string_view type_name, std::vector<AcisValue>& values) {
  const std::string_view base = base_name(type_name);
  const std::size_t before = values.size();
  const AcisValue null = AcisValue::pointer(-1);
  if (base == "lump") {
    values.insert(values.begin() + (values.empty() ? 0 : 1), null);
  } else if (base == "shell") {
    values.insert(values.begin() + std::min<std::size_t>(2, values.size()), null);
  } else if (base == "body" || base == "wire" || base == "face" || base == "loop" || base == "edge" ||
             base == "point" || base == "curve" || base == "vertex" || base == "coedge" || base == "pcurve" ||
             base == "surface" || base == "subshell" || base == "transform") {
    values.insert(values.begin(), null);
  } else {
    return;
  }
  // An edge whose first two old values are pointers also gets a number after each of them: 5, 6, 7
  // becomes -1, 5, 0.0, 6, 0.0, 7. With just two old values nothing follows the second pointer and
  // only one number is added.
  if (base == "edge" && before >= 2 && values.size() > 2 && values[1].kind == Kind::Pointer &&
      values[2].kind == Kind::Pointer) {
    values.insert(values.begin() + 2, AcisValue::real(0.0));
    if (values.size() > 4) values.insert(values.begin() + 4, AcisValue::real(0.0));
  }
}

std::optional<std::vector<AcisValue>> AcisRecord::missing_trailing_values() const {
  const std::size_t n = values.size();
  // Counts the values from the second on that are neither pointers nor numbers, such as words and
  // flags. Too few of them means the closing words are absent. The added values raise this count,
  // or the edge's n, past the limits below, so a completed record is not extended twice.
  std::size_t k = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const AcisValue& v = values[i];
    const bool plain = v.kind == Kind::Pointer || v.numeric_value() || v.kind == Kind::Triple || is_triple_raw(v) ||
                       is_pair_raw(v);
    if (!plain) ++k;
  }
  if (type_name == "edge") {
    if (n == 8) return std::vector<AcisValue>{AcisValue::text_value("unknown")};
  } else if (type_name == "cone-surface") {
    if (k <= 2) return surface_filler_values("forward");
  } else if (type_name == "plane-surface" || type_name == "torus-surface" || type_name == "sphere-surface") {
    if (k == 0) return surface_filler_values("forward_v");
  } else if (type_name == "ellipse-curve" || type_name == "straight-curve") {
    if (k == 0) return std::vector<AcisValue>{AcisValue::word("I"), AcisValue::word("I")};
  }
  return std::nullopt;
}

std::optional<AcisDocument> AcisDocument::normalized_for_write() const {
  if (version_major < 7 || records.empty()) return std::nullopt;
  // Bodies move only when the header counts none although body records exist. The count set at the
  // end keeps a later call from reordering again.
  const bool reorder =
      body_count == 0 && std::any_of(records.begin(), records.end(), [](const AcisRecord& r) { return r.type_name == "body"; });
  if (!reorder && std::none_of(records.begin(), records.end(),
                               [](const AcisRecord& r) { return r.missing_trailing_values().has_value(); })) {
    return std::nullopt;
  }
  AcisDocument copy = *this;
  for (AcisRecord& r : copy.records) {
    if (auto extra = r.missing_trailing_values()) {
      r.values.insert(r.values.end(), extra->begin(), extra->end());
      // The kept source text no longer matches the values, so it is dropped.
      r.source_text.reset();
    }
  }
  if (reorder) {
    const std::size_t count = copy.records.size();
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    // order[new] is the old position, and the stable sort keeps the sequence inside both groups.
    // For lump, face, body it becomes 2, 0, 1 and its inverse new_of 1, 2, 0, so a pointer to
    // record 2 turns into one to record 0.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return (copy.records[a].type_name == "body") > (copy.records[b].type_name == "body");
    });
    std::vector<std::int64_t> new_of(count);
    for (std::size_t i = 0; i < count; ++i) new_of[order[i]] = static_cast<std::int64_t>(i);
    // Null (-1) and pointers past the last record pass through unchanged.
    auto renumber = [&](std::int64_t p) { return p >= 0 && static_cast<std::uint64_t>(p) < count ? new_of[p] : p; };
    std::vector<AcisRecord> moved;
    moved.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      AcisRecord r = std::move(copy.records[order[i]]);
      r.index = static_cast<std::uint32_t>(i);
      r.attribute = static_cast<std::int32_t>(renumber(r.attribute));
      for (AcisValue& v : r.values) {
        if (v.kind == Kind::Pointer) v.integer = renumber(v.integer);
      }
      r.source_text.reset();
      moved.push_back(std::move(r));
    }
    copy.records = std::move(moved);
    copy.body_count = static_cast<std::uint64_t>(
        std::count_if(copy.records.begin(), copy.records.end(), [](const AcisRecord& r) { return r.type_name == "body"; }));
  }
  return copy;
}

AcisTransform AcisDocument::first_transform(const std::vector<AcisRecord>& records) {
  const auto it = std::find_if(records.begin(), records.end(), [](const AcisRecord& r) { return r.type_name == "transform"; });
  if (it == records.end()) return {};
  // Numbers are gathered in reading order, whatever token holds them: 9 for the matrix, 3 for the
  // translation, 1 for the scale. Pointers and words yield none and are skipped. A pair or triple
  // may run past 13; the surplus is ignored.
  std::vector<double> numbers;
  // Adds the numbers of a whitespace-separated text and gives up at the first word that is not
  // wholly a number, keeping those before it: "1 0 x 5" adds 1 and 0.
  auto from_text = [&](std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && numbers.size() < 13) {
      while (i < text.size() && std::string_view(" \t\n\f\r").find(text[i]) != std::string_view::npos) ++i;
      if (i >= text.size()) break;
      std::size_t j = i;
      while (j < text.size() && std::string_view(" \t\n\f\r").find(text[j]) == std::string_view::npos) ++j;
      const std::string word(text.substr(i, j - i));
      char* end = nullptr;
      const double d = std::strtod(word.c_str(), &end);
      if (end != word.c_str() + word.size()) return;
      numbers.push_back(d);
      i = j;
    }
  };
  for (const AcisValue& v : it->values) {
    if (numbers.size() >= 13) break;
    if (is_pair_raw(v)) {
      for (int k = 0; k < 2; ++k) numbers.push_back(load<double>(v.bytes, 8 * k));
    } else if (is_triple_raw(v)) {
      for (int k = 0; k < 3; ++k) numbers.push_back(load<double>(v.bytes, 8 * k));
    } else if (v.kind == Kind::Triple) {
      numbers.insert(numbers.end(), v.triple.begin(), v.triple.end());
    } else if (auto d = v.numeric_value()) {
      numbers.push_back(*d);
    } else if (v.kind == Kind::Text) {
      from_text(v.text);
    } else if (v.kind == Kind::Raw && (v.tag == 7 || v.tag == 8 || v.tag == 9 || v.tag == 13 || v.tag == 14 || v.tag == 18)) {
      // The length field must agree with the payload before the text is used.
      const auto t = v.raw_text();
      // The field width follows the tag as in raw_text. Bytes beyond the stated length are cut
      // off, and a length larger than the payload skips the value.
      std::uint64_t length = 0;
      if (v.tag == 8 && v.bytes.size() >= 2) length = load<std::uint16_t>(v.bytes);
      else if ((v.tag == 9 || v.tag == 18) && v.bytes.size() >= 4) length = load<std::uint32_t>(v.bytes);
      else if (!v.bytes.empty()) length = v.bytes[0];
      if (t && t->size() >= length && lb::IsValidUtf8(t->substr(0, length))) from_text(t->substr(0, length));
    }
  }
  if (numbers.size() < 13) return {};
  AcisTransform t;
  std::copy_n(numbers.begin(), 9, t.matrix.begin());
  std::copy_n(numbers.begin() + 9, 3, t.translation.begin());
  t.scale = numbers[12];
  return t;
}

std::string decode_dxf_sat_text(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c >= 128) continue;
    // 'A' (65) becomes '^' (94) and back; 'a' (97) becomes '>' (62) and back. The range 64 to 95
    // maps onto itself, which keeps the step reversible.
    ch = static_cast<char>(c >= 64 && c <= 95 ? 159 - c : c ^ 95);
  }
  return out;
}

std::string normalize_sat_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // next lies past the line's end only when a line feed was found, so a carriage return at the
    // very end of unterminated text stays. An unterminated last line still gains a line feed
    // below.
    if (next != at + line.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("End-of-ACIS-data") || line.starts_with("End-of-ASM-data")) break;
    out.append(line);
    out.push_back('\n');
    at = next;
  }
  return out;
}

std::string without_end_marker(std::string text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view line = std::string_view(text).substr(at);
    if (line.starts_with("End-of-ACIS-data") || line.starts_with("End-of-ASM-data")) {
      // Cuts the line feed before the marker too, then a carriage return paired with it. A marker
      // on the first line leaves an empty text. line looks into text and must not be used after
      // this.
      text.resize(at > 0 ? at - 1 : 0);
      if (!text.empty() && text.back() == '\r') text.pop_back();
      break;
    }
    const std::size_t lf = text.find('\n', at);
    if (lf == std::string::npos) break;
    at = lf + 1;
  }
  return text;
}

namespace {

// The modeler data parsed as it is held (SAB or SAT); none when it is empty or does
// not parse.
std::optional<AcisDocument> parsed_document(const AcisData& data) {
  if (data.is_binary) {
    if (data.sab_data.empty()) return std::nullopt;
    auto parsed = sab::parse_sab(data.sab_data);
    if (!std::holds_alternative<sab::Parsed>(parsed)) return std::nullopt;
    return std::move(std::get<sab::Parsed>(parsed).document);
  }
  if (data.sat_data.empty()) return std::nullopt;
  auto parsed = parser::parse_sat(data.sat_data);
  if (!std::holds_alternative<AcisDocument>(parsed)) return std::nullopt;
  return std::move(std::get<AcisDocument>(parsed));
}

// Needed because first_transform returns the identity both for a missing record and for a short
// one.
bool has_transform_record(const AcisDocument& doc) {
  return std::any_of(doc.records.begin(), doc.records.end(), [](const AcisRecord& r) { return r.type_name == "transform"; });
}

// The position of a "point" record: its last triple (SAB), else its last three numbers
// (SAT, where a position is three plain numbers after the pointers).
std::optional<std::array<double, 3>> point_position(const AcisRecord& r) {
  std::optional<std::array<double, 3>> triple;
  std::vector<double> numbers;
  for (const AcisValue& v : r.values) {
    if (v.kind == Kind::Triple) {
      triple = v.triple;
    } else if (is_triple_raw(v)) {
      triple = std::array<double, 3>{load<double>(v.bytes, 0), load<double>(v.bytes, 8), load<double>(v.bytes, 16)};
    } else if (v.kind != Kind::Pointer) {
      if (auto d = v.numeric_value()) numbers.push_back(*d);
    }
  }
  // A triple wins over loose numbers wherever it stands, and a later triple over an earlier one.
  if (triple) return triple;
  if (numbers.size() < 3) return std::nullopt;
  // Counting from the end skips integers ahead of the position: -1, 1.0, 2.0, 3.0 gives (1, 2, 3).
  return std::array<double, 3>{numbers[numbers.size() - 3], numbers[numbers.size() - 2], numbers.back()};
}

}  // namespace

std::optional<Vector3> body_points_centre(const AcisData& data) {
  const std::optional<AcisDocument> doc = parsed_document(data);
  if (!doc) return std::nullopt;
  const AcisTransform t = AcisDocument::first_transform(doc->records);
  std::array<double, 3> low{}, high{};
  // Kept per axis, so the first finite value sets both bounds and the starting zeros are not taken
  // for a coordinate.
  std::array<bool, 3> seen{};
  for (const AcisRecord& r : doc->records) {
    // Only the "point" records themselves: a record whose name merely ends in
    // "-point" describes something else.
    if (r.type_name != "point") continue;
    const auto p = point_position(r);
    if (!p) continue;
    for (int j = 0; j < 3; ++j) {
      // A row-vector product: coordinate j sums column j over the rows, because row i is the image
      // of axis i. The scale applies to the point, not to the translation.
      double w = t.translation[j];
      for (int i = 0; i < 3; ++i) w += t.scale * (*p)[i] * t.matrix[3 * i + j];
      if (!std::isfinite(w)) continue;
      low[j] = seen[j] ? std::min(low[j], w) : w;
      high[j] = seen[j] ? std::max(high[j], w) : w;
      seen[j] = true;
    }
  }
  // An axis without a finite value stays 0 in the result as long as another axis has one.
  if (!seen[0] && !seen[1] && !seen[2]) return std::nullopt;
  return Vector3{(low[0] + high[0]) / 2.0, (low[1] + high[1]) / 2.0, (low[2] + high[2]) / 2.0};
}

std::optional<Vector3> body_transform_point(const AcisData& data) {
  const std::optional<AcisDocument> doc = parsed_document(data);
  if (!doc || !has_transform_record(*doc)) return std::nullopt;
  // A transform record with fewer than 13 numbers yields (0, 0, 0) here, not none.
  const AcisTransform t = AcisDocument::first_transform(doc->records);
  return Vector3{t.translation[0], t.translation[1], t.translation[2]};
}

std::optional<Vector3> derived_reference_point(const AcisData& data) {
  if (std::optional<Vector3> centre = body_points_centre(data)) return centre;
  return body_transform_point(data);
}

void apply_transform(AcisData& data, const Transform3x4& m) {
  const bool binary = data.is_binary;
  std::optional<AcisDocument> parsed = parsed_document(data);
  if (!parsed) return;
  AcisDocument& doc = *parsed;
  const AcisTransform old = AcisDocument::first_transform(doc.records);
  // The new matrix is m applied after the old transform, with the old scale multiplied in. With
  // old scale 2, identity matrix, translation (1, 0, 0), and m a quarter turn about z plus (5, 0,
  // 0), row 0 becomes (0, 2, 0) and u (5, 1, 0).
  std::array<double, 9> a{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double dot = 0;
      for (int k = 0; k < 3; ++k) dot += m[j][k] * old.matrix[3 * i + k];
      a[3 * i + j] = old.scale * dot;
    }
  }
  std::array<double, 3> u{};
  for (int j = 0; j < 3; ++j) {
    u[j] = m[j][3];
    for (int k = 0; k < 3; ++k) u[j] += m[j][k] * old.translation[k];
  }
  bool rotate = false;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (i != j && std::fabs(a[3 * i + j]) > 1e-10) rotate = true;
    }
  }
  // The sign tells whether handedness flips: a mirror in x, diagonal -1, 1, 1, gives -1 and the
  // word "reflect".
  const double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                     a[2] * (a[3] * a[7] - a[4] * a[6]);
  // Shear means that the images of two axes are not perpendicular within 1e-10. Rows (1, 0, 0) and
  // (1, 1, 0) have the product 1 and set it.
  bool shear = false;
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      const double dot = a[3 * i] * a[3 * j] + a[3 * i + 1] * a[3 * j + 1] + a[3 * i + 2] * a[3 * j + 2];
      if (std::fabs(dot) > 1e-10) shear = true;
    }
  }
  // The numbers stand in the order first_transform reads them. The scale is written as 1 because a
  // already contains it; writing the old one again would apply it twice.
  std::vector<AcisValue> values{AcisValue::pointer(-1)};
  for (double x : a) values.push_back(AcisValue::real(x));
  for (double x : u) values.push_back(AcisValue::real(x));
  values.push_back(AcisValue::real(1.0));
  values.push_back(AcisValue::word(rotate ? "rotate" : "no_rotate"));
  values.push_back(AcisValue::word(det < 0 ? "reflect" : "no_reflect"));
  values.push_back(AcisValue::word(shear ? "shear" : "no_shear"));

  auto existing = std::find_if(doc.records.begin(), doc.records.end(), [](const AcisRecord& r) { return r.type_name == "transform"; });
  if (existing != doc.records.end()) {
    existing->values = std::move(values);
  } else {
    // The end record is lifted out so that the new transform takes the next index ahead of it, and
    // goes back last.
    std::optional<AcisRecord> end_record;
    auto end = std::find_if(doc.records.begin(), doc.records.end(),
                            [](const AcisRecord& r) { return r.type_name.starts_with("End-of"); });
    if (end != doc.records.end()) {
      end_record = std::move(*end);
      doc.records.erase(end);
    }
    AcisRecord t;
    t.type_name = "transform";
    t.values = std::move(values);
    t.index = static_cast<std::uint32_t>(doc.records.size());
    doc.records.push_back(std::move(t));
    auto body = std::find_if(doc.records.begin(), doc.records.end(), [](const AcisRecord& r) { return r.type_name == "body"; });
    // The fourth value of the first body becomes the pointer to the transform; a body with fewer
    // values is left alone. back() is still the transform here, as the end record has not returned
    // yet.
    if (body != doc.records.end() && body->values.size() >= 4) {
      body->values[3] = AcisValue::pointer(static_cast<std::int32_t>(doc.records.back().index));
    }
    if (end_record) doc.records.push_back(std::move(*end_record));
  }
  if (binary) {
    data.sab_data = sab::write_sab(doc);
    data.sat_data.clear();
  } else {
    // Normalizing takes off the end marker that the writer adds, since the model keeps none.
    data.sat_data = normalize_sat_text(writer::write_sat(doc));
  }
}

void AcisDocument::retain_geometry_records() {
  static constexpr std::string_view kKept[] = {"body",  "lump",   "shell", "subshell", "face",   "loop",
                                               "coedge", "edge",  "vertex", "wire",    "point",  "pcurve",
                                               "curve", "surface", "transform", "asmheader"};
  // Matching the last part keeps "plane-surface" and "ellipse-curve", while "End-of-ACIS-data"
  // ends in "data" and is dropped.
  const auto kept = [](const AcisRecord& r) {
    const std::string_view last = base_name(r.type_name);
    return std::find(std::begin(kKept), std::end(kKept), last) != std::end(kKept);
  };
  // Returns before the header is touched, so the count and the unit scale change only when a
  // record goes.
  if (std::all_of(records.begin(), records.end(), kept)) return;
  const std::size_t old_count = records.size();
  // Holds the new index of each old record, -1 for a dropped one: asmheader, attrib, body gives 0,
  // -1, 1. It is filled before any record is moved out, because kept needs the type names.
  std::vector<std::int32_t> map(old_count, -1);
  std::int32_t next = 0;
  for (std::size_t i = 0; i < old_count; ++i)
    if (kept(records[i])) map[i] = next++;
  const auto moved = [&](std::int64_t old) -> std::int32_t {
    // Unlike in normalized_for_write, a pointer past the last record becomes null here.
    return old < 0 || static_cast<std::uint64_t>(old) >= old_count ? -1 : map[static_cast<std::size_t>(old)];
  };
  std::vector<AcisRecord> out;
  out.reserve(static_cast<std::size_t>(next));
  for (std::size_t i = 0; i < old_count; ++i) {
    if (map[i] < 0) continue;
    AcisRecord r = std::move(records[i]);
    r.index = static_cast<std::uint32_t>(map[i]);
    r.attribute = moved(r.attribute);
    for (AcisValue& v : r.values)
      if (v.kind == AcisValue::Kind::Pointer) v.integer = moved(v.integer);
    out.push_back(std::move(r));
  }
  records = std::move(out);
  record_count = records.size();
  header_number_1 = 1.0;
}

}  // namespace dwgforge::acis
