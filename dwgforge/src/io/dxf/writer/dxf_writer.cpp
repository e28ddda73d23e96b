// The DXF file: the document prepared (dictionaries trimmed, linked columns joined)
// and its sections written in order through the record writer (record_writer.h,
// dxf_write_*.cpp).
#include "io/dxf/writer/dxf_writer.h"

#include "io/dxf/writer/record_writer.h"
#include "model/output_room.h"

namespace dwgforge::io::dxf {
namespace dxf_out {

Handle max_handle(const CadDocument& d) {
  Handle m = 0;
  for_each_handle(d, [&](Handle h) { m = std::max(m, h); });
  return m;
}

bool has_dxf_form(const CadObject& o) {
  if (is_purge_preventer(o)) return false;
  const StubObject* stub = o.get_if<StubObject>();
  if (stub != nullptr) return stub->raw_dxf_codes.has_value() || stub_head_marker(stub->kind).has_value();
  if (const DynamicBlockObject* node = o.get_if<DynamicBlockObject>())
    return has_dynamic_block_form(*node) || has_block_object_record_form(*node);
  if (o.get_if<LsObject>() != nullptr || o.get_if<ProxyObject>() != nullptr) return true;
  if (o.get_if<RegisteredClassObject>() != nullptr) return true;
  if (const AssocObject* a = o.get_if<AssocObject>()) return !a->dxf_name.empty();
  if (const UnknownObject* u = o.get_if<UnknownObject>()) return u->raw_dxf_codes || !u->stored_record;
  return o.get_if<Dictionary>() != nullptr || o.get_if<DictionaryWithDefault>() != nullptr ||
         o.get_if<Layout>() != nullptr ||
         o.get_if<XRecord>() != nullptr || has_small_object_form(o);
}

// Purge preventers are left out whatever the options say; the entries naming them go too.
bool has_purge_preventer(const CadDocument& d) {
  for (const auto& [h, o] : d.objects())
    if (is_purge_preventer(o)) return true;
  return false;
}

// Dictionary entries whose object is not written (a kind the reader did not decode, or
// no record at all) are left out, so nothing in the file names a missing handle. A
// dictionary under the root that loses every entry that way goes too, with its root
// entry: a reader then makes its own layouts, groups or line styles in its place.
struct TrimmedDictionaries {
  std::unordered_map<Handle, decltype(Dictionary::entries)> entries;  // dictionary -> entries kept
  std::unordered_set<Handle> dropped;
};

TrimmedDictionaries trim_dictionaries(const CadDocument& d, Handle root) {
  std::unordered_set<Handle> present;
  for_each_handle(d, [&](Handle h) { present.insert(h); });
  for (const auto& [h, o] : d.objects())
    if (!has_dxf_form(o)) present.erase(h);
  present.erase(kNoHandle);
  for (std::size_t i = 0; i < d.entity_count(); ++i)
    if (has_no_dxf_body(d.entity_at(i))) present.erase(d.entity_at(i).handle());
  // The dictionaries that name each object.
  std::unordered_multimap<Handle, Handle> listed_by;
  for (const auto& [h, o] : d.objects()) {
    const Dictionary* dict = o.get_if<Dictionary>();
    const DictionaryWithDefault* with_default = o.get_if<DictionaryWithDefault>();
    if (dict == nullptr && with_default == nullptr) continue;
    for (const auto& e : dict != nullptr ? dict->entries : with_default->entries)
      if (e.second != h) listed_by.emplace(e.second, h);
  }
  auto listed_in_written = [&](Handle h) {
    const auto [first, last] = listed_by.equal_range(h);
    return std::any_of(first, last, [&](const auto& e) { return present.count(e.second) != 0; });
  };
  TrimmedDictionaries t;
  for (bool again = true; again;) {
    again = false;
    for (const auto& [h, o] : d.objects()) {
      if (t.dropped.count(h) != 0 || !has_dxf_form(o)) continue;
      // An object whose owner is not written (an extension dictionary of an object
      // kind the reader keeps no record of) goes with it, unless a dictionary that is
      // written names it: its owner handle then names nothing the file holds.
      const Handle owner = o.owner_handle();
      if (h != root && owner != kNoHandle && present.count(owner) == 0 && !listed_in_written(h)) {
        t.dropped.insert(h);
        present.erase(h);
        again = true;
        continue;
      }
      const Dictionary* dict = o.get_if<Dictionary>();
      const DictionaryWithDefault* with_default = o.get_if<DictionaryWithDefault>();
      if (dict == nullptr && with_default == nullptr) continue;
      // Without its default object a dictionary with a default is not kept at all.
      if (with_default != nullptr && with_default->default_handle != kNoHandle &&
          present.count(with_default->default_handle) == 0) {
        t.dropped.insert(h);
        present.erase(h);
        again = true;
        continue;
      }
      const auto known = t.entries.find(h);
      const auto& current = known != t.entries.end() ? known->second : dict != nullptr ? dict->entries : with_default->entries;
      if (std::all_of(current.begin(), current.end(), [&](const auto& e) { return present.count(e.second) != 0; }))
        continue;
      auto kept = current;
      std::erase_if(kept, [&](const auto& e) { return present.count(e.second) == 0; });
      again = true;
      if (kept.empty() && h != root && dict != nullptr && dict->owner_handle == root) {
        t.dropped.insert(h);
        present.erase(h);
      }
      t.entries[h] = std::move(kept);
    }
  }
  return t;
}

}  // namespace dxf_out

DwgVersion dxf_output_version(DwgVersion version) {
  return version == DwgVersion::Unknown || version == DwgVersion::AC1009 ? DwgVersion::AC1012 : version;
}

bool names_loft_curves(const Surface& s) {
  const auto* d = std::get_if<LoftedSurfaceData>(&s.surface_data);
  return d != nullptr && (!d->cross_sections.empty() || !d->guide_curves.empty() || d->path_curve);
}

bool written_as_lightweight(const Polyline2D& p, DwgVersion version) {
  return dxf_out::at_least(version, DwgVersion::AC1015) && (p.flags.bits & ~(1u | 128u)) == 0 &&
         p.smooth_surface == SmoothSurfaceType::None &&
         std::all_of(p.vertices.begin(), p.vertices.end(), [](const Vertex2D& v) { return v.flags.bits == 0; });
}


// The column settings and linked column entities that an MTEXT of R2007 to R2013
// keeps in its ACAD extended data, and that data without them.
struct LinkedColumns {
  MTextColumnData data;
  std::vector<Handle> columns;
  ExtendedData rest;
};

std::optional<LinkedColumns> linked_columns_of(const MText& m) {
  using K = ExtendedDataKind;
  LinkedColumns out;
  out.rest = m.common.extras().extended_data;
  bool info = false, linked = false;
  for (ExtendedDataRecord& rec : out.rest.records) {
    if (rec.application_name != "ACAD") continue;
    std::vector<ExtendedDataValue> kept;
    const std::vector<ExtendedDataValue>& v = rec.values;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i].kind == K::String && v[i].text == "ACAD_MTEXT_COLUMN_INFO_BEGIN") {
        info = true;
        for (++i; i < v.size() && !(v[i].kind == K::String && v[i].text == "ACAD_MTEXT_COLUMN_INFO_END"); ++i) {
          if (v[i].kind != K::Integer16 || i + 1 >= v.size()) continue;
          const ExtendedDataValue& x = v[i + 1];
          MTextColumnData& c = out.data;
          switch (v[i].integer) {
            case 75: c.column_type = static_cast<std::uint16_t>(x.integer); ++i; break;
            case 76: c.column_count = x.integer; ++i; break;
            case 78: c.flow_reversed = x.integer != 0; ++i; break;
            case 79: c.auto_height = x.integer != 0; ++i; break;
            case 48: c.width = x.real; ++i; break;
            case 49: c.gutter = x.real; ++i; break;
            case 50:
              ++i;
              for (std::int32_t n = x.integer; n > 0 && i + 1 < v.size() && v[i + 1].kind == K::Real; --n) {
                c.heights.push_back(v[++i].real);
              }
              break;
            default: break;
          }
        }
        continue;
      }
      if (v[i].kind == K::String && v[i].text == "ACAD_MTEXT_COLUMNS_BEGIN") {
        linked = true;
        for (++i; i < v.size() && !(v[i].kind == K::String && v[i].text == "ACAD_MTEXT_COLUMNS_END"); ++i) {
          if (v[i].kind == K::Handle) out.columns.push_back(v[i].handle);
        }
        continue;
      }
      kept.push_back(v[i]);
    }
    rec.values = std::move(kept);
  }
  if (!info || !linked || out.data.column_type == 0) return std::nullopt;
  auto& records = out.rest.records;
  records.erase(std::remove_if(records.begin(), records.end(),
                               [](const ExtendedDataRecord& r) { return r.application_name == "ACAD" && r.values.empty(); }),
                records.end());
  return out;
}

// From R2018 the columns of an MTEXT are one record: the text of the linked column
// entities an older drawing has is joined to the first column's, which takes the
// column settings; the linked ones are not written. A column that is no MTEXT of the
// drawing leaves its MTEXT as it is.
std::unordered_set<Handle> join_linked_columns(const CadDocument& doc, CadDocument*& made, CadDocument& copy) {
  std::unordered_set<Handle> joined;
  std::vector<std::pair<Handle, MText>> firsts;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const MText* m = doc.entity_at(i).get_if<MText>();
    if (m == nullptr || m->column_data.column_type != 0 || m->common.handle == kNoHandle) continue;
    std::optional<LinkedColumns> linked = linked_columns_of(*m);
    if (!linked) continue;
    MText first = *m;
    bool complete = true;
    for (Handle h : linked->columns) {
      const Entity* e = h != m->common.handle ? doc.entity(h) : nullptr;
      const MText* column = e != nullptr ? e->get_if<MText>() : nullptr;
      if (column == nullptr || joined.count(h) != 0) {
        complete = false;
        break;
      }
      first.value += column->value;
    }
    if (!complete) continue;
    first.column_data = std::move(linked->data);
    first.common.edit_extras().extended_data = std::move(linked->rest);
    for (Handle h : linked->columns) joined.insert(h);
    firsts.emplace_back(m->common.handle, std::move(first));
  }
  if (firsts.empty()) return joined;
  if (made == nullptr) {
    copy = doc;
    made = &copy;
  }
  for (auto& [h, first] : firsts) {
    if (Entity* e = made->entity_mut(h)) *e = Entity(std::move(first));
  }
  return joined;
}

namespace dxf_out {

// The handles the section writers may give to records the model keeps without one:
// the vertices, attributes, faces and end markers of the compound entities, the
// entries of the sort tables and the layers without a handle. A 2D polyline written
// as a lightweight polyline needs none.
std::uint64_t handle_reservation(const CadDocument& doc, DwgVersion version) {
  std::uint64_t r = 0;
  auto unnumbered = [](const auto& items) {
    return static_cast<std::uint64_t>(std::count_if(items.begin(), items.end(), [](const auto& i) {
      return i.common.handle == kNoHandle;
    }));
  };
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    if (const Polyline* p = e.get_if<Polyline>()) {
      r += p->vertices.size() + 1;
    } else if (const Polyline2D* p2 = e.get_if<Polyline2D>()) {
      if (!written_as_lightweight(*p2, version)) r += p2->vertices.size() + 1;
    } else if (const Polyline3D* p3 = e.get_if<Polyline3D>()) {
      r += static_cast<std::uint64_t>(std::count_if(p3->vertices.begin(), p3->vertices.end(),
                                                    [](const Vertex3DPolyline& v) { return v.handle == kNoHandle; })) +
           1;
    } else if (const Insert* ins = e.get_if<Insert>()) {
      if (!ins->attributes.empty()) r += unnumbered(ins->attributes) + 1;
    } else if (const PolyfaceMesh* pf = e.get_if<PolyfaceMesh>()) {
      r += unnumbered(pf->vertices) + unnumbered(pf->faces) + (pf->seqend_handle ? 0 : 1);
    } else if (const PolygonMesh* pm = e.get_if<PolygonMesh>()) {
      r += unnumbered(pm->vertices) + 1;
    }
  }
  for (const auto& [h, o] : doc.objects())
    if (const SortEntitiesTable* t = o.get_if<SortEntitiesTable>()) r += t->entries.size();
  for (const auto& layer : doc.layers)
    if (layer.record.handle == kNoHandle) ++r;
  return r;
}

std::variant<std::string, CadError> write_dxf_prepared(const CadDocument& doc, DxfWriteOptions options) {
  const DwgVersion version = dxf_output_version(doc.version);
  // Up to AC1018 text is in the drawing's code page, with a \U+ escape for a character
  // the page cannot hold; later versions, and a page that names no byte code (UTF-8,
  // ASCII), take UTF-8.
  std::optional<code_page::CodePage> page;
  if (!at_least(version, DwgVersion::AC1021)) page = code_page::code_page_from_name(doc.header.dwgcodepage);
  // Handles are given from above the drawing's own seed and every handle in use;
  // $HANDSEED stands above the handles the sections may give (one more when the
  // loft application is added), and above every handle they gave.
  const Handle first_free = std::max(doc.header.handseed, handle_next(max_handle(doc)));
  const std::uint64_t reserved = handle_reservation(doc, version);
  Handle seed = first_free <= ~Handle{0} - reserved - 1 ? first_free + reserved + 1 : ~Handle{0};
  Writer w{doc, version, PairWriter(options.binary, page, false), first_free, kNoHandle, kNoHandle, {}, {}, {}, {}, {}};
  if (const BlockRecord* m = doc.block_records.get("*Model_Space")) w.model = m->handle;
  if (const BlockRecord* p = doc.block_records.get("*Paper_Space")) w.paper = p->handle;
  for (const auto& [h, o] : doc.objects()) w.object_handles.insert(h);

  // The objects, the named-object dictionary first; one is made when the document
  // has none (a drawing read from R12), with the group and layout dictionaries.
  std::vector<Handle> order;
  for (const auto& [h, o] : doc.objects()) order.push_back(h);
  std::sort(order.begin(), order.end());
  CadDocument* made = nullptr;
  CadDocument copy;
  Handle root = doc.header.named_objects_dictionary_handle;
  const CadObject* root_object = doc.object(root);
  if (root_object == nullptr || root_object->get_if<Dictionary>() == nullptr) {
    // Without a named-object dictionary in the header, the ownerless dictionary with
    // the most entries is the root (the larger handle among equals).
    std::size_t most = 0;
    for (const auto& [h, o] : doc.objects()) {
      const Dictionary* dict = o.get_if<Dictionary>();
      if (dict == nullptr || dict->owner_handle != kNoHandle || h == kNoHandle) continue;
      if (root_object == nullptr || root_object->get_if<Dictionary>() == nullptr || dict->entries.size() > most ||
          (dict->entries.size() == most && h > root)) {
        root = h;
        root_object = &o;
        most = dict->entries.size();
      }
    }
  }
  if (root_object == nullptr || root_object->get_if<Dictionary>() == nullptr) {
    copy = doc;
    made = &copy;
    root = root == kNoHandle || root_object != nullptr ? w.fresh() : root;
    Dictionary r;
    r.handle = root;
    Dictionary groups;
    groups.handle = w.fresh();
    groups.owner_handle = root;
    r.entries.emplace_back("ACAD_GROUP", groups.handle);
    r.hard_owned_names.push_back("ACAD_GROUP");
    const CadObject* layouts = doc.object(doc.header.layout_dictionary_handle);
    if (layouts != nullptr && layouts->get_if<Dictionary>() != nullptr) {
      r.entries.emplace_back("ACAD_LAYOUT", doc.header.layout_dictionary_handle);
      r.hard_owned_names.push_back("ACAD_LAYOUT");
      if (CadObject* l = copy.object_mut(doc.header.layout_dictionary_handle)) l->get_if<Dictionary>()->owner_handle = root;
    }
    const Handle gh = groups.handle;
    copy.set_object(gh, std::move(groups));
    copy.set_object(root, std::move(r));
    order.push_back(gh);
    std::sort(order.begin(), order.end());
  }
  const TrimmedDictionaries trimmed =
      options.leave_out_unwritten || has_purge_preventer(doc) ? trim_dictionaries(made != nullptr ? *made : doc, root) : TrimmedDictionaries{};
  if (!trimmed.entries.empty() && made == nullptr) {
    copy = doc;
    made = &copy;
  }
  for (const auto& [h, entries] : trimmed.entries) {
    CadObject* o = made->object_mut(h);
    if (Dictionary* d = o->get_if<Dictionary>()) d->entries = entries;
    if (DictionaryWithDefault* d = o->get_if<DictionaryWithDefault>()) d->entries = entries;
  }
  const std::unordered_set<Handle>& dropped = trimmed.dropped;
  order.erase(std::remove_if(order.begin(), order.end(), [&](Handle h) { return h == root || dropped.count(h) != 0; }),
              order.end());
  order.insert(order.begin(), root);
  std::unordered_set<Handle> joined;
  if (at_least(version, DwgVersion::AC1032)) joined = join_linked_columns(doc, made, copy);
  // Lofted surfaces name their curves in an application's record: the table gets that
  // application when the drawing lacks it, under the first free handle.
  bool lofts = false;
  for (std::size_t i = 0; i < doc.entity_count() && !lofts; ++i) {
    const auto* s = doc.entity_at(i).get_if<Boxed<Surface>>();
    lofts = s != nullptr && names_loft_curves(**s);
  }
  if (lofts && (made != nullptr ? *made : doc).app_ids.get(kLoftReferencesApplication) == nullptr) {
    if (made == nullptr) {
      copy = doc;
      made = &copy;
    }
    AppIdRecord loft;
    loft.name = kLoftReferencesApplication;
    loft.handle = w.fresh();
    made->app_ids.insert(loft);
    seed = handle_next(seed);
  }
  const CadDocument& source = made != nullptr ? *made : doc;
  Writer body{source, version, PairWriter(options.binary, page, false), w.next, kNoHandle, kNoHandle, {}, {}, {}, {}, {}};
  body.model = w.model;
  body.paper = w.paper;
  body.fresh_from = body.next;
  body.object_handles = std::move(w.object_handles);
  for (std::size_t i = 0; i < source.entity_count(); ++i)
    if (!entity_written(source.entity_at(i))) body.unwritten_entities.insert(source.entity_at(i).handle());
  body.skipped = options.skipped;
  body.joined_columns = std::move(joined);
  body.joined = options.joined_columns;
  for (Handle h : order) body.object_handles.insert(h);
  body.root_dictionary = root;
  // The handles the file holds: the reactor and extension-dictionary groups name no other.
  for_each_handle(source, [&](Handle h) {
    if (h != kNoHandle) body.known_handles.insert(h);
  });
  for (const auto& [h, o] : source.objects())
    if (!has_dxf_form(o) || dropped.count(h) != 0) body.known_handles.erase(h);
  for (Handle h : body.unwritten_entities) body.known_handles.erase(h);
  for (Handle h : order) {
    const CadObject* o = source.object(h);
    const DictionaryWithDefault* names = o != nullptr ? o->get_if<DictionaryWithDefault>() : nullptr;
    if (names == nullptr || names->default_handle == kNoHandle || dropped.count(names->default_handle) != 0) continue;
    const CadObject* style = source.object(names->default_handle);
    if (style == nullptr || !has_dxf_form(*style)) continue;
    if (std::any_of(names->entries.begin(), names->entries.end(), [](const auto& e) { return e.first == "Normal"; })) {
      body.default_plot_style = names->default_handle;
      break;
    }
  }

  // A layout that names no block record takes the model space ("Model") or the first
  // paper-space record that no layout claims.
  {
    std::unordered_set<Handle> records, claimed;
    for (const auto& entry : source.block_records) records.insert(entry.record.handle);
    auto name_of = [](const CadObject& o) -> std::string {
      if (const Layout* l = o.get_if<Layout>()) return l->name;
      bool in_layout = false;
      if (const UnknownObject* u = o.get_if<UnknownObject>(); u != nullptr && u->raw_dxf_codes) {
        for (const auto& [code, text] : *u->raw_dxf_codes) {
          if (code == 100) in_layout = text == "AcDbLayout";
          if (in_layout && code == 1) return text;
        }
      }
      return {};
    };
    for (Handle h : order) {
      const CadObject* o = source.object(h);
      const auto record = o != nullptr ? layout_block_record(*o) : std::nullopt;
      if (record && records.count(*record) != 0) claimed.insert(*record);
    }
    for (Handle h : order) {
      const CadObject* o = source.object(h);
      const auto record = o != nullptr ? layout_block_record(*o) : std::nullopt;
      if (!record || records.count(*record) != 0) continue;
      for (const auto& entry : source.block_records) {
        const BlockRecord& r = entry.record;
        const bool model_layout = eq_ignore_ascii_case(name_of(*o), "Model");
        const bool fits = model_layout ? r.handle == body.model
                                       : r.name.rfind("*Paper_Space", 0) == 0 || r.name.rfind("*PAPER_SPACE", 0) == 0;
        if (fits && claimed.count(r.handle) == 0) {
          body.layout_records[h] = r.handle;
          claimed.insert(r.handle);
          break;
        }
      }
    }
  }
  {
    std::unordered_set<Handle> listed, records;
    for (const auto& entry : source.block_records) {
      records.insert(entry.record.handle);
      listed.insert(entry.record.entity_handles.begin(), entry.record.entity_handles.end());
    }
    for (std::size_t i = 0; i < source.entity_count(); ++i) {
      const Entity& e = source.entity_at(i);
      const EntityKind k = e.kind();
      if (k == EntityKind::Block || k == EntityKind::BlockEnd || k == EntityKind::Seqend ||
          k == EntityKind::AttributeEntity || (e.handle() != kNoHandle && listed.count(e.handle()) != 0))
        continue;
      Handle owner = e.common().owner_handle;
      // A viewport has no place in the model space: one without a known owner goes
      // to the paper space with the entities marked for it.
      const bool paper_side = e.common().entity_mode == std::optional<std::uint8_t>(1) || k == EntityKind::Viewport;
      if (records.count(owner) == 0) owner = paper_side && body.paper != kNoHandle ? body.paper : body.model;
      body.unlisted[owner].push_back(&e);
    }
  }
  std::unordered_map<Handle, std::pair<Handle, Handle>> block_handles;
  for (const auto& entry : source.block_records) {
    const BlockRecord& r = entry.record;
    block_handles[r.handle] = {r.block_entity_handle != kNoHandle ? r.block_entity_handle : body.fresh(),
                               r.block_end_handle != kNoHandle ? r.block_end_handle : body.fresh()};
  }
  std::unordered_map<std::string, Handle> table_handles;
  // About the size of a line's or a short polyline's record.
  reserve_output_room(body.out.data(), source.entity_count() + source.objects().size(), 384);
  write_classes_section(body);
  write_tables_section(body, table_handles);
  write_blocks_section(body, block_handles);
  write_entities_section(body);
  write_objects_section(body, order);
  if (body.failure) return *body.failure;
  write_acds_section(body);
  body.out.text(0, "EOF");

  PairWriter head(options.binary, page, false);
  write_header_section(body, head, std::max(seed, body.next));
  // The header goes in front of the body in the body's own storage: a copy of a
  // large drawing's text would hold it twice.
  std::string bytes = std::move(body.out.data());
  const std::size_t skip = options.binary ? kBinaryDxfSentinel.size() : 0;
  bytes.replace(0, skip, head.data());
  return bytes;
}

}  // namespace dxf_out

std::variant<std::string, CadError> write_dxf_bytes(const CadDocument& doc, DxfWriteOptions options) {
  // The named cell styles of a table style go to the cell style map of its extension
  // dictionary, on a copy; the caller's document is never changed.
  if (dxf_out::at_least(dxf_output_version(doc.version), DwgVersion::AC1015) && io::dwg::needs_cell_style_maps(doc)) {
    CadDocument mapped = doc;
    io::dwg::add_cell_style_maps(mapped);
    return dxf_out::write_dxf_prepared(mapped, options);
  }
  return dxf_out::write_dxf_prepared(doc, options);
}

}  // namespace dwgforge::io::dxf
