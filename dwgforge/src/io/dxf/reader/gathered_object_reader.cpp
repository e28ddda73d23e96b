/*
 * Sorts the group-code pairs of one DXF object into a record, and tells whether the raw pairs kept
 * with that record still match it. Pairs are collected from the stream up to the next object,
 * sorted in one pass into common fields and typed properties, then stored as text without the one
 * that gave the handle. The later check runs the same sorting over the stored pairs and compares
 * the records, so a change to the sorting rules affects both.
 */
#include "io/dxf/reader/gathered_object_reader.h"

#include <optional>
#include <utility>

#include "io/dxf/reader/line_style_reader.h"
#include "io/dxf/reader/section_reader.h"
#include "tables/name_key.h"

namespace dwgforge::io::dxf {
namespace {

struct RecordClass {
  std::string_view record, class_name;
};
constexpr RecordClass kRecordClasses[] = {
    {"WALL", "PtDbWall"},
    {"MCSDBOBJECT", "mcsDbObject"},
    {"NOTEPOSITION", "mcsDbObjectNotePosition"},
    {"SPDSLEVELMARK", "mcsDbObjectLevelMark"},
    {"SPDSRELATIONMARK", "mcsDbObjectRelationMark"},
    {"NPOCOLLECTION", "AcDbImpNonPersistentObjectsCollection"},
    {"MCDBCONTAINER2", "McDbContainer2"},
    {"XREFPANELOBJECT", "ExAcXREFPanelObject"},
    {"EXACXREFPANELOBJECT", "ExAcXREFPanelObject"},
    {"LSDEFINITION", "AcDbLSDefinition"},
    {"LSPOINTCOMPONENT", "AcDbLSPointComponent"},
    {"LSSYMBOLCOMPONENT", "AcDbLSSymbolComponent"},
    {"LSINTERNALCOMPONENT", "AcDbLSInternalComponent"},
    {"LSCOMPOUNDCOMPONENT", "AcDbLSCompoundComponent"},
    {"LSSTROKEPATTERNCOMPONENT", "AcDbLSStrokePatternComponent"},
    {"ACAD_PROXY_ENTITY_WRAPPER", "AcDbProxyEntityWrapper"},
    {"ACAD_PROXY_OBJECT_WRAPPER", "AcDbProxyObjectWrapper"},
    {"AEC_REFEDIT_STATUS_TRACKER", "AecDbRefEditStatusTracker"},
};

// Names stay in upper case because the lookup folds its argument first. Each one is also in
// kRecordClasses, but not the reverse: LSDEFINITION has a class name and is not gathered.
constexpr std::string_view kGatheredNames[] = {
    "NPOCOLLECTION",       "MCDBCONTAINER2",           "XREFPANELOBJECT",
    "EXACXREFPANELOBJECT", "ACAD_PROXY_OBJECT_WRAPPER", "AEC_REFEDIT_STATUS_TRACKER",
};

}  // namespace

std::string class_name_for_record(std::string_view record_name) {
  const std::string upper = ascii_upper(record_name);
  for (const RecordClass& r : kRecordClasses) {
    if (r.record == upper) return std::string(r.class_name);
  }
  return "AcDbObject";
}

bool is_gathered_object_name(std::string_view name) {
  const std::string upper = ascii_upper(name);
  for (std::string_view n : kGatheredNames) {
    if (n == upper) return true;
  }
  return false;
}

GatheredDxfObject gather_pairs(std::string_view name, const std::vector<DxfPair>& pairs, Handle handle) {
  GatheredDxfObject o;
  o.handle = handle;
  o.dxf_name = std::string(name);
  o.cpp_class_name = class_name_for_record(name);
  std::string marker;
  std::string group;  // the open 102 group; empty when none is open
  // A flag rather than a test of the owner handle: a first 330 that gives no handle still counts
  // as the owner, and the next one becomes a property.
  bool owner_set = false;
  for (const DxfPair& p : pairs) {
    // Once a handle is known, from the caller or an earlier pair, further code 5 pairs fall
    // through to the properties.
    if (p.code == 5 && o.handle == kNoHandle) {
      o.handle = handle_text_or_none(p.text);
    } else if (p.code == 100) {
      marker = p.text;
    } else if (p.code == 102) {
      group = p.text;
    } else if (p.code == 330 && group == "{ACAD_REACTORS") {
      o.reactors.push_back(handle_text_or_none(p.text));
    } else if (p.code == 330 && !owner_set && group.empty()) {
      o.owner_handle = handle_text_or_none(p.text);
      owner_set = true;
    } else if (p.code == 360 && group == "{ACAD_XDICTIONARY") {
      o.xdictionary_handle = handle_text_or_none(p.text);
    } else {
      o.properties.push_back(semantic_property_from_pair(marker, p));
    }
    // Runs after the pair is handled, so a closing "}" leaves no group open: in 102 "}", 330 "1C"
    // the 330 can be the owner.
    if (group == "}") group.clear();
  }
  return o;
}

std::variant<GatheredDxfObject, CadError> gather_dxf_object(DxfStreamReader& reader, std::string_view name) {
  std::vector<DxfPair> pairs;
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    pairs.push_back(std::move(*r.pair));
  }
  // Has to come before the loop below, which moves the texts out of the pairs.
  GatheredDxfObject o = gather_pairs(name, pairs);
  // The pair that gave the handle is written again from the handle.
  std::vector<std::pair<std::int32_t, std::string>> kept;
  kept.reserve(pairs.size());
  bool handle_seen = false;
  for (DxfPair& p : pairs) {
    // Compares parsed handles, so for 5 "0", 5 "2F" the first pair is kept and the second dropped;
    // a later repeat of 2F is kept too.
    if (!handle_seen && p.code == 5 && o.handle != kNoHandle && handle_text_or_none(p.text) == o.handle) {
      handle_seen = true;
      continue;
    }
    kept.emplace_back(p.code, std::move(p.text));
  }
  o.raw_dxf_codes = std::move(kept);
  return o;
}

bool gathered_kept_pairs_current(const GatheredDxfObject& o) {
  if (!o.raw_dxf_codes || o.handle == kNoHandle) return false;
  std::vector<DxfPair> pairs;
  pairs.reserve(o.raw_dxf_codes->size());
  for (const auto& [code, text] : *o.raw_dxf_codes) pairs.push_back(parse_group_value(code, text));
  // The handle is passed in because its pair is not among the stored ones.
  GatheredDxfObject again = gather_pairs(o.dxf_name, pairs, o.handle);
  // Stored pairs do not settle these fields, so they are copied and cannot cause a difference. An
  // edited property does: 90 changed from 1 to 5 gives false.
  again.cpp_class_name = o.cpp_class_name;
  again.payload = o.payload;
  again.object_ids = o.object_ids;
  again.raw_dxf_codes = o.raw_dxf_codes;
  return again == o;
}

}  // namespace dwgforge::io::dxf
