/*
 * Stores a drawing's entities, objects and symbol tables, finds them by handle and gives out new
 * handles. Entities are shared pointers in a list, with an index from handle to position; access
 * for change first copies an entity that someone else holds too. Objects lie by value in a map
 * under their handle. `add_entity` keeps the handle counters above what it stores, while
 * `set_object` and direct table edits do not, so `compute_handle_seed` has to catch up before
 * handles are allocated after those. The extension dictionary functions build on both the lookup
 * and the allocation.
 */
#include "document/cad_document.h"
#include "entities/entity.h"

#include <algorithm>

#include "model/rebuild.h"
#include "tables/name_key.h"

namespace dwgforge {

// Explicit instantiation: all the members of these tables are compiled here, used in this code or
// not.
template class SymbolTable<LayerRecord>;
template class SymbolTable<LineTypeRecord>;
template class SymbolTable<TextStyleRecord>;
template class SymbolTable<BlockRecord>;
template class SymbolTable<DimStyleRecord>;
template class SymbolTable<AppIdRecord>;
template class SymbolTable<ViewRecord>;
template class SymbolTable<VPortRecord>;
template class SymbolTable<UcsRecord>;
template class SymbolTable<VxRecord>;

namespace {

constexpr std::string_view kRoundtripName = "ACAD_XREC_ROUNDTRIP";

// The maximum keeps the bound from falling, so handles may come in any order.
void raise(Handle& bound, Handle h) { bound = std::max(bound, handle_next(h)); }

}  // namespace

CadDocument::CadDocument() = default;
CadDocument::CadDocument(const CadDocument&) = default;
CadDocument::CadDocument(CadDocument&&) noexcept = default;
// Assignment is built from the copy and move construction: a copy is made and moved
// in, and a move destroys the old document and builds the new one in its place (see
// model/rebuild.h). The same document as member-wise assignment, without compiling
// the assignment of every table, map and record kind as well.
CadDocument& CadDocument::operator=(const CadDocument& o) {
  // The copy is complete before this document is touched, so a throw while copying leaves it as it
  // was.
  if (this != &o) *this = CadDocument(o);
  return *this;
}
CadDocument& CadDocument::operator=(CadDocument&& o) noexcept {
  rebuild_from(*this, std::move(o));
  return *this;
}
CadDocument::~CadDocument() = default;

// --- entities -------------------------------------------------------------------

void CadDocument::add_entity(Entity entity) { add_entity(std::make_shared<Entity>(std::move(entity))); }

void CadDocument::add_entity(std::shared_ptr<Entity> entity) {
  if (!entity) return;
  // The counters stay above every handle in use; an entity without a handle gets the
  // next free one (the entity is copied first when someone else holds it too).
  Handle h = entity->handle();
  if (h == kNoHandle) {
    h = allocate_handle();
    if (entity.use_count() > 1) entity = std::make_shared<Entity>(*entity);
    entity->common().handle = h;
  } else if (h >= next_handle) {
    next_handle = handle_next(h);
    header.handseed = std::max(header.handseed, next_handle);
  }
  // The position is taken before the append and so is that of the new entity. If the handle is
  // already indexed, lookups now find the new entity, and the older one is reached by position
  // only.
  entity_index_[h] = entities_.size();
  entities_.push_back(std::move(entity));
}

void CadDocument::reserve_entities(std::uint64_t count) {
  // The count is only a hint. The limit keeps a huge one from asking for a huge allocation, and
  // the list still grows past it as entities are added.
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, kEntityReserveLimit));
  entities_.reserve(n);
  entity_index_.reserve(n);
}

const Entity* CadDocument::entity(Handle handle) const {
  const std::size_t at = position_of(handle);
  return at < entities_.size() ? entities_[at].get() : nullptr;
}

std::shared_ptr<const Entity> CadDocument::shared_entity(Handle handle) const {
  const std::size_t at = position_of(handle);
  return at < entities_.size() ? entities_[at] : nullptr;
}

Entity* CadDocument::entity_mut(Handle handle) {
  // A handle not indexed, or indexed past the list, names no entity.
  return entity_mut_at(position_of(handle));
}

// The list's size stands for "not found". Callers therefore test the position against the size,
// which also catches an index entry past the end.
std::size_t CadDocument::position_of(Handle handle) const {
  auto it = entity_index_.find(handle);
  return it == entity_index_.end() ? entities_.size() : it->second;
}

Entity* CadDocument::entity_mut_at(std::size_t position) {
  Entity* e = entity_mut_keeping_record_at(position);
  // The raw record goes even if the caller then changes nothing, so code that only reads should
  // use `entity` or `entity_at`.
  if (e != nullptr) e->common().set_raw_record(nullptr);
  return e;
}

Entity* CadDocument::entity_mut_keeping_record_at(std::size_t position) {
  if (position >= entities_.size()) return nullptr;
  std::shared_ptr<Entity>& slot = entities_[position];
  // Other holders keep the entity as it was, and the slot takes a copy of its own. A pointer
  // obtained earlier from `entity` may thus show the old state after this call.
  if (slot.use_count() > 1) slot = std::make_shared<Entity>(*slot);
  return slot.get();
}

// --- objects --------------------------------------------------------------------

const CadObject* CadDocument::object(Handle handle) const {
  auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : &it->second;
}

CadObject* CadDocument::object_mut(Handle handle) {
  auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : &it->second;
}

// Filed under the handle given; the object's own handle field is not consulted and the handle
// counters are not raised. The object replaced, if there was one, goes back to the caller.
std::optional<CadObject> CadDocument::set_object(Handle handle, CadObject object) {
  auto it = objects_.find(handle);
  if (it == objects_.end()) {
    objects_.emplace(handle, std::move(object));
    return std::nullopt;
  }
  CadObject old = std::move(it->second);
  it->second = std::move(object);
  return old;
}

std::optional<CadObject> CadDocument::take_object(Handle handle) {
  auto it = objects_.find(handle);
  if (it == objects_.end()) return std::nullopt;
  // Moved out before the erase, which destroys the map's element. Dictionary entries that name the
  // handle are left as they are.
  CadObject taken = std::move(it->second);
  objects_.erase(it);
  return taken;
}

// --- handles --------------------------------------------------------------------

Handle CadDocument::allocate_handle() {
  // Either counter may be ahead, as the header's can be set on its own: with 0x30 and 0x2A the
  // handle is 0x30, and both then move past it.
  const Handle h = std::max(header.handseed, next_handle);
  header.handseed = next_handle = handle_next(h);
  if (h != UINT64_MAX) return h;
  // The counters can rise no further: the last handle goes when nothing holds it,
  // then the lowest free handles, so that no two records ever share one.
  if (top_taken_.empty()) for_each_held_handle([this](Handle held) { top_taken_.insert(held); });
  // The set is filled while empty and kept for later calls, so entities and objects added since
  // then are looked up directly.
  auto taken = [this](Handle c) { return top_taken_.count(c) != 0 || entity(c) != nullptr || objects_.count(c) != 0; };
  Handle c = UINT64_MAX;
  if (taken(c)) {
    // The search goes on where the last one ended, so that repeated calls do not test the same low
    // handles again.
    c = top_cursor_;
    while (c == kNoHandle || taken(c)) ++c;
    top_cursor_ = c + 1;
  }
  // Marked at once, since the caller has yet to store a record under it and the next call must not
  // give it out again.
  top_taken_.insert(c);
  return c;
}

template <typename F>
void CadDocument::for_each_held_handle(F&& f) const {
  // Gives the handle of the table itself and those of its records.
  auto table = [&f](const auto& t) {
    f(t.handle);
    for (const auto& entry : t) f(entry.record.handle);
  };
  table(layers);
  table(line_types);
  table(text_styles);
  table(block_records);
  table(dim_styles);
  table(app_ids);
  table(views);
  table(vports);
  table(ucss);
  table(vx_table);
  // Block records name their marker and member entities by handle, and these count as held even
  // when no such entity is in the list. The same handle can therefore reach `f` more than once.
  for (const auto& entry : block_records) {
    f(entry.record.block_entity_handle);
    f(entry.record.block_end_handle);
    for (Handle h : entry.record.entity_handles) f(h);
  }
  for (const auto& e : entities_) f(e->handle());
  for (const auto& [h, object] : objects_) f(h);
}

// Raises the counters above the handles found and never lowers them. `next_handle` may stay below
// a higher seed from the header, which does no harm as `allocate_handle` takes the greater of the
// two.
Handle CadDocument::compute_handle_seed() {
  Handle bound = next_handle;
  for_each_held_handle([&bound](Handle h) { raise(bound, h); });
  next_handle = bound;
  header.handseed = std::max(header.handseed, bound);
  return header.handseed;
}

// --- extension dictionaries -----------------------------------------------------

namespace {

// Whether `object`, under `dictionary`, is a dictionary owned by something other than
// a dictionary; `owner` then takes that owner.
bool owns_dictionary(const CadDocument& d, Handle dictionary, const CadObject& object, Handle& owner) {
  const Dictionary* dict = object.get_if<Dictionary>();
  if (dict == nullptr || dictionary == kNoHandle || dict->owner_handle == kNoHandle) return false;
  const CadObject* above = d.object(dict->owner_handle);
  // A dictionary within a dictionary is an entry of it, not its extension dictionary. An owner
  // that is not among the objects, such as an entity or a table record, passes.
  if (above != nullptr && above->get_if<Dictionary>() != nullptr) return false;
  owner = dict->owner_handle;
  return true;
}

}  // namespace

std::unordered_map<Handle, Handle> CadDocument::owned_dictionaries() const {
  std::unordered_map<Handle, Handle> owned;
  for (const auto& [h, object] : objects_) {
    Handle owner = kNoHandle;
    if (!owns_dictionary(*this, h, object, owner)) continue;
    auto [it, added] = owned.emplace(owner, h);
    // The lowest handle wins, so the result does not hang on the order of the map: of 0x41 and
    // 0x35 with one owner, 0x35 is kept.
    if (!added && h < it->second) it->second = h;
  }
  return owned;
}

std::optional<Handle> CadDocument::xdictionary_of(Handle handle,
                                                  const std::unordered_map<Handle, Handle>& owned) const {
  // The sources are asked in a fixed order: the entity's own field, the map, the object's own
  // field, and last the ownership seen from the dictionaries. In the first two a zero handle is an
  // answer, "no dictionary", and ends the search.
  if (const Entity* e = entity(handle); e != nullptr && e->common().xdictionary_handle) {
    const Handle d = *e->common().xdictionary_handle;
    return d != kNoHandle ? std::optional<Handle>(d) : std::nullopt;
  }
  if (auto it = xdictionary_map.find(handle); it != xdictionary_map.end()) {
    return it->second != kNoHandle ? std::optional<Handle>(it->second) : std::nullopt;
  }
  if (const CadObject* own = object(handle)) {
    // Here a zero handle does not end the search, and the ownership below may still give a
    // dictionary.
    if (auto d = own->own_xdictionary(); d && *d != kNoHandle) return d;
    if (own->get_if<Dictionary>() != nullptr) return std::nullopt;
  }
  if (auto it = owned.find(handle); it != owned.end()) return it->second;
  return std::nullopt;
}

// Walks all objects on each call. To ask for many handles, build `owned_dictionaries` once and
// pass it to the other overload.
std::optional<Handle> CadDocument::xdictionary_of(Handle handle) const {
  std::unordered_map<Handle, Handle> owned;
  for (const auto& [h, object] : objects_) {
    Handle owner = kNoHandle;
    if (!owns_dictionary(*this, h, object, owner) || owner != handle) continue;
    if (auto it = owned.find(owner); it == owned.end() || h < it->second) owned[owner] = h;
  }
  return xdictionary_of(handle, owned);
}

Handle CadDocument::ensure_xdictionary(Handle handle) {
  if (auto existing = xdictionary_of(handle)) return *existing;
  const Handle d = allocate_handle();
  Dictionary dict;
  dict.handle = d;
  dict.owner_handle = handle;
  dict.hard_owner_flag = 1;
  dict.cloning_flag = 1;
  set_object(d, std::move(dict));
  // Both places are set: an entity's own field is asked before the map, so a zero left there would
  // hide the new dictionary, and the map answers for handles that are no entity.
  if (Entity* e = entity_mut(handle)) e->common().xdictionary_handle = d;
  xdictionary_map[handle] = d;
  return d;
}

Handle CadDocument::ensure_roundtrip_xrecord(Handle handle) {
  const Handle x = ensure_xdictionary(handle);
  // Looked up by handle each time, so that no pointer is kept across `set_object`, which changes
  // the object map.
  auto dictionary = [this, x]() -> Dictionary* {
    CadObject* o = object_mut(x);
    return o != nullptr ? o->get_if<Dictionary>() : nullptr;
  };
  auto entry_of = [](Dictionary& dict) -> std::pair<std::string, Handle>* {
    for (auto& entry : dict.entries) {
      if (eq_ignore_ascii_case(entry.first, kRoundtripName)) return &entry;
    }
    return nullptr;
  };
  if (Dictionary* dict = dictionary()) {
    if (auto* entry = entry_of(*dict)) {
      const CadObject* target = object(entry->second);
      // An entry whose target is absent or no XRecord is not returned; it is pointed at the new
      // record below.
      if (target != nullptr && target->get_if<XRecord>() != nullptr) return entry->second;
    }
  }
  const Handle r = allocate_handle();
  XRecord record;
  record.handle = r;
  record.owner_handle = x;
  record.name = std::string(kRoundtripName);
  set_object(r, std::move(record));
  if (Dictionary* dict = dictionary()) {
    // An existing entry is redirected, in its own spelling, so the dictionary does not get a
    // second one of the same name.
    if (auto* entry = entry_of(*dict)) {
      entry->second = r;
    } else {
      dict->entries.emplace_back(std::string(kRoundtripName), r);
    }
  }
  return r;
}

namespace {

std::vector<Handle> viewports_of(const CadDocument& d, const BlockRecord& record) {
  std::vector<Handle> out;
  // Keeps the order of the block's handle list and passes over handles that name no entity.
  for (Handle h : record.entity_handles) {
    const Entity* e = d.entity(h);
    if (e != nullptr && e->get_if<Viewport>() != nullptr) out.push_back(h);
  }
  return out;
}

}  // namespace

std::optional<std::vector<Handle>> CadDocument::block_viewports(Handle block_record) const {
  for (const auto& entry : block_records) {
    // An empty list means a block without viewports, no value a handle that no block record has.
    if (entry.record.handle == block_record) return viewports_of(*this, entry.record);
  }
  return std::nullopt;
}

void CadDocument::refresh_layout_viewports() {
  std::unordered_map<Handle, const BlockRecord*> records;
  // `emplace` keeps the first record of a repeated handle, the one `block_viewports` finds too.
  // The pointers hold because no table is changed below.
  for (const auto& entry : block_records) records.emplace(entry.record.handle, &entry.record);
  if (records.empty()) return;
  for (auto& [h, object] : objects_) {
    Layout* layout = object.get_if<Layout>();
    if (layout == nullptr) continue;
    const auto it = records.find(layout->block_record_handle);
    // Replaces the whole list; a layout whose block record is not found keeps the one it has.
    if (it != records.end()) layout->viewport_handles = viewports_of(*this, *it->second);
  }
}

std::vector<TableStyleSummary> CadDocument::table_style_summaries() const {
  std::vector<TableStyleSummary> out;
  for (const auto& [h, o] : objects_) {
    const TableStyle* t = o.get_if<TableStyle>();
    if (t == nullptr) continue;
    TableStyleSummary s;
    s.handle = h;
    s.cell_styles = t->cell_styles;
    // The index is the row kind: 0 data, 1 header, 2 title. Readers of `row_text_styles` depend on
    // this order.
    const TableRowStyle* rows[3] = {&t->data_row, &t->header_row, &t->title_row};
    for (std::size_t k = 0; k < 3; ++k) s.row_text_styles[k] = {rows[k]->text_style_name, rows[k]->text_style_handle};
    out.push_back(std::move(s));
  }
  return out;
}

// Sums the same ten tables that `for_each_held_handle` walks; a table added to the document
// belongs in both.
std::uint64_t table_record_count(const CadDocument& d) {
  return d.layers.size() + d.line_types.size() + d.text_styles.size() + d.block_records.size() + d.dim_styles.size() +
         d.app_ids.size() + d.views.size() + d.vports.size() + d.ucss.size() + d.vx_table.size();
}

std::uint64_t entities_without_block_markers(const CadDocument& d) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < d.entity_count(); ++i) {
    const EntityKind k = d.entity_at(i).kind();
    if (k != EntityKind::Block && k != EntityKind::BlockEnd) ++n;
  }
  return n;
}

}  // namespace dwgforge
