#include "io/dwg/view_style_records.h"

#include <string>

#include "io/dxf/reader/dxf_stream.h"
#include "io/dxf/reader/stub_object_reader.h"
#include "tables/name_key.h"

namespace dwgforge::io::dwg {

bool is_view_style_name(std::string_view dxf_name) {
  const std::string name = ascii_upper(std::string(dxf_name));
  return name == "ACDBDETAILVIEWSTYLE" || name == "ACDBSECTIONVIEWSTYLE";
}

std::optional<StubObject> view_style_of_pairs(const UnknownObject& u) {
  if (!u.raw_dxf_codes || !is_view_style_name(u.dxf_name)) return std::nullopt;
  const std::optional<StubObjectKind> kind = io::dxf::stub_kind_of_record(ascii_upper(u.dxf_name));
  if (!kind) return std::nullopt;
  // The body from its first subclass marker up to the extended data, as DXF text: the
  // head comes from the kept object. A value holding a line break has no DXF form.
  std::string text;
  bool body = false;
  for (const auto& [code, value] : *u.raw_dxf_codes) {
    if (code == 1001) break;
    body = body || code == 100;
    if (!body) continue;
    if (value.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    text += std::to_string(code);
    text += '\n';
    text += value;
    text += '\n';
  }
  if (!body) return std::nullopt;
  const std::unique_ptr<io::dxf::DxfStreamReader> reader = io::dxf::make_text_reader(text);
  auto read = io::dxf::read_stub_object(*reader, *kind, DwgVersion::Unknown);
  auto* st = std::get_if<StubObject>(&read);
  if (st == nullptr) return std::nullopt;
  copy_object_head(*st, u);
  st->raw_dxf_codes.reset();
  return std::move(*st);
}

}  // namespace dwgforge::io::dwg
