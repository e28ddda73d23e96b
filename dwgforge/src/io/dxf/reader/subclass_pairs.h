// The pairs of one OBJECTS record filed by the subclass marker they stand under, in
// file order, and the typed look-ups the record readers pick their values with: every
// value of a code, the last one or occurrence N parsed, or a forward cursor over one
// subclass in file order.
// Unlike DxfRawObject nothing is consumed: a look-up of a repeated code sees every
// value and the single-value look-ups take the last one. Every look-up is total: an
// absent subclass, an absent code or a value that does not parse gives the default
// (0, 0.0, an empty text or list, handle 0) and is never reported.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/handle.h"
#include "model/vector.h"

namespace dwgforge::io::dxf {

using SubclassPair = std::pair<std::int32_t, std::string>;
using SubclassPairList = std::vector<SubclassPair>;

struct DxfSubclassPairs {
  // Marker text (exact, case-sensitive) to that marker's pairs in file order; pairs
  // before the first marker are under the empty text. A marker met twice keeps one
  // list, the second run appended to the first.
  std::unordered_map<std::string, std::vector<SubclassPair>> markers;
  // The common object values taken out while gathering.
  Handle handle = kNoHandle;
  Handle owner = kNoHandle;
  std::vector<Handle> reactors;
  std::optional<Handle> xdictionary;

  void add(std::string_view marker, std::int32_t code, std::string value);
  const std::vector<SubclassPair>* find(std::string_view marker) const;
};
using SubclassPairMap = DxfSubclassPairs;

// Files the pairs of one object (as read, the first pair after its code-0 pair on):
// every code 5 gives the handle, 100 the marker, 102 the group; a 330 inside
// "{ACAD_REACTORS" is a reactor, the first 330 before any non-empty marker the owner,
// a 360 inside "{ACAD_XDICTIONARY" the extension dictionary; every other pair is filed.
DxfSubclassPairs gather_subclass_pairs(const std::vector<SubclassPair>& pairs);

bool has_subclass(const DxfSubclassPairs& map, std::string_view subclass);

// Every value of the code under the subclass, in file order. Values of text codes and
// of codes outside every published range are as stored, the others trimmed.
std::vector<std::string_view> subclass_values(const DxfSubclassPairs& map, std::string_view subclass,
                                              std::int32_t code);
// The last value of the code: a signed 32-bit decimal, a decimal real, the text as
// stored, a hexadecimal handle.
std::int32_t subclass_int(const DxfSubclassPairs& map, std::string_view subclass, std::int32_t code);
double subclass_real(const DxfSubclassPairs& map, std::string_view subclass, std::int32_t code);
std::string subclass_text(const DxfSubclassPairs& map, std::string_view subclass, std::int32_t code);
Handle subclass_handle(const DxfSubclassPairs& map, std::string_view subclass, std::int32_t code);
// Reals of codes c, c + 10 and c + 20.
Vector3 subclass_point(const DxfSubclassPairs& map, std::string_view subclass, std::int32_t code);
// x from 140; y from 141 when the subclass has any 141, else 150; z from 142 when it
// has any 142, else 160.
Vector3 subclass_orientation(const DxfSubclassPairs& map, std::string_view subclass);
// The whole list under "AcDbShLoft"; none when the object has no such marker.
const std::vector<SubclassPair>* loft_subclass_pairs(const DxfSubclassPairs& map);

// Strict decimal on the whole trimmed text; the unsigned form takes a "+" only.
std::optional<std::uint64_t> parse_unsigned_text(std::string_view text);
std::optional<std::int32_t> parse_signed_text(std::string_view text);
std::optional<std::int16_t> parse_short_text(std::string_view text);
// Hexadecimal handle text; 0 for empty or bad text.
Handle parse_handle(std::string_view text);
// A handle on a code of 32-bit values (91 of an evaluation expression or a user
// parameter): its decimal value, the low 32 bits of a negative one; other text, as
// earlier files of this library held, as a hexadecimal handle.
Handle parse_integer_handle(std::string_view text);

// A bad entry gives 0 and keeps its place.
std::vector<Handle> parse_handle_list(const std::vector<std::string_view>& values);
std::vector<std::uint64_t> parse_count_list(const std::vector<std::string_view>& values);
// A bad entry is left out.
std::vector<std::int32_t> parse_int_list(const std::vector<std::string_view>& values);
std::vector<double> parse_real_list(const std::vector<std::string_view>& values);
// Entry i from xs[i] and ys[i] up to the shorter list; a bad coordinate is 0.0.
std::vector<Vector2> parse_point2_list(const std::vector<std::string_view>& xs, const std::vector<std::string_view>& ys);
// Copies of the first min(n, count) values.
std::vector<std::string> take_texts(const std::vector<std::string_view>& values, std::size_t n);

// Value N (from 0) of the code, parsed; 0, 0.0 or handle 0 when there are not N + 1
// values or the text does not parse. Nothing is consumed.
std::int32_t subclass_int_at(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code,
                             std::size_t n);
double subclass_real_at(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code, std::size_t n);
Handle subclass_handle_at(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code,
                          std::size_t n);
// Codes c, c + 10 and c + 20, occurrence 0 each.
Vector3 subclass_point_at(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code);

// The parses above with their defaults: 0, 0.0 or handle 0.
std::int32_t pair_int(std::string_view text);
double pair_real(std::string_view text);
Handle pair_handle(std::string_view text);

// Counted lists: a count below 1 gives none, one above 100000 is cut to 100000.
std::size_t list_count(std::int32_t count);

// A forward reader over the pairs of one subclass. Each next_ read consumes pairs up
// to and including the first of the asked code; when none is left the cursor ends
// and the read gives its default, so one missing field empties the rest.
class PairCursor {
 public:
  explicit PairCursor(const SubclassPairList* pairs) : pairs_(pairs) {}

  bool at_end() const { return pairs_ == nullptr || position_ >= pairs_->size(); }
  // The code of the pair k places after the position; none past the end.
  std::optional<std::int32_t> code_at(std::size_t k = 0) const;
  // The value text k places after the position (empty past the end).
  std::string_view text_at(std::size_t k = 0) const;
  std::size_t position() const { return position_; }
  std::size_t size() const { return pairs_ == nullptr ? 0 : pairs_->size(); }

  std::int32_t next_int(std::int32_t code);
  double next_real(std::int32_t code);
  Handle next_handle(std::int32_t code);
  std::int64_t next_int64();  // code 160
  // Codes c, c + 10 and c + 20, each by its own forward scan.
  Vector3 next_point(std::int32_t code);
  std::string next_text(std::int32_t code = 1);  // not trimmed
  // The next pair whose code is one of the two; consumed up to it. None at the end.
  std::optional<std::pair<std::int32_t, std::string_view>> next_of(std::int32_t a, std::int32_t b);
  // The pairs of the code that follow one another from the position; nothing is
  // consumed when the pair there has another code.
  std::vector<Handle> handle_run(std::int32_t code);
  std::vector<std::string> text_run(std::int32_t code);
  // Moves past the pair at the position.
  void skip() {
    if (!at_end()) ++position_;
  }

 private:
  // The value of the next pair of the code, consumed with everything before it.
  std::optional<std::string_view> take(std::int32_t code);

  const SubclassPairList* pairs_;
  std::size_t position_ = 0;
};

PairCursor subclass_cursor(const DxfSubclassPairs& pairs, std::string_view subclass);

// A counted list read from a subclass: the rule of list_count, and never more entries
// than the subclass has pairs. Entries past the pairs take nothing, so a count with
// nothing behind it makes no long list of empty entries (a 2 KB file announcing
// 100000 array items in each of its objects would otherwise hold gigabytes).
std::size_t list_count(std::int32_t count, const PairCursor& cursor);
std::size_t list_count(std::int32_t count, const SubclassPairList* pairs);

}  // namespace dwgforge::io::dxf
