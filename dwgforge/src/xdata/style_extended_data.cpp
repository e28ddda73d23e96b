/*
 * Translates between extended data records and the style, layer and block properties they stand
 * for. The reading side finds the first record of an application and picks values out of it by
 * kind and position. The writing side builds fresh records from the current properties and looks
 * at the stored data only to decide whether a record at its default value must still be written.
 * Only take_truetype_font changes the data it is given.
 */
#include "xdata/style_extended_data.h"

#include <algorithm>

#include "base/text.h"
#include "tables/name_key.h"

namespace dwgforge {
namespace {

// An application is known by its name in any letter case, as the file's APPID table
// finds it.
const ExtendedDataRecord* first_record(const ExtendedData& data, std::string_view application) {
  // The result points into data.records, so it must not be used after that vector changes.
  for (const ExtendedDataRecord& r : data.records)
    if (eq_ignore_ascii_case(r.application_name, application)) return &r;
  return nullptr;
}

// Looks in the application's first record only. The count starts at 1: with wanted = 2 and kind
// String, a record with a single text gives false.
bool carries_value(const ExtendedData* stored, std::string_view application, ExtendedDataKind kind, int wanted) {
  if (stored == nullptr) return false;
  const ExtendedDataRecord* r = first_record(*stored, application);
  if (r == nullptr) return false;
  int found = 0;
  for (const ExtendedDataValue& v : r->values)
    if (v.kind == kind && ++found == wanted) return true;
  return false;
}

// The first text of an "ACAD" record, and its first or its last 32-bit value.
struct FontValues {
  std::optional<std::string> family;
  std::optional<std::int32_t> flags;
};
// For the values "Arial", 34, 50 the flags are 34 when last_flags is false and 50 when it is true;
// the family is the first text either way.
FontValues font_values(const ExtendedDataRecord& r, bool last_flags) {
  FontValues out;
  for (const ExtendedDataValue& v : r.values) {
    if (!out.family && v.kind == ExtendedDataKind::String) out.family = v.text;
    if ((last_flags || !out.flags) && v.kind == ExtendedDataKind::Integer32) out.flags = static_cast<std::int32_t>(v.integer);
  }
  return out;
}

}  // namespace

std::optional<bool> annotative_flag(const ExtendedData& data) {
  const ExtendedDataRecord* r = first_record(data, "AcadAnnotative");
  if (r == nullptr) return std::nullopt;
  // The loop runs to the end so that the last 16-bit value wins. In the group made by
  // annotative_data the version 1 comes before the flag, so stopping at the first value would read
  // every style as annotative.
  std::optional<bool> flag;
  for (const ExtendedDataValue& v : r->values)
    if (v.kind == ExtendedDataKind::Integer16) flag = v.integer != 0;
  return flag;
}

std::optional<TrueTypeFont> truetype_font(const ExtendedData& data) {
  const ExtendedDataRecord* r = first_record(data, "ACAD");
  if (r == nullptr) return std::nullopt;
  const FontValues found = font_values(*r, false);
  // Flags without a text still give a font here, with an empty family; take_truetype_font gives
  // none for the same record.
  if (!found.family && !found.flags) return std::nullopt;
  return TrueTypeFont{found.family.value_or(std::string()), found.flags.value_or(34)};
}

std::optional<TrueTypeFont> take_truetype_font(ExtendedData& data) {
  const ExtendedDataRecord* r = first_record(data, "ACAD");
  if (r == nullptr) return std::nullopt;
  FontValues found = font_values(*r, true);
  if (!found.family) return std::nullopt;
  // The family and flags are copies by now, so the record can go. The pointer's distance from the
  // start of the vector is the record's index, and r must not be used after the erase.
  data.records.erase(data.records.begin() + (r - data.records.data()));
  return TrueTypeFont{std::move(*found.family), found.flags.value_or(34)};
}

bool is_noload_mark(const ExtendedDataRecord& r) {
  // The size is tested before values[0] is read, so a record without values gives false.
  return eq_ignore_ascii_case(r.application_name, "ACAD") && r.values.size() == 1 &&
         r.values[0].kind == ExtendedDataKind::String && eq_ignore_ascii_case(r.values[0].text, "NOLOAD");
}

std::vector<ExtendedDataValue> annotative_data(bool annotative) {
  using V = ExtendedDataValue;
  // The flag has to stay behind the version, because annotative_flag takes the last 16-bit value.
  return {V::string(ExtendedDataKind::String, "AnnotativeData"), V::string(ExtendedDataKind::ControlString, "{"),
          V::int16(1), V::int16(annotative ? 1 : 0), V::string(ExtendedDataKind::ControlString, "}")};
}

bool carries_annotative_mark(const ExtendedData* stored) {
  const ExtendedDataRecord* r = stored != nullptr ? first_record(*stored, "AcadAnnotative") : nullptr;
  // The application name matches in any letter case, but this text must match exactly.
  return r != nullptr && std::any_of(r->values.begin(), r->values.end(), [](const ExtendedDataValue& v) {
           return v.kind == ExtendedDataKind::String && v.text == "AnnotativeData";
         });
}

std::vector<ExtendedDataValue> design_center_data(std::int16_t insert_units) {
  using V = ExtendedDataValue;
  return {V::string(ExtendedDataKind::String, "DesignCenter Data"), V::string(ExtendedDataKind::ControlString, "{"),
          V::int16(1), V::int16(insert_units), V::string(ExtendedDataKind::ControlString, "}")};
}

bool carries_design_center_data(const ExtendedData* stored) {
  if (stored == nullptr) return false;
  for (const ExtendedDataRecord& r : stored->records) {
    if (r.application_name != "ACAD") continue;
    // The first "ACAD" record decides alone; a later one that holds the text is not looked at.
    return std::any_of(r.values.begin(), r.values.end(), [](const ExtendedDataValue& v) {
      return v.kind == ExtendedDataKind::String && v.text == "DesignCenter Data";
    });
  }
  return false;
}


std::vector<ExtendedDataRecord> layer_property_records(const Transparency& transparency,
                                                       const std::string& description, const ExtendedData* stored,
                                                       bool any_carried_record) {
  using V = ExtendedDataValue;
  std::vector<ExtendedDataRecord> records;
  // With any_carried_record set, kind and wanted play no part.
  auto carries = [&](std::string_view application, ExtendedDataKind kind, int wanted) {
    // A DXF record counts only under the application's name exactly as spelt.
    if (any_carried_record)
      return stored != nullptr && std::any_of(stored->records.begin(), stored->records.end(),
                                              [&](const ExtendedDataRecord& r) { return r.application_name == application; });
    return carries_value(stored, application, kind, wanted);
  };
  const bool opaque = transparency.kind == TransparencyKind::Explicit && transparency.value == 0;
  if (!opaque || carries("AcCmTransparency", ExtendedDataKind::Integer32, 1)) {
    // An explicit level of 128 gives 0x2000000 + 127 = 0x0200007F. An opaque layer that already
    // carries the value gets 0x020000FF, which replaces its old level; leaving the record out
    // would not state the change.
    const std::int32_t word = transparency.kind == TransparencyKind::ByLayer   ? 0
                              : transparency.kind == TransparencyKind::ByBlock ? 0x1000000
                                                                               : 0x2000000 + (255 - transparency.value);
    records.push_back({"AcCmTransparency", {V::int32(word)}});
  }
  // The description is the second text, hence the 2. An emptied description is still written over
  // a stored one, so that clearing it reaches the file.
  if (!description.empty() || carries("AcAecLayerStandard", ExtendedDataKind::String, 2)) {
    records.push_back({"AcAecLayerStandard",
                       {V::string(ExtendedDataKind::String, ""), V::string(ExtendedDataKind::String, description)}});
  }
  return records;
}

std::vector<ExtendedDataRecord> text_style_property_records(bool annotative, const std::string& font_family,
                                                            std::int32_t font_flags, const ExtendedData* stored) {
  using V = ExtendedDataValue;
  std::vector<ExtendedDataRecord> records;
  // Any "AcadAnnotative" record counts here, whatever its values, and is written with flag 0 when
  // the style is no longer annotative.
  if (annotative || (stored != nullptr && first_record(*stored, "AcadAnnotative") != nullptr))
    records.push_back({"AcadAnnotative", annotative_data(annotative)});
  // A family of white space only counts as none, and the flags are then left out with it.
  const std::string_view family = lumetra::base::TrimUnicodeSpace(font_family);
  if (!family.empty())
    records.push_back({"ACAD", {V::string(ExtendedDataKind::String, std::string(family)), V::int32(font_flags)}});
  return records;
}

}  // namespace dwgforge
