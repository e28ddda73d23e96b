/*
 * Gathers one record's pairs into queues keyed by marker text and group code, then hands the
 * values out again in the order a caller asks for them. The gatherer diverts the handle, owner,
 * reactors and extension dictionary into a header and files the remaining values in the record.
 * The typed takes go through take_text, so each one uses up a value whether or not its text
 * parses. read_raw_object drives the gatherer over a stream until the record ends or the stream
 * reports an error.
 */
#include "io/dxf/reader/raw_object.h"

#include <algorithm>

#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dxf {

void DxfRawObject::insert(std::string_view marker, std::int32_t code, std::string value) {
  auto at = markers_.find(std::string(marker));
  if (at == markers_.end()) at = markers_.emplace(std::string(marker), Queues{}).first;
  at->second[code].push_back(std::move(value));
}

// The pointer leads into the map itself, so popping through it changes the record. A queue emptied
// by take_text stays in the map, so a caller has to test for null and for empty.
std::deque<std::string>* DxfRawObject::queue(std::string_view marker, std::int32_t code) {
  const auto m = markers_.find(std::string(marker));
  if (m == markers_.end()) return nullptr;
  const auto q = m->second.find(code);
  return q == m->second.end() ? nullptr : &q->second;
}

bool DxfRawObject::has_value(std::string_view marker, std::int32_t code) const {
  const auto m = markers_.find(std::string(marker));
  if (m == markers_.end()) return false;
  const auto q = m->second.find(code);
  return q != m->second.end() && !q->second.empty();
}

std::size_t DxfRawObject::remaining(std::string_view marker, std::int32_t code) const {
  const auto m = markers_.find(std::string(marker));
  if (m == markers_.end()) return 0;
  const auto q = m->second.find(code);
  return q == m->second.end() ? 0 : q->second.size();
}

std::string DxfRawObject::take_text(std::string_view marker, std::int32_t code) {
  std::deque<std::string>* q = queue(marker, code);
  if (q == nullptr || q->empty()) return {};
  std::string v = std::move(q->front());
  q->pop_front();
  return v;
}

std::optional<std::int64_t> raw_integer(std::string_view text, int bits) {
  return parse_decimal(str_trim(text), bits);
}

std::optional<double> raw_real(std::string_view text) { return parse_real(str_trim(text)); }

std::size_t counted_entries(std::int32_t count, std::size_t limit, const DxfRawObject& record,
                            std::string_view marker, std::initializer_list<std::int32_t> codes) {
  // The test comes before the cast because a negative count would turn into a huge size_t.
  if (count < 1) return 0;
  std::size_t present = 0;
  // The longest queue decides, so an entry that lacks one of its codes still counts. With count 5,
  // limit 100 and codes 10 and 40 holding 3 and 2 values, the result is 3.
  for (std::int32_t c : codes) present = std::max(present, record.remaining(marker, c));
  return std::min({static_cast<std::size_t>(count), limit, present});
}

std::int16_t DxfRawObject::take_i16(std::string_view marker, std::int32_t code) {
  // An empty queue gives empty text, which ends in the same 0 as a number that does not parse or
  // needs more than 16 bits.
  return static_cast<std::int16_t>(raw_integer(take_text(marker, code), 16).value_or(0));
}

std::int32_t DxfRawObject::take_i32(std::string_view marker, std::int32_t code) {
  return static_cast<std::int32_t>(raw_integer(take_text(marker, code), 32).value_or(0));
}

std::int64_t DxfRawObject::take_i64(std::string_view marker, std::int32_t code) {
  return raw_integer(take_text(marker, code), 64).value_or(0);
}

double DxfRawObject::take_real(std::string_view marker, std::int32_t code) {
  return raw_real(take_text(marker, code)).value_or(0.0);
}

Handle DxfRawObject::take_handle(std::string_view marker, std::int32_t code) {
  return parse_handle_text(take_text(marker, code)).value_or(kNoHandle);
}

Vector3 DxfRawObject::take_point3(std::string_view marker, std::int32_t code) {
  Vector3 p;
  // Each coordinate has its own queue, so repeated calls walk through a list of points: with 10,
  // 20, 30 filed twice, the second call gives the second point. This relies on each point having
  // filed all its coordinates.
  p.x = take_real(marker, code);
  p.y = take_real(marker, code + 10);
  p.z = take_real(marker, code + 20);
  return p;
}

Vector2 DxfRawObject::take_point2(std::string_view marker, std::int32_t code) {
  Vector2 p;
  p.x = take_real(marker, code);
  p.y = take_real(marker, code + 10);
  return p;
}

std::vector<std::string> DxfRawObject::take_binary_chunks(std::string_view marker) {
  const auto m = markers_.find(std::string(marker));
  if (m == markers_.end()) return {};
  const auto q = m->second.find(310);
  if (q == m->second.end()) return {};
  std::vector<std::string> out(std::make_move_iterator(q->second.begin()), std::make_move_iterator(q->second.end()));
  // The strings have been moved from, so the queue is dropped with them and remaining() then
  // reports 0.
  m->second.erase(q);
  return out;
}

void RawObjectGatherer::add(std::int32_t code, std::string text) {
  if (takes_handle(code)) {
    // A handle of 0 leaves the object without one, so a later 5 is looked at again.
    header.handle = parse_handle_text(text).value_or(kNoHandle);
    return;
  }
  if (code == 100) {
    marker_ = std::move(text);
  } else if (code == 102) {
    group_ = std::move(text);
  } else if (code == 330 && group_ == "{ACAD_REACTORS") {
    header.reactors.push_back(parse_handle_text(text).value_or(kNoHandle));
  } else if (code == 330 && !header.owner && group_.empty()) {
    // The owner counts as found even when its text does not parse, since the optional then holds
    // kNoHandle. A later 330 outside a group is therefore filed as an ordinary value.
    header.owner = parse_handle_text(text).value_or(kNoHandle);
  } else if (code == 360 && group_ == "{ACAD_XDICTIONARY") {
    header.xdictionary = parse_handle_text(text).value_or(kNoHandle);
  } else {
    record.insert(marker_, code, std::move(text));
  }
  // The closing "}" arrives as a 102 and is stored like an opening name, then cleared here at
  // once. Without this the next 330 would not find an empty group and could not become the owner.
  if (group_ == "}") group_.clear();
}

std::variant<GatheredObject, CadError> read_raw_object(DxfStreamReader& reader, bool keep_pairs) {
  RawObjectGatherer gather;
  std::vector<std::pair<std::int32_t, std::string>> pairs;
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    // This has to run before add(), which may set the handle and so change the answer of
    // takes_handle, and which also moves the text away.
    if (keep_pairs && !gather.takes_handle(p.code)) pairs.emplace_back(p.code, p.text);
    gather.add(p.code, std::move(p.text));
  }
  return GatheredObject{std::move(gather.header), std::move(gather.record), std::move(pairs)};
}

}  // namespace dwgforge::io::dxf
