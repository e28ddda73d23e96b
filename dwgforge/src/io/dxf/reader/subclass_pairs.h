// The pairs of one OBJECTS record grouped by the subclass marker they stand under,
// with the look-ups the readers of the associative and solid-history objects take
// their fields by: every value of a code, one occurrence of it parsed, or a forward
// cursor over one subclass in file order.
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

using SubclassPairList = std::vector<std::pair<std::int32_t, std::string>>;

// Marker text (exact bytes; the pairs before the first marker under "") -> its
// pairs in file order. A marker met twice keeps one list.
struct DxfSubclassPairs {
  std::unordered_map<std::string, SubclassPairList> by_marker;

  void add(std::string_view marker, std::int32_t code, std::string value);
  // The pairs of a marker; none when the marker is absent.
  const SubclassPairList* find(std::string_view marker) const;
};

// Every value of the code under the marker, in file order, borrowing the map's
// texts. Values of codes whose type is neither text nor unknown come trimmed.
std::vector<std::string_view> subclass_values(const DxfSubclassPairs& pairs, std::string_view subclass,
                                              std::int32_t code);
// The last value as a signed 32-bit decimal; 0 when absent or not exactly one.
std::int32_t subclass_int(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code);
bool has_subclass(const DxfSubclassPairs& pairs, std::string_view marker);
// The last value as a real, a handle or the text as it stands; 0.0, handle 0 or ""
// when absent or malformed.
double subclass_real(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code);
Handle subclass_handle(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code);
std::string subclass_text(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code);

// Value N (from 0) of the code, parsed; 0, 0.0 or handle 0 when there are not N + 1
// values or the text does not parse. Nothing is consumed.
std::int32_t subclass_int_at(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code,
                             std::size_t n);
double subclass_real_at(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code, std::size_t n);
Handle subclass_handle_at(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code,
                          std::size_t n);
// Codes c, c + 10 and c + 20, occurrence 0 each.
Vector3 subclass_point_at(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code);

// The signed 32-bit decimal of a trimmed text ("+"/"-" then digits only); 0 otherwise.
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

}  // namespace dwgforge::io::dxf
