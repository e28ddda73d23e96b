/*
 * Sorts one object's code and value pairs by subclass marker in a single pass, then answers typed
 * questions about them. gather_subclass_pairs builds the map; each look-up scans one marker's list
 * and parses the text at that moment, so the stored text never changes and bad text costs only the
 * value asked for. The string views handed out point into the map's strings and a PairCursor
 * points at one of its lists, so the map must outlive both, and a later add to the same list can
 * leave earlier views dangling.
 */
#include "io/dxf/reader/subclass_pairs.h"

#include <algorithm>

#include "io/dxf/reader/dxf_pair.h"

namespace dwgforge::io::dxf {

namespace {

constexpr std::size_t kSubclassMaxListCount = 100000;

// A value as subclass_values gives it: text codes and unknown codes as stored, the
// others trimmed.
std::string_view subclass_values_trimmed(std::int32_t code, std::string_view text) {
  // The code decides, not the text: under code 90 " 4 " becomes "4", under code 1 " t " keeps its
  // blanks. An unknown code is left alone because nothing tells whether its blanks belong to the
  // value.
  const GroupValueType type = group_code_value_type(code);
  return type == GroupValueType::Text || type == GroupValueType::Unknown ? text : str_trim(text);
}

// A decimal number on the whole trimmed text: the words inf, infinity and nan that a
// pair's own value parse takes are no number here.
std::optional<double> decimal_real(std::string_view text) {
  const std::string_view t = str_trim(text);
  // Index of the first character after an optional sign. For a lone "-" it equals the length, so
  // the bounds test on the next line must come before the character is read.
  const std::size_t at = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  // Only a letter in first place marks a word: "-inf" is refused at its i, while "5e0" starts with
  // a digit and its exponent letter is left to parse_real.
  if (at < t.size() && ((t[at] >= 'a' && t[at] <= 'z') || (t[at] >= 'A' && t[at] <= 'Z'))) return std::nullopt;
  return parse_real(t);
}

}  // namespace

void DxfSubclassPairs::add(std::string_view marker, std::int32_t code, std::string value) {
  auto at = markers.find(std::string(marker));
  // The list is made by the first pair filed under the marker, not by the marker itself.
  if (at == markers.end()) at = markers.emplace(std::string(marker), std::vector<SubclassPair>{}).first;
  at->second.emplace_back(code, std::move(value));
}

// Null means that no pair was filed under the marker. Otherwise the pointer is to the map's own
// list, not to a copy.
const std::vector<SubclassPair>* DxfSubclassPairs::find(std::string_view marker) const {
  const auto at = markers.find(std::string(marker));
  return at == markers.end() ? nullptr : &at->second;
}

// In the switch, continue means the pair was used up here, and break sends it on to the add below,
// under the marker current at that point.
DxfSubclassPairs gather_subclass_pairs(const std::vector<SubclassPair>& pairs) {
  DxfSubclassPairs map;
  std::string marker;
  // Empty outside a group. An opening text replaces the one before it, so groups do not nest and a
  // single "}" closes whatever is open.
  std::optional<std::string> group;
  // Kept apart from map.owner because the first 330 may parse to handle 0; it still uses up the
  // owner's place, and the next one is filed.
  bool owner_taken = false;
  bool marked = false;  // a non-empty marker was read: no 330 is the owner from then on
  for (const auto& [code, text] : pairs) {
    switch (code) {
      case 5: map.handle = parse_handle(text); continue;
      case 100:
        marker = text;
        marked = marked || !text.empty();
        continue;
      case 102:
        if (text == "}") group.reset();
        else group = text;
        continue;
      case 330:
        // Tested ahead of the owner, since a reactor group can come first: with 330 "2B" inside
        // the group and 330 "4D" after it, 2B is a reactor and 4D the owner.
        if (group && *group == "{ACAD_REACTORS") {
          map.reactors.push_back(parse_handle(text));
          continue;
        }
        if (!owner_taken && !marked) {
          map.owner = parse_handle(text);
          owner_taken = true;
          continue;
        }
        break;
      case 360:
        if (group && *group == "{ACAD_XDICTIONARY") {
          map.xdictionary = parse_handle(text);
          continue;
        }
        break;
      default: break;
    }
    // Pairs inside groups of other names also end up here; the group's name is not kept with them.
    map.add(marker, code, text);
  }
  return map;
}

// A marker with no filed pair after it counts as absent, because gathering makes no entry for the
// marker alone.
bool has_subclass(const DxfSubclassPairs& map, std::string_view subclass) { return map.find(subclass) != nullptr; }

std::vector<std::string_view> subclass_values(const DxfSubclassPairs& map, std::string_view subclass,
                                              std::int32_t code) {
  std::vector<std::string_view> out;
  const std::vector<SubclassPair>* list = map.find(subclass);
  if (list == nullptr) return out;
  for (const auto& [c, text] : *list) {
    if (c == code) out.push_back(subclass_values_trimmed(c, text));
  }
  return out;
}

namespace {

std::optional<std::string_view> last_subclass_value(const DxfSubclassPairs& map, std::string_view subclass,
                                                    std::int32_t code) {
  const std::vector<std::string_view> values = subclass_values(map, subclass, code);
  // Only the last value is ever tried: for 90 "3" followed by 90 "x" the integer look-up gives 0
  // and does not go back to 3.
  if (values.empty()) return std::nullopt;
  return values.back();
}

}  // namespace

std::optional<std::int32_t> parse_signed_text(std::string_view text) {
  // The width of 32 makes parse_decimal refuse what does not fit, so the cast below loses nothing:
  // "2147483648" gives none instead of a wrapped negative.
  const auto v = parse_decimal(str_trim(text), 32);
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

std::optional<std::int16_t> parse_short_text(std::string_view text) {
  // Same rule at 16 bits: "40000" gives none.
  const auto v = parse_decimal(str_trim(text), 16);
  if (!v) return std::nullopt;
  return static_cast<std::int16_t>(*v);
}

std::optional<std::uint64_t> parse_unsigned_text(std::string_view text) {
  std::string_view t = str_trim(text);
  // Only a plus is removed. A minus stays and fails the digit test, so even "-0" is refused.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(ch - '0');
    // Tested before multiplying, as an unsigned overflow would wrap silently. With v at
    // 1844674407370955161 a digit 5 passes and gives UINT64_MAX, while a digit 6 lowers the limit
    // to 1844674407370955160 and gives none.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

Handle parse_handle(std::string_view text) { return parse_handle_text(text).value_or(kNoHandle); }

Handle parse_integer_handle(std::string_view text) {
  // The order of the three tries matters: "10" is decimal ten and not 0x10, "-1" becomes
  // 0xFFFFFFFF through the 32-bit cast, which keeps the sign out of higher bits, and only text
  // such as "1A" reaches the hexadecimal parse.
  if (const auto v = parse_unsigned_text(text)) return *v;
  if (const auto v = parse_signed_text(text)) return static_cast<std::uint32_t>(*v);
  return parse_handle(text);
}

std::int32_t subclass_int(const DxfSubclassPairs& map, std::string_view subclass, std::int32_t code) {
  const auto v = last_subclass_value(map, subclass, code);
  return v ? parse_signed_text(*v).value_or(0) : 0;
}

double subclass_real(const DxfSubclassPairs& map, std::string_view subclass, std::int32_t code) {
  const auto v = last_subclass_value(map, subclass, code);
  return v ? decimal_real(*v).value_or(0.0) : 0.0;
}

std::string subclass_text(const DxfSubclassPairs& map, std::string_view subclass, std::int32_t code) {
  const auto v = last_subclass_value(map, subclass, code);
  return v ? std::string(*v) : std::string();
}

Handle subclass_handle(const DxfSubclassPairs& map, std::string_view subclass, std::int32_t code) {
  const auto v = last_subclass_value(map, subclass, code);
  return v ? parse_handle(*v) : kNoHandle;
}

Vector3 subclass_point(const DxfSubclassPairs& map, std::string_view subclass, std::int32_t code) {
  // Each coordinate is its own look-up and takes the last value of its code; subclass_point_at
  // takes the first ones instead.
  return {subclass_real(map, subclass, code), subclass_real(map, subclass, code + 10),
          subclass_real(map, subclass, code + 20)};
}

Vector3 subclass_orientation(const DxfSubclassPairs& map, std::string_view subclass) {
  // Presence decides, not the parsed value: a 141 holding "x" gives y = 0.0 and does not fall back
  // to 150.
  const bool has_141 = !subclass_values(map, subclass, 141).empty();
  const bool has_142 = !subclass_values(map, subclass, 142).empty();
  return {subclass_real(map, subclass, 140), subclass_real(map, subclass, has_141 ? 141 : 150),
          subclass_real(map, subclass, has_142 ? 142 : 160)};
}

const std::vector<SubclassPair>* loft_subclass_pairs(const DxfSubclassPairs& map) { return map.find("AcDbShLoft"); }

std::vector<Handle> parse_handle_list(const std::vector<std::string_view>& values) {
  std::vector<Handle> out;
  out.reserve(values.size());
  // Handle 0 stands in for bad text so that entry i still matches entry i of any list read beside
  // it.
  for (std::string_view v : values) out.push_back(parse_handle(v));
  return out;
}

std::vector<std::uint64_t> parse_count_list(const std::vector<std::string_view>& values) {
  std::vector<std::uint64_t> out;
  out.reserve(values.size());
  for (std::string_view v : values) out.push_back(parse_unsigned_text(v).value_or(0));
  return out;
}

std::vector<std::int32_t> parse_int_list(const std::vector<std::string_view>& values) {
  std::vector<std::int32_t> out;
  for (std::string_view v : values)
    if (auto n = parse_signed_text(v)) out.push_back(*n);
  return out;
}

std::vector<double> parse_real_list(const std::vector<std::string_view>& values) {
  std::vector<double> out;
  for (std::string_view v : values)
    if (auto n = decimal_real(v)) out.push_back(*n);
  return out;
}

std::vector<Vector2> parse_point2_list(const std::vector<std::string_view>& xs, const std::vector<std::string_view>& ys) {
  std::vector<Vector2> out;
  // Values without a partner in the other list are dropped: three x values and two y values give
  // two points.
  const std::size_t n = std::min(xs.size(), ys.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    out.push_back({decimal_real(xs[i]).value_or(0.0), decimal_real(ys[i]).value_or(0.0)});
  return out;
}

std::vector<std::string> take_texts(const std::vector<std::string_view>& values, std::size_t n) {
  std::vector<std::string> out;
  const std::size_t count = std::min(n, values.size());
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.emplace_back(values[i]);
  return out;
}

std::int32_t pair_int(std::string_view text) { return parse_signed_text(text).value_or(0); }

double pair_real(std::string_view text) { return decimal_real(text).value_or(0.0); }

Handle pair_handle(std::string_view text) { return parse_handle(text); }

namespace {
std::optional<std::string_view> subclass_nth_value(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code,
                                          std::size_t n) {
  const SubclassPairList* list = pairs.find(subclass);
  if (list == nullptr) return std::nullopt;
  // n counts down over pairs of the asked code only. For 90 "3", 40 "1", 90 "5" an n of 1 gives
  // "5", and an n of 2 runs off the end and gives none.
  for (const auto& [c, text] : *list) {
    if (c != code) continue;
    if (n == 0) return subclass_values_trimmed(c, text);
    --n;
  }
  return std::nullopt;
}
}  // namespace

std::int32_t subclass_int_at(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code,
                             std::size_t n) {
  const auto v = subclass_nth_value(pairs, subclass, code, n);
  return v ? pair_int(*v) : 0;
}

double subclass_real_at(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code, std::size_t n) {
  const auto v = subclass_nth_value(pairs, subclass, code, n);
  return v ? pair_real(*v) : 0.0;
}

Handle subclass_handle_at(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code,
                          std::size_t n) {
  const auto v = subclass_nth_value(pairs, subclass, code, n);
  return v ? pair_handle(*v) : kNoHandle;
}

Vector3 subclass_point_at(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code) {
  Vector3 p;
  p.x = subclass_real_at(pairs, subclass, code, 0);
  p.y = subclass_real_at(pairs, subclass, code + 10, 0);
  p.z = subclass_real_at(pairs, subclass, code + 20, 0);
  return p;
}

std::size_t list_count(std::int32_t count) {
  // Must come before the cast: a negative count would turn into a huge size_t and be cut to the
  // ceiling instead of giving 0.
  if (count < 1) return 0;
  return std::min<std::size_t>(static_cast<std::size_t>(count), kSubclassMaxListCount);
}

std::optional<std::int32_t> PairCursor::code_at(std::size_t k) const {
  // Gives none past the end, which equals no code, so the run loops below stop there without a
  // test of their own.
  if (pairs_ == nullptr || position_ + k >= pairs_->size()) return std::nullopt;
  return (*pairs_)[position_ + k].first;
}

std::string_view PairCursor::text_at(std::size_t k) const {
  // An empty result may also be a stored empty value; code_at tells the two apart.
  if (pairs_ == nullptr || position_ + k >= pairs_->size()) return {};
  return (*pairs_)[position_ + k].second;
}

std::optional<std::string_view> PairCursor::take(std::int32_t code) {
  while (!at_end()) {
    // The position moves before the code is compared, so pairs that do not match are used up too.
    // In 90, 40, 91 a request for 91 passes the 40, and asking for 40 afterwards reaches the end.
    const auto& [c, text] = (*pairs_)[position_++];
    if (c == code) return std::string_view(text);
  }
  return std::nullopt;
}

std::int32_t PairCursor::next_int(std::int32_t code) {
  const auto v = take(code);
  return v ? pair_int(*v) : 0;
}

double PairCursor::next_real(std::int32_t code) {
  const auto v = take(code);
  return v ? pair_real(*v) : 0.0;
}

Handle PairCursor::next_handle(std::int32_t code) {
  const auto v = take(code);
  return v ? pair_handle(*v) : kNoHandle;
}

std::int64_t PairCursor::next_int64() {
  const auto v = take(160);
  return v ? parse_decimal(str_trim(*v), 64).value_or(0) : 0;
}

Vector3 PairCursor::next_point(std::int32_t code) {
  Vector3 p;
  // x, y and z are scanned in this order, each from where the last one stopped; a y code standing
  // ahead of the x code is passed over by the scan for x.
  p.x = next_real(code);
  p.y = next_real(code + 10);
  p.z = next_real(code + 20);
  return p;
}

std::string PairCursor::next_text(std::int32_t code) {
  const auto v = take(code);
  return v ? std::string(*v) : std::string();
}

std::optional<std::pair<std::int32_t, std::string_view>> PairCursor::next_of(std::int32_t a, std::int32_t b) {
  while (!at_end()) {
    const auto& [c, text] = (*pairs_)[position_++];
    // The code is returned with the value because the caller has to know which of the two was met.
    if (c == a || c == b) return std::pair<std::int32_t, std::string_view>(c, text);
  }
  return std::nullopt;
}

std::vector<Handle> PairCursor::handle_run(std::int32_t code) {
  // Looks at the code before moving, so the first pair of another code stays for the next read.
  std::vector<Handle> out;
  while (code_at() == code) out.push_back(pair_handle((*pairs_)[position_++].second));
  return out;
}

std::vector<std::string> PairCursor::text_run(std::int32_t code) {
  std::vector<std::string> out;
  while (code_at() == code) out.push_back((*pairs_)[position_++].second);
  return out;
}

PairCursor subclass_cursor(const DxfSubclassPairs& pairs, std::string_view subclass) {
  // An absent subclass gives the cursor a null list: it is at its end from the start and its reads
  // give their defaults.
  return PairCursor(pairs.find(subclass));
}

std::size_t list_count(std::int32_t count, const PairCursor& cursor) {
  // Bounded by the size of the whole list, not by what is left after the position: a count of
  // 100000 over 12 pairs gives 12, wherever the cursor stands.
  return std::min(list_count(count), cursor.size());
}

std::size_t list_count(std::int32_t count, const SubclassPairList* pairs) {
  return std::min(list_count(count), pairs == nullptr ? std::size_t{0} : pairs->size());
}

}  // namespace dwgforge::io::dxf
