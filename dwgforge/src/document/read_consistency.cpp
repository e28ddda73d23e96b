#include "document/read_consistency.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "document/cad_document.h"
#include "document/handle_repair.h"

namespace dwgforge {
namespace {

bool is_acad_name(const std::string& name) {
  if (name.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
    if (c != "ACAD"[i]) return false;
  }
  return true;
}

}  // namespace

void move_acad_app_id_first(CadDocument& d) {
  if (d.app_ids.empty() || is_acad_name(d.app_ids.begin()->record.name)) return;
  auto acad = std::find_if(d.app_ids.begin(), d.app_ids.end(), [](const auto& e) { return e.key == "ACAD"; });
  if (acad == d.app_ids.end()) return;
  auto old = std::move(d.app_ids);
  decltype(d.app_ids) rebuilt;
  rebuilt.handle = old.handle;
  rebuilt.insert_with_key("ACAD", *old.get_by_key("ACAD"));
  for (const auto& e : old) {
    if (e.key != "ACAD") rebuilt.insert_with_key(e.key, e.record);
  }
  d.app_ids = std::move(rebuilt);
}

void name_xrecords_from_dictionaries(CadDocument& d) {
  if (d.objects().empty()) return;
  std::vector<std::pair<Handle, std::string>> listed;
  for (const auto& [h, o] : d.objects()) {
    if (const Dictionary* dict = o.get_if<Dictionary>()) {
      for (const auto& [name, target] : dict->entries) listed.emplace_back(target, name);
    }
  }
  std::sort(listed.begin(), listed.end());
  for (auto& [target, name] : listed) {
    CadObject* o = d.object_mut(target);
    if (XRecord* x = o != nullptr ? o->get_if<XRecord>() : nullptr) x->name = std::move(name);
  }
}

void normalize_document_after_read(CadDocument& d) {
  d.compute_handle_seed();
  assign_missing_handles(d);
  move_acad_app_id_first(d);
  resolve_boundary_handle_collisions(d);
  name_xrecords_from_dictionaries(d);
  d.compute_handle_seed();
  d.header.handseed = std::max<Handle>(d.header.handseed, d.next_handle);
}

}  // namespace dwgforge
