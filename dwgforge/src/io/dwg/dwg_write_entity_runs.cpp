// Entities of a block: the runs of simple entities written in chunks on the worker
// threads and merged in order, which entities are encoded, and the named colours'
// colour-book records.
#include <tuple>

#include "document/book_colors.h"
#include "io/dwg/objects_writer.h"

namespace dwgforge::io::dwg::dwg_out {

// Kinds written with companion records (vertices, attributes, an end marker), the
// block delimiters, and the modeler kinds, whose bodies a chunk does not carry: never
// part of a run.
bool compound_entity_kind(EntityKind k) {
  switch (k) {
    case EntityKind::Polyline: case EntityKind::Polyline2D: case EntityKind::Polyline3D:
    case EntityKind::PolyfaceMesh: case EntityKind::PolygonMesh: case EntityKind::Insert: case EntityKind::Block:
    case EntityKind::BlockEnd: case EntityKind::Solid3D: case EntityKind::Region: case EntityKind::Body:
    case EntityKind::Surface: return true;
    default: return false;
  }
}

constexpr std::size_t kChunkedRun = 1024;     // runs this long or longer are written in chunks
constexpr std::size_t kSmallestChunk = 512;
constexpr std::size_t kLargestChunk = 8192;

void ObjectsWriter::write_entities_one_by_one(const std::vector<std::pair<const Entity*, Handle>>& written,
                                              std::size_t from, std::size_t to, const Links& base) {
  for (std::size_t i = from; i < to; ++i) {
    Links l = base;
    l.prev = i > 0 ? written[i - 1].second : 0;
    l.next = i + 1 < written.size() ? written[i + 1].second : 0;
    if (write_entity(*written[i].first, written[i].second, l)) ++summary_.entities;
  }
}

// Runs on a worker thread: every record goes to the chunk's own result, and nothing
// of the writer changes. The records of a run from AC1018 on carry no links to
// their neighbours, so they do not depend on the chunk's bounds.
EntityChunkResult ObjectsWriter::write_entity_chunk(const std::vector<std::pair<const Entity*, Handle>>& written,
                                                    std::size_t from, std::size_t to, const Links& base) {
  EntityChunkResult chunk;
  chunk.bytes.reserve(64 * (to - from));
  chunk.handle_entries.reserve(to - from);
  chunk.written.reserve(to - from);
  struct Redirect {
    explicit Redirect(EntityChunkResult* c) { tl_chunk = c; }
    ~Redirect() { tl_chunk = nullptr; }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;
  };
  {
    const Redirect redirect(&chunk);  // also undone when a writer throws
    for (std::size_t i = from; i < to && !chunk.needs_calling_thread; ++i) {
      if (write_entity(*written[i].first, written[i].second, base)) ++chunk.entities;
    }
  }
  return chunk;
}

void ObjectsWriter::merge_entity_chunk(EntityChunkResult& chunk) {
  const std::size_t base = objects_.size();
  objects_.insert(objects_.end(), chunk.bytes.begin(), chunk.bytes.end());
  for (const auto& [handle, offset] : chunk.handle_entries) {
    map_.emplace_back(handle, static_cast<std::uint32_t>(base + offset));
  }
  written_.insert(chunk.written.begin(), chunk.written.end());
  for (const auto& [index, count] : chunk.class_counts) {
    classes_[index].item_class_id = kEntityClassId;
    classes_[index].instance_count += count;
  }
  summary_.entities += chunk.entities;
}

void ObjectsWriter::write_block_entities(const std::vector<std::pair<const Entity*, Handle>>& written,
                                         const Links& base) {
  const std::size_t n = written.size();
  if (v_ < DwgVersion::AC1018 || n < kChunkedRun || !g_entity_runs_chunked.load()) {
    write_entities_one_by_one(written, 0, n, base);
    return;
  }
  const unsigned threads = lumetra::base::ResolveThreadCount(g_entity_run_threads.load());
  for (std::size_t i = 0; i < n;) {
    if (compound_entity_kind(written[i].first->kind())) {
      write_entities_one_by_one(written, i, i + 1, base);
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && !compound_entity_kind(written[j].first->kind())) ++j;
    const std::size_t run = j - i;
    bool chunked = run >= kChunkedRun;
    if (chunked) {
      std::unordered_set<Handle> seen;
      seen.reserve(run);
      for (std::size_t k = i; k < j && chunked; ++k) {
        const Handle h = written[k].second;
        chunked = written_.count(h) == 0 && seen.insert(h).second;
      }
    }
    if (!chunked) {
      write_entities_one_by_one(written, i, j, base);
      i = j;
      continue;
    }
    // The chunks are written a wave at a time and merged before the next wave starts:
    // a run of a million entities would otherwise hold all its records twice, in the
    // chunks and in the section.
    const std::size_t size =
        std::clamp((run + 4 * threads - 1) / (4 * threads), kSmallestChunk, kLargestChunk);
    const std::size_t count = (run + size - 1) / size;
    const std::size_t wave = 4 * std::size_t{threads};
    for (std::size_t first = 0; first < count; first += wave) {
      const std::size_t in_wave = std::min(wave, count - first);
      std::vector<EntityChunkResult> chunks(in_wave);
      lumetra::base::ParallelFor(in_wave, threads, [&](std::size_t k) {
        const std::size_t c = first + k;
        chunks[k] = write_entity_chunk(written, i + c * size, std::min(j, i + (c + 1) * size), base);
      });
      for (std::size_t k = 0; k < in_wave; ++k) {
        const std::size_t c = first + k;
        if (chunks[k].needs_calling_thread) {
          // A class first met here: numbered now, in the order a serial write meets it.
          write_entities_one_by_one(written, i + c * size, std::min(j, i + (c + 1) * size), base);
        } else {
          merge_entity_chunk(chunks[k]);
        }
        chunks[k] = EntityChunkResult{};
      }
    }
    i = j;
  }
}

bool ObjectsWriter::encoded(const Entity& e) const {
  switch (e.kind()) {
    case EntityKind::Point: case EntityKind::Line: case EntityKind::Circle: case EntityKind::Arc:
    case EntityKind::Ellipse: case EntityKind::Polyline: case EntityKind::Polyline2D: case EntityKind::Polyline3D:
    case EntityKind::LwPolyline: case EntityKind::Text: case EntityKind::MText: case EntityKind::Solid:
    case EntityKind::Face3D: case EntityKind::Ray: case EntityKind::XLine: case EntityKind::Spline:
    case EntityKind::AttributeDefinition: return true;
    case EntityKind::Dimension: return true;
    case EntityKind::Insert: return blocks_.count(ascii_upper(e.get_if<Insert>()->block_name)) != 0;
    case EntityKind::Hatch: return true;
    case EntityKind::Viewport: case EntityKind::Tolerance: case EntityKind::Shape: case EntityKind::MLine:
    case EntityKind::Leader: case EntityKind::RasterImage: case EntityKind::Wipeout: case EntityKind::Light:
    case EntityKind::Mesh: case EntityKind::Helix: case EntityKind::MultiLeader:
    case EntityKind::PolyfaceMesh: case EntityKind::PolygonMesh: case EntityKind::Underlay: return true;
    case EntityKind::SectionSymbol: case EntityKind::ViewBorder: return true;
    case EntityKind::Unknown: case EntityKind::Ole2Frame: return ole_frame_written(e) || stored_entity_written(e);
    case EntityKind::Extended: return proxy_entity_written(e) || extended_entity_written(e);
    case EntityKind::Solid3D: case EntityKind::Region: case EntityKind::Body: case EntityKind::Surface: return true;
    case EntityKind::Table: return true;
    default: return false;
  }
}

void ObjectsWriter::settle_named_colors() {
  if (v_ < DwgVersion::AC1018) return;
  // The name an entity gives the record's colour: "BOOK$NAME", "BOOK$" or "NAME".
  auto full_name = [](const DbColor& c) { return join_with_dollar(c.book_name, c.color_name).value_or(""); };
  for (Handle h : doc_objects_) {
    const CadObject* o = doc_.object(h);
    if (o == nullptr) continue;
    std::optional<DbColor> c;
    if (const auto* typed = o->get_if<DbColor>()) c = *typed;
    if (const auto* u = o->get_if<UnknownObject>(); u != nullptr && ascii_upper(u->dxf_name) == "DBCOLOR") {
      c = db_color_of(*u);
    }
    if (!c) continue;
    const std::pair<std::string, std::uint32_t> key{full_name(*c), c->color.packed()};
    book_color_keys_[h] = key;
    book_colors_.emplace(key, h);
  }
  // An entity (or attribute) whose colour name has no matching record gets one, unless
  // a record of the same name and colour is written already.
  std::vector<BookColorFix> fixes;
  auto visit = [&](Handle owner, std::optional<std::size_t> attribute, const EntityCommon& c) {
    if (!c.extras().color_name || c.extras().color_name->empty()) return;
    fixes.clear();
    collect_book_color_fix(doc_, fixes, owner, attribute, c);
    if (fixes.empty() && will_be_written(*c.extras().color_book_handle)) return;
    if (book_color(c) != kNoHandle) return;
    DbColor made;
    made.handle = fresh();
    made.owner_handle = nod_;
    std::tie(made.book_name, made.color_name) = split_at_dollar(*c.extras().color_name);
    made.color = c.color;
    book_colors_.emplace(std::make_pair(*c.extras().color_name, c.color.packed()), made.handle);
    made_colors_.push_back(std::move(made));  // written with the other objects
  };
  for (std::size_t i = 0; i < doc_.entity_count(); ++i) {
    const Entity& e = doc_.entity_at(i);
    if (e.kind() == EntityKind::Block || e.kind() == EntityKind::BlockEnd) continue;
    visit(e.common().handle, std::nullopt, e.common());
    if (const auto* ins = e.get_if<Insert>()) {
      for (std::size_t a = 0; a < ins->attributes.size(); ++a) visit(e.common().handle, a, ins->attributes[a].common);
    }
  }
}

// The colour-book record of an entity's colour: the one it refers to when that is
// written and, for a named colour, names the same colour; else the record made or
// found for its name and colour.
Handle ObjectsWriter::book_color(const EntityCommon& c) const {
  if (v_ < DwgVersion::AC1018) return kNoHandle;
  const bool named = c.extras().color_name && !c.extras().color_name->empty();
  if (c.extras().color_book_handle && will_be_written(*c.extras().color_book_handle)) {
    if (!named) return *c.extras().color_book_handle;
    auto it = book_color_keys_.find(*c.extras().color_book_handle);
    if (it != book_color_keys_.end() && ascii_upper(it->second.first) == ascii_upper(*c.extras().color_name) &&
        it->second.second == c.color.packed()) {
      return *c.extras().color_book_handle;
    }
  }
  if (!named) return kNoHandle;
  auto it = book_colors_.find({*c.extras().color_name, c.color.packed()});
  return it != book_colors_.end() ? it->second : kNoHandle;
}

}  // namespace dwgforge::io::dwg::dwg_out
