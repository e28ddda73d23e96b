#include "io/dxf/reader/subclass_pairs.h"

#include <algorithm>

#include "io/dxf/reader/dxf_pair.h"

namespace dwgforge::io::dxf {
namespace {

constexpr std::size_t kSubclassMaxListCount = 100000;

bool subclass_keeps_spaces(std::int32_t code) {
  const GroupValueType t = group_code_value_type(code);
  return t == GroupValueType::Text || t == GroupValueType::Unknown;
}

std::string_view subclass_value_of(std::int32_t code, std::string_view text) {
  return subclass_keeps_spaces(code) ? text : str_trim(text);
}

}  // namespace

void DxfSubclassPairs::add(std::string_view marker, std::int32_t code, std::string value) {
  auto at = by_marker.find(std::string(marker));
  if (at == by_marker.end()) at = by_marker.emplace(std::string(marker), SubclassPairList{}).first;
  at->second.emplace_back(code, std::move(value));
}

const SubclassPairList* DxfSubclassPairs::find(std::string_view marker) const {
  const auto at = by_marker.find(std::string(marker));
  return at == by_marker.end() ? nullptr : &at->second;
}

std::vector<std::string_view> subclass_values(const DxfSubclassPairs& pairs, std::string_view subclass,
                                              std::int32_t code) {
  std::vector<std::string_view> out;
  if (const SubclassPairList* list = pairs.find(subclass)) {
    for (const auto& [c, text] : *list) {
      if (c == code) out.push_back(subclass_value_of(c, text));
    }
  }
  return out;
}

std::int32_t pair_int(std::string_view text) {
  return static_cast<std::int32_t>(parse_decimal(str_trim(text), 32).value_or(0));
}

double pair_real(std::string_view text) { return parse_real(str_trim(text)).value_or(0.0); }

Handle pair_handle(std::string_view text) { return parse_handle_text(text).value_or(kNoHandle); }

std::int32_t subclass_int(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code) {
  const auto values = subclass_values(pairs, subclass, code);
  return values.empty() ? 0 : pair_int(values.back());
}

bool has_subclass(const DxfSubclassPairs& pairs, std::string_view marker) { return pairs.find(marker) != nullptr; }

double subclass_real(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code) {
  const auto values = subclass_values(pairs, subclass, code);
  return values.empty() ? 0.0 : pair_real(values.back());
}

Handle subclass_handle(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code) {
  const auto values = subclass_values(pairs, subclass, code);
  return values.empty() ? kNoHandle : pair_handle(values.back());
}

std::string subclass_text(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code) {
  const auto values = subclass_values(pairs, subclass, code);
  return values.empty() ? std::string() : std::string(values.back());
}

namespace {
std::optional<std::string_view> subclass_nth_value(const DxfSubclassPairs& pairs, std::string_view subclass, std::int32_t code,
                                          std::size_t n) {
  const SubclassPairList* list = pairs.find(subclass);
  if (list == nullptr) return std::nullopt;
  for (const auto& [c, text] : *list) {
    if (c != code) continue;
    if (n == 0) return subclass_value_of(c, text);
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
  if (count < 1) return 0;
  return std::min<std::size_t>(static_cast<std::size_t>(count), kSubclassMaxListCount);
}

std::optional<std::int32_t> PairCursor::code_at(std::size_t k) const {
  if (pairs_ == nullptr || position_ + k >= pairs_->size()) return std::nullopt;
  return (*pairs_)[position_ + k].first;
}

std::string_view PairCursor::text_at(std::size_t k) const {
  if (pairs_ == nullptr || position_ + k >= pairs_->size()) return {};
  return (*pairs_)[position_ + k].second;
}

std::optional<std::string_view> PairCursor::take(std::int32_t code) {
  while (!at_end()) {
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
    if (c == a || c == b) return std::pair<std::int32_t, std::string_view>(c, text);
  }
  return std::nullopt;
}

std::vector<Handle> PairCursor::handle_run(std::int32_t code) {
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
  return PairCursor(pairs.find(subclass));
}

}  // namespace dwgforge::io::dxf
