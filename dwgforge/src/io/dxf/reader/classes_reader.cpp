#include "classes/standard_classes.h"
#include "document/cad_document.h"
#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dxf {
namespace {

DxfStatus read_class_records(DxfStreamReader& reader, CadDocument& document) {
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return r.error;
    if (!r.pair || r.pair->is(0, "ENDSEC")) return std::nullopt;
    if (!r.pair->is(0, "CLASS")) continue;
    ClassDefinition cls;
    cls.application_name = "ObjectDBX Classes";
    cls.item_class_id = kObjectClassId;
    bool has_name = false;
    std::int32_t proxy_flags = 0;
    for (;;) {
      PairRead p = reader.read_pair();
      if (p.error) return p.error;
      if (!p.pair) break;
      const DxfPair& v = *p.pair;
      if (v.code == 0) {
        reader.push_back(std::move(*p.pair));
        break;
      }
      switch (v.code) {
        case 1: cls.dxf_name = v.text; has_name = !v.text.empty(); break;
        case 2: cls.cpp_class_name = v.text; break;
        case 3: cls.application_name = v.text; break;
        case 90: if (auto n = v.as_i32()) proxy_flags = *n; break;
        case 91: if (auto n = v.as_i32()) cls.instance_count = *n; break;
        case 280: if (auto n = v.as_i16()) cls.was_a_proxy = *n != 0; break;
        case 281:
          if (auto n = v.as_i16()) cls.item_class_id = *n != 0 ? kEntityClassId : kObjectClassId;
          break;
        default: break;
      }
    }
    if (!has_name) continue;
    cls.proxy_flags = static_cast<std::uint16_t>(proxy_flags & 0xFFFF);
    // A name already held keeps its class and takes only the new instance count.
    if (ClassDefinition* held = document.classes.get_by_name(cls.dxf_name)) {
      held->instance_count = cls.instance_count;
    } else {
      document.classes.add(std::move(cls));
    }
  }
}

}  // namespace

DxfStatus read_dxf_classes(DxfStreamReader& reader, CadDocument& document) {
  static const ClassTable kNewDocument = [] {
    ClassTable t;
    classes::add_new_document_classes(t);
    return t;
  }();
  if (!(document.classes == kNewDocument)) return read_class_records(reader, document);
  // The file's classes come first, in its order and under its numbers (500 up), since
  // its proxy records name their class by that number; the standard classes of a new
  // document that the file does not list follow.
  document.classes = ClassTable{};
  const DxfStatus status = read_class_records(reader, document);
  for (ClassDefinition c : kNewDocument) {
    if (document.classes.contains(c.dxf_name)) continue;
    c.class_number = 0;
    document.classes.add(std::move(c));
  }
  return status;
}

}  // namespace dwgforge::io::dxf
