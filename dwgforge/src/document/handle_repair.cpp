/*
 * Gives handles to whatever lacks one and moves objects off handles that records or entities hold.
 * New handles come from the document's counter, next_handle, which has to be raised above the
 * handles in use before the first draw. Records and entities keep their handles in a clash and
 * objects give way. The moves are returned as a map from old to new; references to the moved
 * objects are not rewritten here, so the caller has to pass the map on to the remapping functions.
 */
#include "document/handle_repair.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "document/cad_document.h"
#include "document/handle_walk.h"
#include "entities/entity.h"

namespace dwgforge {
namespace {

// Calls part(handle) for each attribute of an insert that has some, each vertex and
// face of a polyline or mesh, and end(end marker handle) for the record's end marker.
template <typename E, typename Part, typename End>
void for_each_sub_record(E& e, Part part, End end) {
  // An insert without attributes is passed over whole, so it is given no end marker handle;
  // polylines and meshes report theirs even when they have no vertices.
  if (auto* ins = e.template get_if<Insert>(); ins != nullptr && !ins->attributes.empty()) {
    for (auto& a : ins->attributes) part(a.common.handle);
    end(ins->seqend_handle);
  } else if (auto* p2 = e.template get_if<Polyline2D>()) {
    for (auto& v : p2->vertices) part(v.handle);
    end(p2->seqend_handle);
  } else if (auto* p3 = e.template get_if<Polyline3D>()) {
    for (auto& v : p3->vertices) part(v.handle);
    end(p3->seqend_handle);
  } else if (auto* pf = e.template get_if<PolyfaceMesh>()) {
    for (auto& v : pf->vertices) part(v.common.handle);
    for (auto& f : pf->faces) part(f.common.handle);
    end(pf->seqend_handle);
  } else if (auto* pm = e.template get_if<PolygonMesh>()) {
    for (auto& v : pm->vertices) part(v.common.handle);
    end(pm->seqend_handle);
  }
}

// Steps the counter only; the header's seed is brought level at the end of
// resolve_handle_collisions.
Handle plain_draw(CadDocument& doc) {
  const Handle h = doc.next_handle;
  doc.next_handle = handle_next(h);
  return h;
}

}  // namespace

// A boundary keeps its handle when it is the first to claim it. Each one joins `used` at once, so
// a block whose begin and end both hold 0x40 keeps 0x40 for the begin and gets a new handle for
// the end. What `fresh` returns is taken unchecked, so it must not return a handle already in the
// set.
void make_block_boundaries_unique(CadDocument& doc, std::unordered_set<Handle>& used,
                                  const std::function<Handle(const std::unordered_set<Handle>&)>& fresh) {
  for (auto& entry : doc.block_records) {
    for (Handle* boundary : {&entry.record.block_entity_handle, &entry.record.block_end_handle}) {
      if (*boundary == kNoHandle || used.count(*boundary) != 0) *boundary = fresh(used);
      used.insert(*boundary);
    }
  }
}

bool has_handleless_table_record(const CadDocument& doc) {
  bool found = false;
  for_each_symbol_table(doc, [&found](const auto& t) {
    // The flag is tested before each step, so tables visited after a find are not searched.
    for (auto it = t.begin(); !found && it != t.end(); ++it) found = it->record.handle == kNoHandle;
  });
  return found;
}

void assign_table_record_handles(CadDocument& doc) {
  doc.compute_handle_seed();
  // The parts of entities hold handles too: none of them is given out again.
  for_each_handle(doc, [&doc](Handle h) { doc.next_handle = std::max(doc.next_handle, handle_next(h)); });
  auto table = [&doc](auto& t) {
    for (auto& entry : t) {
      if (entry.record.handle == kNoHandle) entry.record.handle = doc.allocate_handle();
    }
  };
  for_each_symbol_table(doc, table);
}

void assign_missing_handles(CadDocument& doc) {
  // Comes first because it also raises the counter, which the draw for the unfiled object below
  // relies on.
  assign_table_record_handles(doc);
  // An object filed under no handle is filed again under a handle of its own.
  if (std::optional<CadObject> unfiled = doc.take_object(kNoHandle)) {
    const Handle h = doc.allocate_handle();
    std::visit([h](auto& r) { r.handle = h; }, unfiled->value());
    doc.set_object(h, std::move(*unfiled));
  }
  // The key decides: an object without a handle takes the one it is filed under, so nothing is
  // drawn and references to that key still hold.
  for (const auto& [h, object] : doc.objects()) {
    if (h != kNoHandle && object.handle() == kNoHandle) {
      if (CadObject* o = doc.object_mut(h)) std::visit([h = h](auto& r) { r.handle = h; }, o->value());
    }
  }
  assign_missing_sub_record_handles(doc);
}

void assign_missing_sub_record_handles(CadDocument& doc) {
  // Above every handle held, sub-records' own included.
  for_each_handle(doc, [&doc](Handle h) { doc.next_handle = std::max(doc.next_handle, handle_next(h)); });
  // In document order, each record's parts in order and its end marker last.
  std::vector<Handle> owners;
  // This pass only reads, so an entity with no gaps is never opened for change; those with one are
  // noted by handle for the second pass.
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    bool any = false;
    for_each_sub_record(
        doc.entity_at(i), [&any](const Handle& h) { any = any || h == kNoHandle; },
        [&any](const std::optional<Handle>& end) { any = any || end.value_or(kNoHandle) == kNoHandle; });
    if (any) owners.push_back(doc.entity_at(i).handle());
  }
  for (Handle owner : owners) {
    Entity* e = doc.entity_mut(owner);
    if (e == nullptr) continue;
    for_each_sub_record(
        *e, [&doc](Handle& h) { if (h == kNoHandle) h = doc.allocate_handle(); },
        [&doc](std::optional<Handle>& end) { if (end.value_or(kNoHandle) == kNoHandle) end = doc.allocate_handle(); });
  }
}

HandleRemap resolve_handle_collisions(CadDocument& doc) {
  doc.compute_handle_seed();
  std::unordered_set<Handle> used;
  auto records = [&used](const auto& t) {
    for (const auto& entry : t) used.insert(entry.record.handle);
  };
  for_each_symbol_table(doc, records);
  for (std::size_t i = 0; i < doc.entity_count(); ++i) used.insert(doc.entity_at(i).handle());
  // Copied before the objects join `used`: the search for clashes below uses this set, and with
  // the objects in it each object would clash with itself.
  const std::unordered_set<Handle> records_and_entities = used;
  for (const auto& [h, object] : doc.objects()) used.insert(h);
  HeaderVariables& hv = doc.header;
  // A table without a handle adopts the header's when that is free. If the table still has none,
  // or its handle is taken, it draws a new one and the header follows. With table 0 and header
  // 0x08, the table takes 0x08 unless something holds it.
  auto control = [&](auto& t, Handle& mirror) {
    if (t.handle == kNoHandle && mirror != kNoHandle && used.count(mirror) == 0) t.handle = mirror;
    if (t.handle == kNoHandle || used.count(t.handle) != 0) {
      t.handle = plain_draw(doc);
      mirror = t.handle;
    }
  };
  control(doc.vports, hv.vport_table_handle);
  control(doc.line_types, hv.line_type_table_handle);
  control(doc.layers, hv.layer_table_handle);
  control(doc.text_styles, hv.text_style_table_handle);
  control(doc.views, hv.view_table_handle);
  control(doc.ucss, hv.ucs_table_handle);
  control(doc.app_ids, hv.app_id_table_handle);
  control(doc.dim_styles, hv.dim_style_table_handle);
  control(doc.block_records, hv.block_record_table_handle);
  control(doc.vx_table, hv.vx_table_handle);
  for (Handle h : {doc.vports.handle, doc.line_types.handle, doc.layers.handle, doc.text_styles.handle, doc.views.handle,
                   doc.ucss.handle, doc.app_ids.handle, doc.dim_styles.handle, doc.block_records.handle,
                   doc.vx_table.handle})
    used.insert(h);
  make_block_boundaries_unique(doc, used, [&doc](const std::unordered_set<Handle>&) { return plain_draw(doc); });
  HandleRemap moved;
  // Control handles and block boundaries were already checked against the objects, so only records
  // and entities can clash with them here.
  if (!records_and_entities.empty()) {
    std::vector<Handle> order;
    for (const auto& [h, object] : doc.objects()) {
      if (records_and_entities.count(h) != 0) order.push_back(h);
    }
    // Sorting makes the result independent of the container's order: with clashes at 0x50 and
    // 0x2A, the object at 0x2A gets the first new handle and the one at 0x50 the next.
    std::sort(order.begin(), order.end());
    std::vector<std::pair<Handle, Handle>> pairs;
    pairs.reserve(order.size());
    for (Handle old : order) pairs.emplace_back(old, plain_draw(doc));
    for (const auto& [old, fresh] : pairs) {
      std::optional<CadObject> object = doc.take_object(old);
      if (!object) continue;
      // The stored handle changes together with the key it is filed under, so the two agree.
      std::visit([fresh = fresh](auto& r) { r.handle = fresh; }, object->value());
      doc.set_object(fresh, std::move(*object));
      moved.emplace(old, fresh);
    }
  }
  // The draws above moved only the counter. Taking the larger value keeps a seed that was already
  // higher.
  doc.header.handseed = std::max(doc.header.handseed, doc.next_handle);
  return moved;
}

}  // namespace dwgforge
