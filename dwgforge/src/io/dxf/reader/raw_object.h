// One OBJECTS record gathered before it is read: every value filed by its subclass
// marker (the code-100 text before it) and group code, so that a reader takes the
// values its record layout asks for in its own order, whatever the order in the file.
// The common object values (handle, owner, reactors, extension dictionary) are taken
// out while gathering.
#pragma once
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "io/dxf/reader/dxf_stream.h"
#include "model/handle.h"
#include "model/vector.h"

namespace dwgforge::io::dxf {

struct RawObjectHeader {
  Handle handle = kNoHandle;  // the first nonzero code 5
  std::optional<Handle> owner;
  std::vector<Handle> reactors;
  std::optional<Handle> xdictionary;
};

class DxfRawObject {
 public:
  void insert(std::string_view marker, std::int32_t code, std::string value);

  // Each take removes the oldest value of (marker, code); once none is left the
  // defaults apply: empty text, 0, 0.0, handle 0. Numbers that do not parse give 0.
  std::string take_text(std::string_view marker, std::int32_t code);
  std::int16_t take_i16(std::string_view marker, std::int32_t code);
  std::int32_t take_i32(std::string_view marker, std::int32_t code);
  std::int64_t take_i64(std::string_view marker, std::int32_t code);
  double take_real(std::string_view marker, std::int32_t code);
  Handle take_handle(std::string_view marker, std::int32_t code);
  // Codes c, c + 10 (and c + 20), in that order.
  Vector3 take_point3(std::string_view marker, std::int32_t code);
  Vector2 take_point2(std::string_view marker, std::int32_t code);
  bool has_value(std::string_view marker, std::int32_t code) const;
  // How many values of (marker, code) are left.
  std::size_t remaining(std::string_view marker, std::int32_t code) const;
  // Every code-310 value left under the marker, in file order; none is left after.
  std::vector<std::string> take_binary_chunks(std::string_view marker);

 private:
  using Queues = std::unordered_map<std::int32_t, std::deque<std::string>>;
  std::deque<std::string>* queue(std::string_view marker, std::int32_t code);
  std::unordered_map<std::string, Queues> markers_;
};

// The whole-number and real forms of a filed value (surrounding Unicode white space
// allowed); none when the text is not one or does not fit.
std::optional<std::int64_t> raw_integer(std::string_view text, int bits);
std::optional<double> raw_real(std::string_view text);

// The entries a count from the file announces: none below 1, at most `limit`, and no
// more than the values left of the codes an entry takes. An entry past them would take
// nothing, so a count must not make entries (or nested lists of entries) that the record
// holds no values for.
std::size_t counted_entries(std::int32_t count, std::size_t limit, const DxfRawObject& record,
                            std::string_view marker, std::initializer_list<std::int32_t> codes);

// The gathering of one object, pair by pair: a 330 in "{ACAD_REACTORS" is a reactor,
// the first 330 outside any group the owner, a 360 in "{ACAD_XDICTIONARY" the
// extension dictionary, the first code 5 with a nonzero handle the handle; every other
// pair (extended data too) is filed under the current marker (the last code-100 text).
class RawObjectGatherer {
 public:
  // handle_read: the object's handle was taken before its pairs come, so every code 5
  // is filed.
  explicit RawObjectGatherer(bool handle_read = false) : handle_read_(handle_read) {}
  // Whether the next pair of this code is taken as the handle (not filed, not kept).
  bool takes_handle(std::int32_t code) const { return code == 5 && !handle_read_ && header.handle == kNoHandle; }
  void add(std::int32_t code, std::string text);

  RawObjectHeader header;
  DxfRawObject record;

 private:
  bool handle_read_;
  std::string marker_, group_;
};

struct GatheredObject {
  RawObjectHeader header;
  DxfRawObject record;
  // With keep_pairs: every pair but the first handle, in file order, as text.
  std::vector<std::pair<std::int32_t, std::string>> pairs;
};

// Gathers the record after its code-0 pair up to the next one (pushed back) or the end
// of the data, by the rules of RawObjectGatherer. A stream error is returned.
std::variant<GatheredObject, CadError> read_raw_object(DxfStreamReader& reader, bool keep_pairs = false);

}  // namespace dwgforge::io::dxf
