// Sections, in order:
//   - helpers over records, dictionaries and the solid history's nodes
//   - the write pass: the records a loft surface's history needs, prepared before a write
//   - reading records: typed values, payload chunks, owners and dictionary entries
//   - the surfaces to visit: loft curves and surface histories
//   - the codecs: loft options, references, curves and the surface history
//   - the entries: prepare_loft_surface_records and restore_loft_surface_codecs

#include "io/loft_surface_curves.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "classes/standard_classes.h"
#include "document/extension_xrecord.h"
#include "entities/entity.h"
#include "io/dwg/embedded_entity_reader.h"
#include "io/dwg/roundtrip_records.h"
#include "io/dwg/solid_history_pairs.h"
#include "io/dwg/solid_history_writer.h"
#include "io/dxf/reader/dxf_pair.h"
#include "objects/cad_object.h"
#include "objects/dictionary_variable.h"
#include "objects/dynamic_block.h"
#include "objects/field_list.h"
#include "objects/underlay_definition.h"
#include "tables/name_key.h"

namespace dwgforge::io {
namespace {

// Payload curves are encoded as a record of this version holds them, whatever the
// version of the file.
constexpr DwgVersion kPayloadVersion = DwgVersion::AC1032;
// The limit is 67,108,864 bits, which is 8,388,608 bytes. It holds in both directions for loft
// curves: encode_loft_curves leaves out a larger curve, and valid_bits refuses a larger count on
// reading, so the two must change together.
constexpr std::uint64_t kMaxPayloadBits = std::uint64_t{1} << 26;
constexpr std::size_t kChunk = 127;

bool same_name(std::string_view a, std::string_view b) { return a.size() == b.size() && eq_ignore_ascii_case(a, b); }

XRecordValue integer(std::int16_t code, std::int64_t v) { return XRecordValue::of_integer(code, v); }
XRecordValue real(std::int16_t code, double v) { return XRecordValue::of_real(code, v); }
XRecordValue handle_value(std::int16_t code, Handle h) { return XRecordValue::of_handle(code, h); }

// The record opens with group 90 holding 1, the number the decoders check before they read
// anything else. Preparer::loft_curves also counts on this one value being there: a record of size
// 1 carries no curve.
XRecord new_record(std::string_view name) {
  XRecord r;
  r.name = std::string(name);
  r.values.push_back(integer(90, 1));
  return r;
}

// The bytes of a payload as 310 chunks of at most 127 bytes, every one but the last full.
void append_chunks(XRecord& r, const std::vector<std::uint8_t>& bytes) {
  // A payload of 300 bytes becomes chunks of 127, 127 and 46 bytes; an empty payload adds no value
  // at all. The chunk bounds carry no meaning, since gather_chunks joins the bytes again and
  // checks only their total.
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    r.values.push_back(XRecordValue::of_bytes(
        310, std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(std::min(kChunk, bytes.size() - at)))));
  }
}

// An XRECORD, typed or as the pairs a DWG read kept, whose owner is the dictionary.
bool xrecord_owned_by(const CadObject* o, Handle dictionary) {
  // The owner is compared first, so a record that another dictionary owns is neither overwritten
  // by Preparer::store nor deleted by remove_payload_entry, even when an entry here names it.
  if (o == nullptr || o->owner_handle() != dictionary) return false;
  if (o->get_if<XRecord>() != nullptr) return true;
  const auto* u = o->get_if<UnknownObject>();
  return u != nullptr && eq_ignore_ascii_case(u->dxf_name, "XRECORD");
}

// Absent handles, the null handle, handles that name nothing and objects of another kind all give
// null, so callers need only one test.
const Dictionary* dictionary_at(const CadDocument& doc, std::optional<Handle> h) {
  if (!h || *h == kNoHandle) return nullptr;
  const CadObject* o = doc.object(*h);
  return o != nullptr ? o->get_if<Dictionary>() : nullptr;
}

// The history records as typed objects, whether the model holds them so or as the
// pairs a read kept.
std::optional<DynamicBlockObject> history_object(const CadDocument& doc, Handle h) {
  // The result is a value of its own, not a view of the stored object. A change made to it reaches
  // the document only when it is stored again, as put_history does.
  const CadObject* o = doc.object(h);
  return o != nullptr ? dwg::solid_history_object(*o, doc.version) : std::nullopt;
}
// The pointer leads into the optional that was passed, so that optional has to be a named variable
// that outlives the use of the pointer. The same holds for the as_node overloads.
const SolidHistory* as_history(const std::optional<DynamicBlockObject>& d) {
  return d ? std::get_if<SolidHistory>(&d->data.payload) : nullptr;
}
const SolidHistoryNode* as_node(const std::optional<DynamicBlockObject>& d) {
  return d ? std::get_if<SolidHistoryNode>(&d->data.payload) : nullptr;
}
SolidHistoryNode* as_node(DynamicBlockObject& d) { return std::get_if<SolidHistoryNode>(&d.data.payload); }

// The part every node but an unknown one begins with.
template <typename Node>
auto* node_base(Node& node) {
  using Base = std::conditional_t<std::is_const_v<Node>, const SolidHistoryNodeBase, SolidHistoryNodeBase>;
  return std::visit(
      [](auto& r) -> Base* {
        // The test is made at compile time for each record type: one with a head.base yields its
        // address, and one without yields null. Callers therefore check for null before they read
        // ids or steps. The constness of the result follows that of the node.
        if constexpr (requires { r.head.base; }) {
          return &r.head.base;
        } else {
          return nullptr;
        }
      },
      node.record);
}

// A node's id: its evaluation id when positive, else its step; none for an unknown node.
std::optional<std::int32_t> node_id(const SolidHistoryNode& node) {
  // An evaluation id of 0 with step 4 gives 4, and an evaluation id of 7 with step 4 gives 7. The
  // step is returned as it stands, even when zero or negative, which is why evaluation_graph tests
  // the sign itself.
  const SolidHistoryNodeBase* b = node_base(node);
  if (b == nullptr || node.kind == SolidHistoryKind::Unknown) return std::nullopt;
  return b->eval.node_id > 0 ? b->eval.node_id : b->step_id;
}

const SolidHistoryLoft* loft_of(const SolidHistoryNode* node) {
  return node != nullptr && node->kind == SolidHistoryKind::Loft ? std::get_if<SolidHistoryLoft>(&node->record)
                                                                  : nullptr;
}

bool is_evaluation_graph(const CadDocument& doc, Handle h) {
  const std::optional<DynamicBlockObject> d = history_object(doc, h);
  return d && std::holds_alternative<BlockEvaluationGraph>(d->data.payload);
}

// A history object whose owner names no evaluation graph.
bool history_lacks_graph(const CadDocument& doc, Handle h) {
  // Two owners are in play: the object's owner_handle, which owned_history compares with the
  // entity, and the history's own owner field, which is looked up here as a graph. A handle that
  // names no history gives false, so such an entity is not listed for a new graph.
  const std::optional<DynamicBlockObject> d = history_object(doc, h);
  const SolidHistory* s = as_history(d);
  return s != nullptr && !is_evaluation_graph(doc, s->owner);
}

const Surface* surface_of(const Entity& e) {
  const auto* b = e.get_if<Boxed<Surface>>();
  return b != nullptr ? b->get() : nullptr;
}
Surface* surface_of(Entity& e) {
  auto* b = e.get_if<Boxed<Surface>>();
  return b != nullptr ? b->get() : nullptr;
}

const LoftedSurfaceData* lofted(const Entity& e) {
  const auto* s = surface_of(e);
  return s != nullptr ? std::get_if<LoftedSurfaceData>(&s->surface_data) : nullptr;
}

// The curves are geometry embedded in the surface itself, while the references below are handles
// of other entities. A surface may have either without the other, and each kind has a record of
// its own.
bool has_curves(const LoftedSurfaceData& l) {
  return !l.cross_section_entities.empty() || !l.guide_entities.empty() || l.path_entity.has_value();
}
bool has_references(const LoftedSurfaceData& l) {
  return !l.cross_sections.empty() || !l.guide_curves.empty() || l.path_curve.has_value();
}

// A surface's history handle naming a history object the surface owns.
std::optional<Handle> owned_history(const CadDocument& doc, const Entity& e) {
  // Naming a history is not enough: the history's owner_handle has to name this entity in return.
  // Of two surfaces naming one history, only the one that owns it gets a valid item from
  // HistorySurfaces.
  const auto* s = surface_of(e);
  if (s == nullptr || !s->history_handle || *s->history_handle == kNoHandle) return std::nullopt;
  const std::optional<DynamicBlockObject> d = history_object(doc, *s->history_handle);
  if (as_history(d) == nullptr || d->owner_handle != e.handle()) return std::nullopt;
  return *s->history_handle;
}

bool is_candidate_entity(const Entity& e) { return e.get_if<Block>() == nullptr && e.get_if<BlockEnd>() == nullptr; }

// --- the write pass -----------------------------------------------------------

class Preparer {
 public:
  explicit Preparer(CadDocument& doc) : doc_(doc) {}

  // The extension dictionary `owner` may add records to: its own when nobody else
  // names it, a copy under a new handle when it is shared, else a new one.
  Dictionary private_dictionary(Handle owner, std::optional<Handle> existing) {
    // The dictionary is returned as a detached value. Nothing stores it here, so the caller has to
    // pass it to put once its entries are final; until then the document holds the earlier state,
    // or no object under a new handle.
    const Dictionary* found = dictionary_at(doc_, existing);
    if (found == nullptr) {
      Dictionary d;
      d.handle = doc_.allocate_handle();
      d.owner_handle = owner;
      d.cloning_flag = 1;
      return d;
    }
    Dictionary d = *found;
    // All three conditions are needed to keep the handle: nobody else names the dictionary, it has
    // a handle, and its own owner field agrees. A dictionary that names another owner is copied
    // even when no second user is found.
    if (!shared(*existing, owner) && d.handle != kNoHandle && d.owner_handle == owner) return d;
    // A copy under a new handle, with copies of the records it owns; entries naming
    // records owned elsewhere keep their handles, and so do its reactors.
    const Handle old = d.handle;
    const Handle n = doc_.allocate_handle();
    // The map starts with the dictionary itself, so a reference back to it from a copied record is
    // led to the new handle, and a copy that meets it again on the way down stops there.
    std::unordered_map<Handle, Handle> map{{old, n}};
    d.handle = n;
    d.owner_handle = owner;
    // This is set before the entries are copied, because copy_dictionary_entries reads the field
    // to copy the extension dictionary as well.
    d.xdictionary_handle = doc_.xdictionary_of(old);
    copy_dictionary_entries(d, old, map, 0);
    // The copies still name the records they were copied from.
    for (const auto& [from, to] : map) {
      // Redirecting waits until all copies exist, since a record copied early may name one copied
      // later. The new dictionary is left out here because it is not in the document yet; its
      // entries and reactors are redirected further down.
      if (to != n) {
        if (CadObject* o = doc_.object_mut(to)) redirect(*o, map);
      }
    }
    // Copies also need their place in the document's own map of extension dictionaries. If record
    // A with extension dictionary X became A2 and X became X2, A2 is mapped to X2; where X was not
    // copied, no mapping is added.
    for (const auto& [from, to] : map) {
      const std::optional<Handle> x = doc_.xdictionary_of(from);
      if (!x) continue;
      if (auto it = map.find(*x); it != map.end()) doc_.xdictionary_map[to] = it->second;
    }
    for (auto& entry : d.entries) entry.second = mapped(map, entry.second);
    redirect_all(map, d.reactors);
    return d;
  }

  // Stores the record under `name` in `d`: the handle of an earlier record of that
  // name the dictionary owns is used again.
  void store(Dictionary& d, std::string_view name, XRecord record) {
    Handle h = kNoHandle;
    // A same-named entry whose record is owned elsewhere is passed over in the search for a
    // handle. Its entry is still dropped below, but the record itself stays in the document
    // untouched.
    for (const auto& [n, e] : d.entries) {
      if (!same_name(n, name)) continue;
      if (xrecord_owned_by(doc_.object(e), d.handle)) {
        h = e;
        break;
      }
    }
    if (h == kNoHandle) h = doc_.allocate_handle();
    record.handle = h;
    record.owner_handle = d.handle;
    record.name = std::string(name);
    // Names that differ only in letter case count as one, so all of them go before the single new
    // entry is added. This leaves exactly one entry of that name, however many there were before.
    std::erase_if(d.entries, [&](const auto& e) { return same_name(e.first, name); });
    d.entries.emplace_back(std::string(name), h);
    d.set_hard_owned(name, true);
    doc_.set_object(h, CadObject(std::move(record)));
  }

  void put(Dictionary d) {
    // The handle is read before the move, because the order in which function arguments are
    // evaluated is not fixed and the dictionary could otherwise be emptied first.
    const Handle h = d.handle;
    doc_.set_object(h, CadObject(std::move(d)));
  }

  // The dictionary of a surface, recorded on the entity and in the document's map.
  Dictionary surface_dictionary(Handle surface) {
    // The handle is set in both places so that they agree and the next step for the same surface
    // finds this dictionary again. The steps for references, curves and history run one after
    // another on it, so each has to end with put before the next one reads it.
    Dictionary d = private_dictionary(surface, doc_.xdictionary_of(surface));
    if (Entity* e = doc_.entity_mut(surface)) e->common().xdictionary_handle = d.handle;
    doc_.xdictionary_map[surface] = d.handle;
    return d;
  }

  void evaluation_graph(Handle entity);
  void loft_options(Handle node);
  void loft_references(Handle surface);
  void loft_curves(LoftCurvesItem item);
  void surface_history(const SurfaceHistoryItem& item);

 private:
  // A user may name the dictionary in any of three places: on an entity, on an object or in the
  // document's map. Leaving one out would let a record meant for one owner appear under another.
  // The owner's own mention is skipped in each. The search goes through the whole document on each
  // call.
  bool shared(Handle dictionary, Handle owner) const {
    for (std::size_t i = 0; i < doc_.entity_count(); ++i) {
      const Entity& e = doc_.entity_at(i);
      if (!is_candidate_entity(e) || e.handle() == owner) continue;
      if (e.common().xdictionary_handle == dictionary) return true;
    }
    for (const auto& [h, o] : doc_.objects()) {
      if (h != owner && o.own_xdictionary() == dictionary) return true;
    }
    for (const auto& [k, v] : doc_.xdictionary_map) {
      if (k != owner && v == dictionary) return true;
    }
    return false;
  }

  using HandleMap = std::unordered_map<Handle, Handle>;
  // A handle without an entry in the map comes back unchanged, so references to records that were
  // not copied go on naming the originals.
  static Handle mapped(const HandleMap& map, Handle h) {
    if (h == kNoHandle) return h;
    auto it = map.find(h);
    return it != map.end() ? it->second : h;
  }
  static void redirect_all(const HandleMap& map, std::vector<Handle>& handles) {
    for (Handle& h : handles) h = mapped(map, h);
  }
  static void redirect_optional(const HandleMap& map, std::optional<Handle>& h) {
    if (h) h = mapped(map, *h);
  }

  // The references of a copied record that name other copied records, to the copies.
  static void redirect(CadObject& o, const HandleMap& map) {
    // Kinds not listed are left as they are. The owners of copies were already set when they were
    // made; mapping a field's owner once more changes nothing, because the map is keyed by the old
    // handles.
    if (auto* d = o.get_if<Dictionary>()) {
      for (auto& entry : d->entries) entry.second = mapped(map, entry.second);
      redirect_all(map, d->reactors);
      redirect_optional(map, d->xdictionary_handle);
    } else if (auto* x = o.get_if<XRecord>()) {
      for (XRecordValue& v : x->values) {
        if (v.type == XRecordValue::Type::Handle) v.handle = mapped(map, v.handle);
      }
      redirect_all(map, x->reactors);
      redirect_optional(map, x->xdictionary_handle);
    } else if (auto* f = o.get_if<Field>()) {
      f->owner_handle = mapped(map, f->owner_handle);
      redirect_all(map, f->child_handles);
      redirect_all(map, f->object_handles);
      redirect_optional(map, f->xdictionary_handle);
      redirect_optional(map, f->value.handle_value);
      for (auto& entry : f->data) redirect_optional(map, entry.second.handle_value);
    } else if (auto* l = o.get_if<FieldList>()) {
      redirect_all(map, l->fields);
    }
  }

  // The handles an XRECORD's values name, ascending, each once.
  static std::vector<Handle> xrecord_handles(const XRecord& x) {
    // Sorting makes the order in which copies get their new handles depend on the handles alone
    // and not on the order of the values. Dropping duplicates keeps a record from being visited
    // twice for one XRECORD.
    std::vector<Handle> out;
    for (const XRecordValue& v : x.values) {
      if (v.type == XRecordValue::Type::Handle) out.push_back(v.handle);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  bool owned_by(Handle h, Handle owner) const {
    const std::optional<Handle> o = object_owner(doc_, h);
    return o && *o == owner;
  }

  // Copies the entries `d` (a copy of the dictionary `old`, under its new handle)
  // owns: those of a hard-owning dictionary, those marked, and those whose records
  // name `old` as owner. A copied entry is marked; one left alone is not.
  void copy_dictionary_entries(Dictionary& d, Handle old, HandleMap& map, int depth) {
    // A hard-owning dictionary owns all its entries, but after the copy some may still name
    // originals that belong elsewhere. The flag is therefore read once and cleared, and ownership
    // is marked entry by entry.
    const bool all = d.hard_owner_flag != 0;
    d.hard_owner_flag = 0;
    // The loop runs over the entries as they were, because the handles in the dictionary are
    // replaced while it goes on and owned_by has to be asked about the original handles.
    const std::vector<std::pair<std::string, Handle>> entries = d.entries;
    for (const auto& [name, h] : entries) {
      const bool owned = all || Dictionary::is_listed_hard_owned(d.hard_owned_names, name) || owned_by(h, old);
      const std::optional<Handle> copy = owned ? copy_object_subtree(h, d.handle, map, depth + 1) : std::nullopt;
      if (copy) {
        for (auto& entry : d.entries) {
          if (entry.first == name) entry.second = *copy;
        }
      }
      // If a record cannot be copied, its entry keeps naming the original and loses its mark, so
      // the new dictionary does not claim a record that still belongs to the old one.
      d.set_hard_owned(name, copy.has_value());
    }
    if (d.xdictionary_handle && *d.xdictionary_handle != kNoHandle) {
      if (const std::optional<Handle> copy = copy_object_subtree(*d.xdictionary_handle, d.handle, map, depth + 1)) {
        d.xdictionary_handle = *copy;
      }
    }
  }

  // Whether the records below `root` can all be copied: dictionaries, dictionary
  // variables, fields, field lists and XRECORDs, at most 128 levels down from the
  // start of the copy.
  bool subtree_copyable(Handle root, int depth) const {
    // The walk uses its own stack instead of recursion, and the set of seen handles ends it when
    // records name each other in a circle. The root counts at the depth the copy has reached, so
    // the limit covers the whole copy and not just this part.
    std::vector<std::pair<Handle, int>> stack{{root, depth}};
    std::unordered_set<Handle> seen;
    while (!stack.empty()) {
      const auto [h, level] = stack.back();
      stack.pop_back();
      if (!seen.insert(h).second) continue;
      if (level > 128) return false;
      if (const std::optional<Handle> x = doc_.xdictionary_of(h)) stack.emplace_back(*x, level + 1);
      const CadObject* o = doc_.object(h);
      // One handle that names nothing makes the whole subtree uncopyable, since there would be no
      // record to put under a new handle.
      if (o == nullptr) return false;
      if (o->get_if<DictionaryVariable>() != nullptr) continue;
      if (const auto* d = o->get_if<Dictionary>()) {
        // A dictionary's entries are not followed here. copy_dictionary_entries tries them one at
        // a time and leaves a failing entry on its original, so one bad entry does not stop the
        // rest; only the extension dictionary must be copyable.
        if (d->xdictionary_handle && *d->xdictionary_handle != kNoHandle) stack.emplace_back(*d->xdictionary_handle, level + 1);
      } else if (const auto* x = o->get_if<XRecord>()) {
        for (Handle r : xrecord_handles(*x)) {
          if (owned_by(r, h)) stack.emplace_back(r, level + 1);
        }
        if (x->xdictionary_handle && *x->xdictionary_handle != kNoHandle) stack.emplace_back(*x->xdictionary_handle, level + 1);
      } else if (const auto* f = o->get_if<Field>()) {
        // Children of a field are followed whoever owns them, while XRECORDs and field lists
        // follow only what they own. copy_object_subtree makes the same choices, and the two have
        // to stay in step or a copy could fail halfway.
        for (Handle c : f->child_handles) stack.emplace_back(c, level + 1);
      } else if (const auto* l = o->get_if<FieldList>()) {
        for (Handle c : l->fields) {
          if (owned_by(c, h)) stack.emplace_back(c, level + 1);
        }
      } else {
        return false;
      }
    }
    return true;
  }

  // A copy of the record `root` and of what it owns, under new handles, owned by
  // `owner`; none (and nothing copied) when some record below cannot be copied.
  // References inside the copies are redirected by the caller once all are made.
  std::optional<Handle> copy_object_subtree(Handle root, Handle owner, HandleMap& map, int depth) {
    // A record reached by two paths is copied once, and both paths get the same new handle. This
    // is also what ends the recursion on a circle of references.
    if (auto it = map.find(root); it != map.end()) return it->second;
    // The check comes before a handle is allocated or the map is touched, so a refusal leaves
    // nothing behind. It also guarantees that the object dereferenced on the next line exists.
    if (!subtree_copyable(root, depth)) return std::nullopt;
    CadObject copy = *doc_.object(root);
    const std::optional<Handle> x = doc_.xdictionary_of(root);
    const Handle n = doc_.allocate_handle();
    // The new handle is entered before anything below is copied; otherwise a record that leads
    // back to this one would start a second copy of it.
    map[root] = n;
    // The result is dropped on purpose: what was copied is found through the map when references
    // are redirected, and what was not copied keeps its old handle.
    auto below = [&](Handle h) { (void)copy_object_subtree(h, n, map, depth + 1); };
    if (auto* d = copy.get_if<Dictionary>()) {
      d->handle = n;
      d->owner_handle = owner;
      d->xdictionary_handle = x;
      copy_dictionary_entries(*d, root, map, depth);
    } else if (auto* v = copy.get_if<DictionaryVariable>()) {
      v->handle = n;
      v->owner_handle = owner;
    } else if (auto* f = copy.get_if<Field>()) {
      f->handle = n;
      f->owner_handle = owner;
      for (Handle c : f->child_handles) below(c);
    } else if (auto* l = copy.get_if<FieldList>()) {
      l->handle = n;
      l->owner_handle = owner;
      for (Handle c : l->fields) {
        if (owned_by(c, root)) below(c);
      }
    } else if (auto* r = copy.get_if<XRecord>()) {
      r->handle = n;
      r->owner_handle = owner;
      r->xdictionary_handle = x;
      for (Handle c : xrecord_handles(*r)) {
        if (owned_by(c, root)) below(c);
      }
    }
    // For a dictionary the extension dictionary was already copied along with its entries; the map
    // then returns that copy and this call adds nothing. For the other kinds this is where it gets
    // copied.
    if (x) below(*x);
    doc_.set_object(n, std::move(copy));
    return n;
  }

  // Stores a history record changed here as a typed object, so that it is written
  // from its fields and not from pairs it was read with.
  void put_history(DynamicBlockObject d) {
    d.raw_dxf_codes.reset();
    const Handle h = d.handle;
    doc_.set_object(h, CadObject(std::move(d)));
  }

  CadDocument& doc_;
};

// The chain of a graph made earlier in this pass for another entity of the same
// history: from the graph node of `start` back through each node's first incoming
// edge to the node that has none, as indices into `nodes`. None when a node is met
// twice or an edge, node or expression names nothing.
std::optional<std::vector<int>> chain_of_graph(const BlockEvaluationGraph& graph,
                                               const std::vector<DynamicBlockObject>& nodes, int start) {
  auto graph_node = [&](auto match) -> const BlockEvaluationNode* {
    for (const BlockEvaluationNode& n : graph.nodes) {
      if (match(n)) return &n;
    }
    return nullptr;
  };
  // The start is an index into the nodes, while the graph refers to them by handle, so the walk
  // begins at the graph node whose expression is that handle.
  const BlockEvaluationNode* at = graph_node(
      [&](const BlockEvaluationNode& n) { return n.expression == nodes[static_cast<std::size_t>(start)].handle; });
  std::vector<int> chain;
  std::vector<const BlockEvaluationNode*> seen;
  while (true) {
    if (at == nullptr || std::find(seen.begin(), seen.end(), at) != seen.end()) return std::nullopt;
    seen.push_back(at);
    int index = -1;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].handle == at->expression) index = static_cast<int>(i);
    }
    if (index < 0) return std::nullopt;
    chain.push_back(index);
    // The first slot of node_data is the incoming edge, as evaluation_graph writes it. In a graph
    // of three, node 2 holds edge 1 from node 1, node 1 holds edge 0 from node 0, and node 0 holds
    // -1. The result lists them last to first: 2, 1, 0.
    const std::int32_t incoming = at->node_data[0];
    if (incoming < 0) break;
    const BlockEvaluationEdge* edge = nullptr;
    for (const BlockEvaluationEdge& e : graph.edges) {
      if (e.id == incoming) {
        edge = &e;
        break;
      }
    }
    if (edge == nullptr) return std::nullopt;
    at = graph_node([&](const BlockEvaluationNode& n) { return n.id == edge->source_node; });
  }
  return chain;
}

void Preparer::evaluation_graph(Handle entity) {
  // Up to the point where the graph's handle is allocated, only copies are worked on. Any early
  // return therefore leaves the history and its nodes in the document just as they were.
  const std::optional<HistoryNodes> owned = history_nodes_of(doc_, entity);
  if (!owned) return;
  const Handle history = owned->history;
  std::optional<DynamicBlockObject> h = history_object(doc_, history);
  SolidHistory* hs = h ? std::get_if<SolidHistory>(&h->data.payload) : nullptr;
  if (hs == nullptr) return;
  std::vector<DynamicBlockObject> nodes;
  for (Handle n : owned->nodes) {
    // A handle that names no node any more leaves the history without a graph.
    std::optional<DynamicBlockObject> copy = history_object(doc_, n);
    if (as_node(copy) == nullptr) return;
    nodes.push_back(std::move(*copy));
  }
  // Two nodes of one id cannot both join the chain, which then misses a node and
  // leaves the history without a graph.
  auto find = [&](std::int32_t id) -> int {
    // The search is by id, but the chain is kept as indices into the two parallel lists,
    // owned->nodes and nodes. The found handle is turned into its position, and -1 stands for no
    // such node.
    const std::optional<Handle> h = find_node_handle_by_id(doc_, owned->nodes, id);
    if (!h) return -1;
    return static_cast<int>(std::find(owned->nodes.begin(), owned->nodes.end(), *h) - owned->nodes.begin());
  };
  int at = find(hs->history_node_id);
  if (at < 0) return;
  std::vector<int> chain;
  // The parent ids cannot be used a second time, because building the earlier graph set each of
  // them to -1. Without this branch the walk would end after one node and a history with several
  // nodes would be given up.
  if (const std::optional<DynamicBlockObject> earlier = history_object(doc_, hs->owner);
      earlier && std::holds_alternative<BlockEvaluationGraph>(earlier->data.payload)) {
    // A graph made for an earlier entity of the same history gives the chain; the
    // graph is made again under a new handle, the earlier one left in place.
    std::optional<std::vector<int>> walked =
        chain_of_graph(std::get<BlockEvaluationGraph>(earlier->data.payload), nodes, at);
    if (!walked) return;
    chain = std::move(*walked);
  } else {
    while (true) {
      const SolidHistoryNode* n = as_node(nodes[static_cast<std::size_t>(at)]);
      const std::optional<std::int32_t> id = node_id(*n);
      // The walk is given up on an id that is not positive and on a node already in the chain,
      // which would otherwise be followed in circles forever.
      if (!id || *id <= 0 || std::find(chain.begin(), chain.end(), at) != chain.end()) return;
      chain.push_back(at);
      // With ids 1, 2, 3, parents 0, 1, 2 and the history naming 3, the walk goes from node 3 to 2
      // to 1 and ends at the parent 0. The chain is then newest first.
      const std::int32_t parent = node_base(*n)->eval.parent_id;
      if (parent <= 0) break;
      at = find(parent);
      if (at < 0) return;
    }
  }
  // Each node the history owns has to take part. A shorter chain means a branch or a loose node,
  // which a single line of edges cannot express, so no graph is made.
  if (chain.size() != nodes.size()) return;
  // After this the node without a parent comes first, and positions in the chain can serve as
  // graph ids.
  std::reverse(chain.begin(), chain.end());
  const Handle g = doc_.allocate_handle();
  const auto n = static_cast<std::int32_t>(chain.size());
  BlockEvaluationGraph graph;
  for (std::int32_t i = 0; i < n; ++i) {
    DynamicBlockObject& node = nodes[static_cast<std::size_t>(chain[static_cast<std::size_t>(i)])];
    BlockEvaluationNode gn;
    gn.expression = node.handle;
    const std::int32_t e = i == n - 1 ? -1 : i;
    // The slots are incoming edge twice, then outgoing edge twice, with -1 at the ends. For three
    // nodes this gives {-1, -1, 0, 0}, {0, 0, 1, 1} and {1, 1, -1, -1}, where edge 0 runs from
    // node 0 to 1 and edge 1 from node 1 to 2.
    gn.node_data = {i - 1, i - 1, e, e};
    gn.id = i;
    gn.edge_flags = 32;
    gn.next_id = i + 1;
    graph.nodes.push_back(gn);
    if (i < n - 1) {
      BlockEvaluationEdge edge;
      edge.id = i;
      edge.next_id = 0;
      edge.incoming_edge = 1;
      edge.source_node = i;
      edge.destination_node = i + 1;
      edge.outgoing_edges = {-1, -1, -1, -1, -1};
      graph.edges.push_back(edge);
    }
    // The node now belongs to the graph, and the graph to the history. is_owned_within still
    // reaches the history through the graph, so history_nodes_of finds the same nodes for the next
    // entity that shares it.
    node.owner_handle = g;
    SolidHistoryNodeBase* b = node_base(*as_node(node));
    // Graph ids count from 0, but evaluation ids count from 1, because node_id takes only positive
    // ones and would fall back to the step for 0. The parent is cleared since the edges now hold
    // that link.
    b->eval.node_id = i + 1;
    b->eval.parent_id = -1;
    put_history(std::move(node));
  }
  graph.first_node_id = graph.first_node_id_copy = n;
  // The graph object needs its class in the document's class table. The test keeps a class that is
  // already there from being added a second time.
  if (!doc_.classes.contains("ACAD_EVALUATION_GRAPH")) {
    doc_.classes.add(classes::standard_class("ACAD_EVALUATION_GRAPH", "AcDbEvalGraph"));
  }
  DynamicBlockObject go;
  go.handle = g;
  go.owner_handle = history;
  go.dxf_name = "ACAD_EVALUATION_GRAPH";
  go.class_name = "AcDbEvalGraph";
  go.data.kind = DynamicBlockKind::EvaluationGraph;
  go.data.payload = std::move(graph);
  put_history(std::move(go));
  hs->owner = g;
  // The history names its last node by evaluation id, and that id is n under the numbering given
  // above. The pointer hs leads into h, so both fields have to be set before h is moved into the
  // document.
  hs->history_node_id = n;
  put_history(std::move(*h));
}

void Preparer::loft_options(Handle node) {
  std::optional<DynamicBlockObject> o = history_object(doc_, node);
  if (!o || loft_of(as_node(o)) == nullptr) return;
  const SolidHistoryLoft& loft = *loft_of(as_node(o));
  // The dictionary is looked up through the handle on the node record itself, the same one the
  // survey in prepare_loft_surface_records checked for an earlier options record.
  Dictionary d = private_dictionary(node, o->xdictionary_handle);
  doc_.xdictionary_map[node] = d.handle;
  // A loft without parameters gets here only because a record was still filed for it. That record
  // is removed, so that a later read does not bring back options the model no longer has.
  if (!loft.parameters) {
    remove_payload_entry(doc_, d, kLoftOptionsRecord);
  } else {
    store(d, kLoftOptionsRecord, encode_loft_options(*loft.parameters));
    if (o->xdictionary_handle != d.handle) {
      // The node keeps the form it was read in; only its dictionary changes.
      if (CadObject* stored = doc_.object_mut(node)) {
        // The visit sets the field on whatever type the object is stored as, so a node kept as raw
        // pairs stays that way and is not turned into a typed record just to change its
        // dictionary.
        std::visit([&](auto& r) { r.xdictionary_handle = d.handle; }, stored->value());
      }
    }
  }
  put(std::move(d));
}

void Preparer::loft_references(Handle surface) {
  const Entity* e = doc_.entity(surface);
  const LoftedSurfaceData* l = e != nullptr ? lofted(*e) : nullptr;
  if (l == nullptr) return;
  if (!has_references(*l)) {
    // A surface with neither references nor an earlier record is left alone here, which avoids
    // giving it an empty extension dictionary.
    if (!dictionary_has_entry(doc_, doc_.xdictionary_of(surface), kLoftReferencesRecord)) return;
    Dictionary d = surface_dictionary(surface);
    remove_payload_entry(doc_, d, kLoftReferencesRecord);
    put(std::move(d));
    return;
  }
  // Each list resolves whole or not at all.
  auto resolve = [&](const std::vector<Handle>& handles) {
    // One handle that names no embeddable curve empties the whole list. A shortened list would
    // describe a different loft, with the remaining sections standing in the wrong places.
    std::vector<EmbeddedEntity> out;
    for (Handle h : handles) {
      std::optional<EmbeddedEntity> c = embedded_curve_of_entity(doc_, h);
      if (!c) return std::vector<EmbeddedEntity>();
      out.push_back(std::move(*c));
    }
    return out;
  };
  std::vector<EmbeddedEntity> sections = resolve(l->cross_sections), guides = resolve(l->guide_curves);
  std::optional<EmbeddedEntity> path = l->path_curve ? embedded_curve_of_entity(doc_, *l->path_curve) : std::nullopt;
  Dictionary d = surface_dictionary(surface);
  Entity* writable = doc_.entity_mut(surface);
  auto* data = writable != nullptr ? std::get_if<LoftedSurfaceData>(&surface_of(*writable)->surface_data) : nullptr;
  if (data == nullptr) return;
  // Curves the surface already holds win over those looked up from the references; only empty
  // places are filled. What is filled in here is picked up afterwards by the pass that writes the
  // loft curves.
  if (data->cross_section_entities.empty()) data->cross_section_entities = std::move(sections);
  if (data->guide_entities.empty()) data->guide_entities = std::move(guides);
  if (!data->path_entity) data->path_entity = std::move(path);
  store(d, kLoftReferencesRecord, encode_loft_references(*data));
  put(std::move(d));
}

void Preparer::loft_curves(LoftCurvesItem item) {
  LoftedSurfaceData curves;
  curves.cross_section_entities = std::move(item.cross_sections);
  curves.guide_entities = std::move(item.guides);
  curves.path_entity = std::move(item.path);
  XRecord record = encode_loft_curves(curves);
  // Only the leading version value is left when there were no curves or none could be encoded.
  // Then no record is stored, and one from an earlier write is removed instead.
  const bool any = record.values.size() > 1;
  Dictionary d = surface_dictionary(item.surface);
  if (any) {
    store(d, kLoftCurvesRecord, std::move(record));
  } else {
    remove_payload_entry(doc_, d, kLoftCurvesRecord);
  }
  put(std::move(d));
}

void Preparer::surface_history(const SurfaceHistoryItem& item) {
  Dictionary d = surface_dictionary(item.surface);
  // An item that is not valid stands for a surface whose dictionary still has a history record
  // while the surface owns no such history, so the leftover is taken away.
  if (item.valid) {
    store(d, kSurfaceHistoryRecord, encode_surface_history(item.history));
  } else {
    remove_payload_entry(doc_, d, kSurfaceHistoryRecord);
  }
  put(std::move(d));
}

// --- reading records ----------------------------------------------------------

const XRecordValue* first_of(const std::vector<XRecordValue>& values, std::int16_t code) {
  // The first value of the code decides, and later ones with the same code are not looked at.
  // Codes that may repeat, such as 91 and 310 in the loft options, need loops of their own.
  for (const XRecordValue& v : values) {
    if (v.code == code) return &v;
  }
  return nullptr;
}

std::optional<std::int32_t> as_integer(const XRecordValue* v) {
  if (v == nullptr || v->type != XRecordValue::Type::Integer) return std::nullopt;
  return static_cast<std::int32_t>(v->integer);
}

// A real that must be there, finite, and where asked, not negative.
bool take_real(const std::vector<XRecordValue>& values, std::int16_t code, double& out, bool required,
               bool non_negative) {
  // An optional value that is absent leaves out untouched, so the caller sets the default
  // beforehand. A value that is present but of the wrong type, infinite, NaN or of a refused sign
  // fails even when it is optional.
  const XRecordValue* v = first_of(values, code);
  if (v == nullptr) return !required;
  if (v->type != XRecordValue::Type::Real || !std::isfinite(v->real) || (non_negative && v->real < 0.0)) return false;
  out = v->real;
  return true;
}

// A flag: a boolean, or an integer 0 or 1.
bool take_flag(const std::vector<XRecordValue>& values, std::int16_t code, bool& out, bool required) {
  const XRecordValue* v = first_of(values, code);
  if (v == nullptr) return !required;
  // Other integers are refused and not read as true: a 2 fails the whole record. An absent
  // optional flag keeps the value the caller put in.
  if (v->type != XRecordValue::Type::Integer || (v->integer != 0 && v->integer != 1)) return false;
  out = v->integer == 1;
  return true;
}

// The 310 chunks of a payload of `bits` bits: exactly ceil(bits / 8) bytes.
std::optional<std::vector<std::uint8_t>> gather_chunks(const std::vector<const XRecordValue*>& chunks,
                                                      std::uint64_t bits) {
  // For 130 bits this is (130 + 7) / 8 = 17 bytes, the last of them only partly used.
  const std::uint64_t want = (bits + 7) / 8;
  std::vector<std::uint8_t> bytes;
  for (const XRecordValue* c : chunks) {
    // The total is checked before each insertion, so the buffer never grows past the size
    // announced, however many chunks follow. Too few bytes are caught after the loop.
    if (c->type != XRecordValue::Type::Bytes || bytes.size() + c->bytes.size() > want) return std::nullopt;
    bytes.insert(bytes.end(), c->bytes.begin(), c->bytes.end());
  }
  if (bytes.size() != want) return std::nullopt;
  return bytes;
}

// The sign is tested before the cast, since a negative count turned into an unsigned number would
// be huge. An absent value and zero are refused as well.
bool valid_bits(std::optional<std::int32_t> b) { return b && *b >= 1 && static_cast<std::uint64_t>(*b) <= kMaxPayloadBits; }

// The values of a record a DWG read kept as text, typed by their codes as the
// records here use them: integers, reals, flags, binary chunks and handles.
void type_values(XRecord& x) {
  for (XRecordValue& v : x.values) {
    if (v.type != XRecordValue::Type::Text) continue;
    const std::string t(io::dxf::str_trim(v.text));
    const char* begin = t.data();
    const char* end = t.data() + t.size();
    const int c = v.code;
    if ((c >= 70 && c <= 79) || (c >= 90 && c <= 99) || (c >= 290 && c <= 299)) {
      std::int64_t n = 0;
      const auto [at, ec] = std::from_chars(begin, end, n);
      // The whole text has to be a number. A text such as "12x" stays text, and the decoders then
      // refuse it by its type instead of working with a partial value.
      if (ec == std::errc() && at == end) {
        v.type = XRecordValue::Type::Integer;
        // The codes from 290 up are flags, so any number but 0 becomes 1, the only two values
        // take_flag accepts. Those in the 70s and 90s keep their number.
        v.integer = c >= 290 ? (n != 0 ? 1 : 0) : n;
      }
    } else if (c >= 40 && c <= 59) {
      char* stop = nullptr;
      const double d = std::strtod(t.c_str(), &stop);
      // The end of the conversion is compared with the end of the text, because strtod would
      // otherwise accept a number followed by other characters. The empty text is ruled out
      // separately, since there both ends agree.
      if (!t.empty() && stop == t.c_str() + t.size()) {
        v.type = XRecordValue::Type::Real;
        v.real = d;
      }
    } else if (c >= 330 && c <= 369) {
      std::uint64_t h = 0;
      // Handles are read as hexadecimal digits, so "1F" becomes 31. A text with anything else in
      // it stays text.
      const auto [at, ec] = std::from_chars(begin, end, h, 16);
      if (ec == std::errc() && at == end) {
        v.type = XRecordValue::Type::Handle;
        v.handle = h;
      }
    } else if (c >= 310 && c <= 319 && t.size() % 2 == 0) {
      std::vector<std::uint8_t> bytes;
      for (std::size_t i = 0; i < t.size(); i += 2) {
        std::uint8_t b = 0;
        const auto [at, ec] = std::from_chars(begin + i, begin + i + 2, b, 16);
        if (ec != std::errc() || at != begin + i + 2) break;
        bytes.push_back(b);
      }
      if (bytes.size() * 2 == t.size()) {
        v.type = XRecordValue::Type::Bytes;
        v.bytes = std::move(bytes);
      }
    }
  }
}

// The values of an XRECORD entry: the model's own, or those of the pairs a DWG read
// kept, typed into `kept`. Null for an object of any other kind.
const std::vector<XRecordValue>* xrecord_values(const CadObject* o, std::optional<XRecord>& kept) {
  // The pointer returned leads either into the model or into kept. The caller has to keep kept
  // alive, and must not use it for another lookup, while the values are still being read.
  if (o == nullptr) return nullptr;
  if (const auto* x = o->get_if<XRecord>()) return &x->values;
  const auto* u = o->get_if<UnknownObject>();
  if (u == nullptr || !u->raw_dxf_codes || !same_name(u->dxf_name, "XRECORD")) return nullptr;
  kept = dwg::xrecord_of(*u);
  type_values(*kept);
  return &kept->values;
}

// The record of the name in the dictionary.
const std::vector<XRecordValue>* codec_record(const CadDocument& doc, std::optional<Handle> dictionary,
                                              std::string_view name, std::optional<XRecord>& kept) {
  return xrecord_values(find_dictionary_entry(doc, dictionary, name), kept);
}

// The record of the name filed for an entity or object: as a DXF read leaves it, else
// as the pairs a DWG read kept.
const std::vector<XRecordValue>* filed_record(const CadDocument& doc, Handle owner, std::string_view name,
                                              std::optional<XRecord>& kept) {
  // The second lookup goes through the dictionary itself and can also take in records still held
  // as raw pairs, which type_values then turns into typed values.
  if (const auto* v = find_extension_xrecord(doc, owner, name)) return v;
  return codec_record(doc, doc.xdictionary_of(owner), name, kept);
}

}  // namespace

bool dictionary_has_entry(const CadDocument& doc, std::optional<Handle> dictionary, std::string_view name) {
  const Dictionary* d = dictionary_at(doc, dictionary);
  if (d == nullptr) return false;
  // Only the name counts here, not what the entry leads to. The survey and the visitors use this
  // to find leftovers, including entries whose record is of another kind or gone.
  return std::any_of(d->entries.begin(), d->entries.end(), [&](const auto& e) { return same_name(e.first, name); });
}

// An underlay definition records no owner, typed or kept as its pairs.
std::optional<Handle> object_owner(const CadDocument& doc, Handle handle) {
  const CadObject* o = doc.object(handle);
  if (o == nullptr || o->get_if<UnderlayDefinition>() != nullptr) return std::nullopt;
  if (const auto* u = o->get_if<UnknownObject>()) {
    for (std::string_view kind : {"PDFDEFINITION", "DWFDEFINITION", "DGNDEFINITION"}) {
      if (same_name(u->dxf_name, kind)) return std::nullopt;
    }
  }
  return o->owner_handle();
}

bool is_owned_within(const CadDocument& doc, Handle start, Handle target) {
  // An object counts as being within itself. history_nodes_of relies on this: it starts from a
  // node's owner, which may be the history directly, or a graph from which one further step
  // reaches it.
  if (start == target) return true;
  Handle c = start;
  // The number of steps is bounded, so owners that name each other in a circle end the search with
  // false. An object that owns itself or has no owner ends it at once.
  for (int step = 0; step < 16; ++step) {
    const std::optional<Handle> o = object_owner(doc, c);
    if (!o || *o == c || *o == kNoHandle) return false;
    if (*o == target) return true;
    c = *o;
  }
  return false;
}

void remove_payload_entry(CadDocument& doc, Dictionary& dictionary, std::string_view name) {
  // Entries differing only in letter case may name records of their own: each goes.
  std::vector<Handle> named;
  // The handles are collected before the entries go, because afterwards nothing would tell which
  // records they named. A record listed twice is taken once.
  for (const auto& [n, h] : dictionary.entries) {
    if (same_name(n, name) && std::find(named.begin(), named.end(), h) == named.end()) named.push_back(h);
  }
  std::erase_if(dictionary.entries, [&](const auto& e) { return same_name(e.first, name); });
  dictionary.set_hard_owned(name, false);
  // The dictionary passed in is the caller's working copy and has already lost the entries, so it
  // is asked first. A record it still lists under another name is kept.
  auto still_named = [&](Handle record) {
    for (const auto& [n, h] : dictionary.entries) {
      if (h == record) return true;
    }
    for (const auto& [h, other] : doc.objects()) {
      const Dictionary* d = other.get_if<Dictionary>();
      // The stored form of this same dictionary may still list the removed entries until the
      // caller puts the new one back. Counting it would keep the record alive forever, so it is
      // skipped.
      if (d == nullptr || h == dictionary.handle) continue;
      for (const auto& [n, e] : d->entries) {
        if (e == record) return true;
      }
    }
    return false;
  };
  for (Handle record : named) {
    // The record is deleted only if this dictionary owns it and no dictionary names it any more.
    // Otherwise only the entry disappears, and another user still finds the record.
    if (xrecord_owned_by(doc.object(record), dictionary.handle) && !still_named(record)) doc.take_object(record);
  }
}

std::optional<Handle> history_handle_of(const CadDocument& doc, Handle entity) {
  const Entity* e = doc.entity(entity);
  if (e == nullptr) return std::nullopt;
  std::optional<Handle> h;
  if (const auto* s = surface_of(*e)) h = s->history_handle;
  if (const auto* s = e->get_if<Solid3D>()) h = s->history_handle;
  if (const auto* s = e->get_if<Region>()) h = s->history_handle;
  if (const auto* s = e->get_if<Body>()) h = s->history_handle;
  // Both an absent handle and the null handle give none, so callers can take any result as naming
  // something, though not yet as naming a history.
  if (!h || *h == kNoHandle) return std::nullopt;
  return h;
}

std::optional<HistoryNodes> history_nodes_of(const CadDocument& doc, Handle entity) {
  const std::optional<Handle> history = history_handle_of(doc, entity);
  if (!history) return std::nullopt;
  const std::optional<DynamicBlockObject> h = history_object(doc, *history);
  const SolidHistory* s = as_history(h);
  if (s == nullptr) return std::nullopt;
  HistoryNodes out;
  out.history = *history;
  out.graph = s->owner;
  out.graph_present = is_evaluation_graph(doc, s->owner);
  std::vector<std::pair<std::int32_t, Handle>> keyed;
  for (const auto& [handle, o] : doc.objects()) {
    // Nodes are found by going through all the objects and following owners upwards, as nothing
    // read here lists them on the history. Nodes kept as raw pairs are included, since they are
    // converted first.
    const std::optional<DynamicBlockObject> d = dwg::solid_history_object(o, doc.version);
    const SolidHistoryNode* n = as_node(d);
    if (n == nullptr || !is_owned_within(doc, d->owner_handle, *history)) continue;
    const SolidHistoryNodeBase* b = n->kind == SolidHistoryKind::Unknown ? nullptr : node_base(*n);
    // An unknown node has no usable step and gets the largest number, which puts it last. Nodes of
    // the same step are ordered by handle, so the result does not depend on the order in which the
    // document gives its objects.
    keyed.emplace_back(b != nullptr ? b->step_id : std::numeric_limits<std::int32_t>::max(), handle);
  }
  std::sort(keyed.begin(), keyed.end());
  for (const auto& k : keyed) out.nodes.push_back(k.second);
  return out;
}

std::optional<Handle> find_node_handle_by_id(const CadDocument& doc, const std::vector<Handle>& nodes,
                                             std::int32_t id) {
  for (Handle h : nodes) {
    const std::optional<DynamicBlockObject> d = history_object(doc, h);
    const SolidHistoryNode* n = as_node(d);
    // An unknown node has no id, and an empty optional equals no number, so it is never found.
    // Where two nodes share an id, the earlier in the list wins: with a list from
    // history_nodes_of, the one of the lower step.
    if (n != nullptr && node_id(*n) == id) return h;
  }
  return std::nullopt;
}

std::optional<EmbeddedEntity> embedded_curve_of_entity(const CadDocument& doc, Handle handle) {
  const Entity* e = doc.entity(handle);
  if (e == nullptr) return std::nullopt;
  // The entity is copied into the result, so later changes to the original do not reach the
  // embedded curve. Kinds not tested for here give none, which makes a whole list of references
  // unresolved in loft_references.
  if (const auto* x = e->get_if<Point>()) return EmbeddedEntity(*x);
  if (const auto* x = e->get_if<Line>()) return EmbeddedEntity(*x);
  if (const auto* x = e->get_if<Circle>()) return EmbeddedEntity(*x);
  if (const auto* x = e->get_if<Arc>()) return EmbeddedEntity(*x);
  if (const auto* x = e->get_if<Ellipse>()) return EmbeddedEntity(*x);
  if (const auto* x = e->get_if<LwPolyline>()) return EmbeddedEntity(*x);
  if (const auto* x = e->get_if<Spline>()) return EmbeddedEntity(*x);
  if (const auto* x = e->get_if<Ray>()) return EmbeddedEntity(*x);
  if (const auto* x = e->get_if<XLine>()) return EmbeddedEntity(*x);
  if (const auto* x = e->get_if<Region>()) return EmbeddedEntity(*x);
  return std::nullopt;
}

std::optional<LoftCurvesItem> LoftCurveSurfaces::next() {
  while (at_ < doc_.entity_count()) {
    // The position moves on before the entity is examined, so a skipped entity and a returned one
    // are both passed exactly once, and the next call continues behind it.
    const Entity& e = doc_.entity_at(at_++);
    const LoftedSurfaceData* l = lofted(e);
    if (l == nullptr) continue;
    // Without curves, only a record stored for curves that are gone calls for a visit
    // (the dictionary looked for as the document finds it, on the entity or in its map).
    if (!has_curves(*l) && !dictionary_has_entry(doc_, doc_.xdictionary_of(e.handle()), kLoftCurvesRecord)) continue;
    return LoftCurvesItem{e.common().xdictionary_handle, l->cross_section_entities, l->guide_entities, e.handle(),
                          l->path_entity};
  }
  return std::nullopt;
}

std::optional<SurfaceHistoryItem> HistorySurfaces::next() {
  while (at_ < doc_.entity_count()) {
    const Entity& e = doc_.entity_at(at_++);
    const Surface* s = surface_of(e);
    if (s == nullptr) continue;
    const std::optional<Handle> x = doc_.xdictionary_of(e.handle());
    const Handle history = s->history_handle.value_or(kNoHandle);
    // A surface that owns its history gives a valid item; one that does not is visited only if a
    // record is still filed for it, with the flag false so that the record gets removed.
    if (owned_history(doc_, e)) return SurfaceHistoryItem{x, e.handle(), true, history};
    if (dictionary_has_entry(doc_, x, kSurfaceHistoryRecord)) return SurfaceHistoryItem{x, e.handle(), false, history};
  }
  return std::nullopt;
}

XRecord encode_loft_options(const SolidHistoryLoftParameters& p) {
  XRecord r = new_record(kLoftOptionsRecord);
  r.cloning_flag = 0;
  r.values.push_back(integer(70, static_cast<std::int16_t>(p.normals)));
  r.values.push_back(real(40, p.start_draft_angle));
  r.values.push_back(real(41, p.end_draft_angle));
  r.values.push_back(real(42, p.start_magnitude));
  r.values.push_back(real(43, p.end_magnitude));
  r.values.push_back(integer(71, static_cast<std::int16_t>(p.start_continuity)));
  r.values.push_back(integer(72, static_cast<std::int16_t>(p.end_continuity)));
  r.values.push_back(real(44, p.start_bulge));
  r.values.push_back(real(45, p.end_bulge));
  r.values.push_back(integer(290, p.closed ? 1 : 0));
  r.values.push_back(integer(291, p.surface ? 1 : 0));
  r.values.push_back(integer(292, p.align_direction ? 1 : 0));
  r.values.push_back(integer(293, p.periodic ? 1 : 0));
  // Section counts have no count of their own: each one is a further 91, and the decoder gathers
  // them in order. Codes for other values must therefore stay clear of 91.
  for (std::uint64_t n : p.section_counts) r.values.push_back(integer(91, static_cast<std::int32_t>(n)));
  if (p.path_entity) {
    const dwg::EncodedEmbeddedEntity e = dwg::write_embedded_entity(*p.path_entity, kPayloadVersion);
    // The path is written as type in 92, bit count in 93 and bytes in 310. The bit count is needed
    // besides the bytes because the last byte may be only partly filled. The loft curves record
    // uses 91 and 92 for the same two things.
    r.values.push_back(integer(92, e.type_code));
    r.values.push_back(integer(93, static_cast<std::int32_t>(e.bit_count)));
    append_chunks(r, e.bytes);
  }
  return r;
}

XRecord encode_loft_references(const LoftedSurfaceData& l) {
  XRecord r = new_record(kLoftReferencesRecord);
  // The three counts come first because all handles that follow share code 330. Three sections,
  // one guide and a path give 91 = 3, 92 = 1, 93 = 1 and five handles, which can be told apart
  // only by their position.
  r.values.push_back(integer(91, static_cast<std::int32_t>(l.cross_sections.size())));
  r.values.push_back(integer(92, static_cast<std::int32_t>(l.guide_curves.size())));
  r.values.push_back(integer(93, l.path_curve ? 1 : 0));
  for (Handle h : l.cross_sections) r.values.push_back(handle_value(330, h));
  for (Handle h : l.guide_curves) r.values.push_back(handle_value(330, h));
  if (l.path_curve) r.values.push_back(handle_value(330, *l.path_curve));
  return r;
}

XRecord encode_loft_curves(const LoftedSurfaceData& l) {
  XRecord r = new_record(kLoftCurvesRecord);
  auto group = [&](std::int16_t role, const EmbeddedEntity& e) {
    const dwg::EncodedEmbeddedEntity x = dwg::write_embedded_entity(e, kPayloadVersion);
    // A curve with no bits (a body's, kept as modeler data) or too many has no
    // place in the record: a reader would refuse the whole record.
    if (x.bit_count == 0 || x.bit_count > kMaxPayloadBits) return;
    // Each curve is a group of role, type, bit count and chunks, where role 0 is a section, 1 a
    // guide and 2 the path. The decoder expects this order exactly and takes the chunks up to the
    // next other code as belonging to the group.
    r.values.push_back(integer(70, role));
    r.values.push_back(integer(91, x.type_code));
    r.values.push_back(integer(92, static_cast<std::int32_t>(x.bit_count)));
    append_chunks(r, x.bytes);
  };
  for (const EmbeddedEntity& e : l.cross_section_entities) group(0, e);
  for (const EmbeddedEntity& e : l.guide_entities) group(1, e);
  if (l.path_entity) group(2, *l.path_entity);
  return r;
}

XRecord encode_surface_history(Handle history) {
  XRecord r = new_record(kSurfaceHistoryRecord);
  r.values.push_back(handle_value(330, history));
  return r;
}

std::optional<SolidHistoryLoftParameters> decode_loft_options(const std::vector<XRecordValue>& v) {
  // An absent version compares unequal to 1, just as another number does, so both are refused here
  // without a test of their own.
  if (as_integer(first_of(v, 90)) != 1) return std::nullopt;
  SolidHistoryLoftParameters p;
  const std::optional<std::int32_t> normals = as_integer(first_of(v, 70));
  if (!normals || *normals < 0 || *normals > 6) return std::nullopt;
  p.normals = *normals;
  // The draft angles may be negative, the magnitudes may not. All four have to be there, unlike
  // the continuities and bulges further down.
  if (!take_real(v, 40, p.start_draft_angle, true, false) || !take_real(v, 41, p.end_draft_angle, true, false) ||
      !take_real(v, 42, p.start_magnitude, true, true) || !take_real(v, 43, p.end_magnitude, true, true)) {
    return std::nullopt;
  }
  for (auto [code, field] : {std::pair{std::int16_t{71}, &p.start_continuity}, std::pair{std::int16_t{72}, &p.end_continuity}}) {
    const XRecordValue* x = first_of(v, code);
    *field = 1;
    if (x == nullptr) continue;
    const std::optional<std::int32_t> c = as_integer(x);
    if (!c || (*c != 0 && *c != 1)) return std::nullopt;
    *field = *c;
  }
  // The bulges and the periodic flag may be absent, so their defaults are set before the reads: a
  // record without 44, 45 and 293 gives 0.5, 0.5 and true.
  p.start_bulge = p.end_bulge = 0.5;
  if (!take_real(v, 44, p.start_bulge, false, true) || !take_real(v, 45, p.end_bulge, false, true)) return std::nullopt;
  p.periodic = true;
  if (!take_flag(v, 290, p.closed, true) || !take_flag(v, 291, p.surface, true) ||
      !take_flag(v, 292, p.align_direction, true) || !take_flag(v, 293, p.periodic, false)) {
    return std::nullopt;
  }
  // The path's bit count and chunks are of their kinds also where no path type calls
  // for them.
  if (const XRecordValue* b = first_of(v, 93); b != nullptr && !as_integer(b)) return std::nullopt;
  std::vector<const XRecordValue*> chunks;
  for (const XRecordValue& x : v) {
    // The chunks are gathered for the path, whose type is looked at only after the loop. They are
    // kept as pointers into the caller's values, so no bytes are copied until the bit count has
    // been checked.
    if (x.code == 310) {
      if (x.type != XRecordValue::Type::Bytes) return std::nullopt;
      chunks.push_back(&x);
    }
    if (x.code != 91) continue;
    const std::optional<std::int32_t> n = as_integer(&x);
    // Both the single count and the number of counts are limited to 100000, so a damaged record
    // cannot make the list grow without end. A count of 0 or less refuses the whole record.
    if (!n || *n < 1 || *n > 100000 || p.section_counts.size() >= 100000) return std::nullopt;
    p.section_counts.push_back(static_cast<std::uint64_t>(*n));
  }
  // The type in 92 decides whether there is a path. Without it the options are accepted with no
  // path; with it the bit count, the bytes and the curve itself must all hold, or the whole record
  // is refused.
  if (const XRecordValue* t = first_of(v, 92)) {
    const std::optional<std::int32_t> type = as_integer(t);
    const std::optional<std::int32_t> bits = as_integer(first_of(v, 93));
    if (!type || !valid_bits(bits)) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes = gather_chunks(chunks, static_cast<std::uint64_t>(*bits));
    if (!bytes) return std::nullopt;
    p.path_entity = dwg::read_embedded_entity(*type, static_cast<std::uint64_t>(*bits), std::move(*bytes), kPayloadVersion);
    if (!p.path_entity) return std::nullopt;
  }
  return p;
}

std::optional<LoftReferences> decode_loft_references(const std::vector<XRecordValue>& v) {
  const std::optional<std::int32_t> version = as_integer(first_of(v, 90)), c = as_integer(first_of(v, 91)),
                                    g = as_integer(first_of(v, 92)), p = as_integer(first_of(v, 93));
  // The signs are checked before the counts are used as sizes below, where a negative one would
  // become a huge number.
  if (version != 1 || !c || !g || !p || *c < 0 || *g < 0 || (*p != 0 && *p != 1)) return std::nullopt;
  std::vector<Handle> handles;
  for (const XRecordValue& x : v) {
    if (x.code == 330 && x.type == XRecordValue::Type::Handle) handles.push_back(x.handle);
  }
  // The handles must match the counts exactly, as the split by position would otherwise put them
  // in the wrong lists. A 330 of another type was not collected and so makes the total fall short.
  // The counts are widened before adding, which keeps the sum from overflowing.
  if (handles.size() != static_cast<std::size_t>(*c) + static_cast<std::size_t>(*g) + static_cast<std::size_t>(*p)) {
    return std::nullopt;
  }
  LoftReferences r;
  // With two sections, one guide and a path, handles 0 and 1 are the sections, 2 the guide and 3
  // the path. The total checked above keeps these ranges within the list and ensures there is a
  // last handle when a path is announced.
  r.cross_sections.assign(handles.begin(), handles.begin() + *c);
  r.guide_curves.assign(handles.begin() + *c, handles.begin() + *c + *g);
  if (*p == 1) r.path_curve = handles.back();
  return r;
}

std::optional<LoftCurves> decode_loft_curves(const std::vector<XRecordValue>& v) {
  // Unlike the other decoders, this one reads by position, because its codes repeat for each
  // curve. The version therefore has to be the very first value. A record holding only the version
  // is accepted and gives no curves.
  if (v.empty() || v[0].code != 90 || as_integer(&v[0]) != 1) return std::nullopt;
  LoftCurves out;
  std::size_t at = 1;
  while (at < v.size()) {
    // All three header values have to be present in this order before any is read, so a record cut
    // off inside a header is refused and nothing is read past its end.
    if (at + 3 > v.size() || v[at].code != 70 || v[at + 1].code != 91 || v[at + 2].code != 92) return std::nullopt;
    const std::optional<std::int32_t> role = as_integer(&v[at]), type = as_integer(&v[at + 1]),
                                      bits = as_integer(&v[at + 2]);
    if (!role || !type || !valid_bits(bits)) return std::nullopt;
    at += 3;
    std::vector<const XRecordValue*> chunks;
    while (at < v.size() && v[at].code == 310) chunks.push_back(&v[at++]);
    std::optional<std::vector<std::uint8_t>> bytes = gather_chunks(chunks, static_cast<std::uint64_t>(*bits));
    if (!bytes) return std::nullopt;
    std::optional<EmbeddedEntity> e =
        dwg::read_embedded_entity(*type, static_cast<std::uint64_t>(*bits), std::move(*bytes), kPayloadVersion);
    if (!e) return std::nullopt;
    if (*role == 0) {
      out.cross_sections.push_back(std::move(*e));
    } else if (*role == 1) {
      out.guides.push_back(std::move(*e));
    } else if (*role == 2 && !out.path) {
      out.path = std::move(*e);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<CadDocument> prepare_loft_surface_records(const CadDocument& given) {
  // The survey, on the caller's document.
  std::vector<Handle> options, histories;
  // The survey only reads, and a document with nothing to prepare returns none before the costly
  // copy is made. The caller's document is const and is never changed; all edits go to the copy.
  for (const auto& [h, o] : given.objects()) {
    const std::optional<DynamicBlockObject> d = dwg::solid_history_object(o, given.version);
    const SolidHistoryLoft* loft = loft_of(as_node(d));
    if (loft == nullptr) continue;
    if (loft->parameters || dictionary_has_entry(given, d->xdictionary_handle, kLoftOptionsRecord)) options.push_back(h);
  }
  // The order fixes which node gets which new handles, so it is made to depend on the handles and
  // not on how the document stores its objects.
  std::sort(options.begin(), options.end());
  bool surfaces = false;
  for (std::size_t i = 0; i < given.entity_count(); ++i) {
    const Entity& e = given.entity_at(i);
    if (!is_candidate_entity(e)) continue;
    if (const std::optional<Handle> h = history_handle_of(given, e.handle()); h && history_lacks_graph(given, *h)) {
      histories.push_back(e.handle());
    }
    if (surface_of(e) == nullptr) continue;
    const std::optional<Handle> x = given.xdictionary_of(e.handle());
    if (const LoftedSurfaceData* l = lofted(e);
        l != nullptr && (has_curves(*l) || has_references(*l) || dictionary_has_entry(given, x, kLoftCurvesRecord) ||
                         dictionary_has_entry(given, x, kLoftReferencesRecord))) {
      surfaces = true;
    }
    if (owned_history(given, e) || dictionary_has_entry(given, x, kSurfaceHistoryRecord)) surfaces = true;
  }
  if (options.empty() && histories.empty() && !surfaces) return std::nullopt;

  CadDocument doc = given;
  // New records take handles above every handle in use, whatever seed the caller left.
  doc.compute_handle_seed();
  Preparer p(doc);
  // An entity is in this list if its history had no graph at the time of the survey. Two entities
  // sharing a history are both listed, and the second call then finds the graph the first one
  // made.
  for (Handle h : histories) p.evaluation_graph(h);
  for (Handle h : options) p.loft_options(h);
  std::vector<Handle> lofts;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    if (lofted(doc.entity_at(i)) != nullptr) lofts.push_back(doc.entity_at(i).handle());
  }
  // The references go first because they may fill in embedded curves. The curve visitor below
  // reads the same document and so sees them; in the other order those curves would miss their
  // record.
  for (Handle h : lofts) p.loft_references(h);
  LoftCurveSurfaces curves(doc);
  while (std::optional<LoftCurvesItem> item = curves.next()) p.loft_curves(std::move(*item));
  HistorySurfaces histories_of(doc);
  while (std::optional<SurfaceHistoryItem> item = histories_of.next()) p.surface_history(*item);
  return doc;
}

void restore_loft_surface_codecs(CadDocument& doc) {
  struct References {
    Handle surface;
    LoftReferences r;
  };
  struct Curves {
    Handle surface;
    LoftCurves c;
  };
  // Findings are collected first and written after the scan, because the scan holds references and
  // pointers into the document that a change could upset.
  std::vector<References> references;
  std::vector<Curves> curves;
  std::vector<std::pair<Handle, Handle>> histories;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    const auto* s = surface_of(e);
    if (s == nullptr) continue;
    const Handle h = e.handle();
    if (const LoftedSurfaceData* l = lofted(e)) {
      std::optional<XRecord> kept;
      // Handles the surface already has win over the filed record, which only fills a gap. The
      // embedded curves and the history handle follow the same rule.
      if (!has_references(*l)) {
        if (const auto* values = filed_record(doc, h, kLoftReferencesRecord, kept)) {
          if (auto r = decode_loft_references(*values)) references.push_back({h, std::move(*r)});
        }
      }
      if (!has_curves(*l) && e.common().xdictionary_handle) {
        if (const auto* values = codec_record(doc, e.common().xdictionary_handle, kLoftCurvesRecord, kept)) {
          if (auto c = decode_loft_curves(*values)) curves.push_back({h, std::move(*c)});
        }
      }
    }
    if (!s->history_handle || *s->history_handle == kNoHandle) {
      std::optional<XRecord> kept;
      const auto* values = filed_record(doc, h, kSurfaceHistoryRecord, kept);
      const XRecordValue* target = values != nullptr ? first_of(*values, 330) : nullptr;
      if (values != nullptr && as_integer(first_of(*values, 90)) == 1 && target != nullptr &&
          target->type == XRecordValue::Type::Handle && target->handle != kNoHandle) {
        const std::optional<DynamicBlockObject> d = history_object(doc, target->handle);
        // The record's handle is believed only if it names a history that this surface owns. A
        // stale record pointing at something else is ignored, and the surface stays without a
        // history.
        if (as_history(d) != nullptr && d->owner_handle == h) histories.emplace_back(h, target->handle);
      }
    }
  }
  auto lofted_mut = [&](Handle h) -> LoftedSurfaceData* {
    Entity* e = doc.entity_mut(h);
    auto* s = e != nullptr ? surface_of(*e) : nullptr;
    return s != nullptr ? std::get_if<LoftedSurfaceData>(&s->surface_data) : nullptr;
  };
  for (References& r : references) {
    if (LoftedSurfaceData* l = lofted_mut(r.surface)) {
      l->cross_sections = std::move(r.r.cross_sections);
      l->guide_curves = std::move(r.r.guide_curves);
      l->path_curve = r.r.path_curve;
    }
  }
  for (Curves& c : curves) {
    if (LoftedSurfaceData* l = lofted_mut(c.surface)) {
      l->cross_section_entities = std::move(c.c.cross_sections);
      l->guide_entities = std::move(c.c.guides);
      l->path_entity = std::move(c.c.path);
    }
  }
  for (const auto& [surface, history] : histories) {
    Entity* e = doc.entity_mut(surface);
    if (auto* s = e != nullptr ? surface_of(*e) : nullptr) s->history_handle = history;
  }
  // Loft parameters, on the loft nodes: a node a DWG read kept as its pairs becomes
  // the record those pairs describe (its pairs kept for a DXF write), so that the
  // parameters have a place.
  std::vector<std::pair<Handle, DynamicBlockObject>> parameters;
  // The changed nodes are gathered in a list and stored after the loop, since replacing objects
  // while going through them could disturb the iteration.
  for (const auto& [h, o] : doc.objects()) {
    std::optional<DynamicBlockObject> d = dwg::solid_history_object(o, doc.version);
    SolidHistoryNode* node = d ? as_node(*d) : nullptr;
    auto* loft = node != nullptr ? std::get_if<SolidHistoryLoft>(&node->record) : nullptr;
    if (loft == nullptr || !d->xdictionary_handle) continue;
    std::optional<XRecord> kept;
    const auto* values = codec_record(doc, d->xdictionary_handle, kLoftOptionsRecord, kept);
    std::optional<SolidHistoryLoftParameters> p = values != nullptr ? decode_loft_options(*values) : std::nullopt;
    // A record that is absent or fails to decode leaves the node exactly as it was stored,
    // including one still held as raw pairs.
    if (!p) continue;
    loft->parameters = std::move(*p);
    if (const auto* u = o.get_if<UnknownObject>()) {
      d->class_name = std::string(dxf::solid_history_class_name(d->dxf_name));
      d->raw_dxf_codes = u->raw_dxf_codes;
    }
    parameters.emplace_back(h, std::move(*d));
  }
  for (auto& [h, d] : parameters) doc.set_object(h, CadObject(std::move(d)));
}

}  // namespace dwgforge::io
