#include "xdata/style_extended_data.h"

#include "tables/name_key.h"

namespace dwgforge {
namespace {

const ExtendedDataRecord* first_record(const ExtendedData& data, std::string_view application) {
  for (const ExtendedDataRecord& r : data.records)
    if (r.application_name == application) return &r;
  return nullptr;
}

}  // namespace

std::optional<bool> annotative_flag(const ExtendedData& data) {
  const ExtendedDataRecord* r = first_record(data, "AcadAnnotative");
  if (r == nullptr) return std::nullopt;
  std::optional<bool> flag;
  for (const ExtendedDataValue& v : r->values)
    if (v.kind == ExtendedDataKind::Integer16) flag = v.integer != 0;
  return flag;
}

std::optional<TrueTypeFont> truetype_font(const ExtendedData& data) {
  const ExtendedDataRecord* r = first_record(data, "ACAD");
  if (r == nullptr) return std::nullopt;
  std::optional<TrueTypeFont> font;
  std::optional<std::int32_t> flags;
  for (const ExtendedDataValue& v : r->values) {
    if (!font && v.kind == ExtendedDataKind::String) font.emplace().family = v.text;
    if (!flags && v.kind == ExtendedDataKind::Integer32) flags = static_cast<std::int32_t>(v.integer);
  }
  if (font && flags) font->flags = *flags;
  return font;
}

bool is_noload_mark(const ExtendedDataRecord& r) {
  return eq_ignore_ascii_case(r.application_name, "ACAD") && r.values.size() == 1 &&
         r.values[0].kind == ExtendedDataKind::String && eq_ignore_ascii_case(r.values[0].text, "NOLOAD");
}

std::vector<ExtendedDataValue> annotative_data(bool annotative) {
  using V = ExtendedDataValue;
  return {V::string(ExtendedDataKind::String, "AnnotativeData"), V::string(ExtendedDataKind::ControlString, "{"),
          V::int16(1), V::int16(annotative ? 1 : 0), V::string(ExtendedDataKind::ControlString, "}")};
}

std::vector<ExtendedDataValue> design_center_data(std::int16_t insert_units) {
  using V = ExtendedDataValue;
  return {V::string(ExtendedDataKind::String, "DesignCenter Data"), V::string(ExtendedDataKind::ControlString, "{"),
          V::int16(1), V::int16(insert_units), V::string(ExtendedDataKind::ControlString, "}")};
}

}  // namespace dwgforge
