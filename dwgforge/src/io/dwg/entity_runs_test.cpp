// A block's long runs of simple entities written in chunks on several threads give
// the file a one-by-one write gives, whatever the thread count, also where a chunk
// meets a class first, where a compound entity breaks the run and where a run takes
// more than one wave of chunks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/record_test_support.h"
#include "io/dwg/stored_records.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// `count` entities in the model space: lines, circles and texts, a polyline (written
// with its vertices) at `polyline_at`, and the drawing's only light (a class of its
// own) at `light_at`.
CadDocument drawing_of_runs(int count = 3000, int polyline_at = 1500, int light_at = 2500) {
  CadDocument doc;
  BlockRecord model;
  model.name = "*Model_Space";
  Handle h = 0x100;
  for (int i = 0; i < count; ++i, ++h) {
    const double x = i * 0.5;
    if (i == polyline_at) {
      Polyline2D p;
      p.common.handle = h;
      p.vertices.resize(2);
      p.vertices[1].location = {x, 1, 0};
      doc.add_entity(Entity(p));
    } else if (i == light_at) {
      Light l;
      l.common.handle = h;
      l.name = "lamp";
      l.position = {x, 2, 3};
      doc.add_entity(Entity(l));
    } else if (i % 3 == 0) {
      Line ln;
      ln.common.handle = h;
      ln.start = {x, 0, 0};
      ln.end = {x, 1, 0};
      doc.add_entity(Entity(ln));
    } else if (i % 3 == 1) {
      Circle c;
      c.common.handle = h;
      c.center = {x, 5, 0};
      c.radius = 0.25;
      doc.add_entity(Entity(c));
    } else {
      Text t;
      t.common.handle = h;
      t.insertion_point = {x, 9, 0};
      t.value = "T" + std::to_string(i);
      doc.add_entity(Entity(t));
    }
    model.entity_handles.push_back(h);
  }
  doc.block_records.insert(model);
  return doc;
}

Bytes written(CadDocument& doc, DwgVersion v, bool chunked, unsigned threads) {
  set_dwg_entity_runs(chunked, threads);
  doc.version = v;
  auto out = write_dwg_document(doc);
  set_dwg_entity_runs(true, 0);
  if (out.index() != 0) {
    ADD_FAILURE() << dwg_version_code(v) << ": " << format_error(std::get<CadError>(out));
    return {};
  }
  return std::get<Bytes>(out);
}

TEST(DwgEntityRuns, ChunkedWriteEqualsTheOneByOneWrite) {
  CadDocument doc = drawing_of_runs();
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1032}) {
    const Bytes serial = written(doc, v, false, 1);
    ASSERT_FALSE(serial.empty());
    EXPECT_EQ(written(doc, v, true, 1), serial) << dwg_version_code(v) << " on one thread";
    EXPECT_EQ(written(doc, v, true, 8), serial) << dwg_version_code(v) << " on eight threads";
    DwgReader reader;
    reader.data = serial;
    auto back = read_dwg_document(reader);
    ASSERT_EQ(back.index(), 0u) << dwg_version_code(v);
    const auto& [again, summary] = std::get<0>(back);
    EXPECT_EQ(summary.records_failed, 0u) << dwg_version_code(v);
    ASSERT_NE(again.entity(0x100 + 2500), nullptr);
    EXPECT_NE(again.entity(0x100 + 2500)->get_if<Light>(), nullptr);
    const Entity* last = again.entity(0x100 + 2998);
    ASSERT_NE(last, nullptr);
    ASSERT_NE(last->get_if<Circle>(), nullptr);
    EXPECT_EQ(last->get_if<Circle>()->center.x, 1499.0);
  }
}

// A run longer than the chunks one wave of workers writes: on one thread the second
// half of 80000 entities goes in five chunks, the last (with the light, whose class the
// writer meets there first) in a wave of its own.
TEST(DwgEntityRuns, RunsWrittenInWavesEqualTheOneByOneWrite) {
  CadDocument doc = drawing_of_runs(80000, 40000, 78000);
  const Bytes serial = written(doc, DwgVersion::AC1018, false, 1);
  ASSERT_FALSE(serial.empty());
  EXPECT_EQ(written(doc, DwgVersion::AC1018, true, 1), serial);
  EXPECT_EQ(written(doc, DwgVersion::AC1018, true, 3), serial);
}

// A line read from AC1018 with its record kept goes back to AC1018 as that record;
// to another version, or under a handle of its own no more, it is encoded.
TEST(DwgEntityRuns, StoredRecordsCopiedForTheirOwnVersionOnly) {
  auto drawing = [](const Vector3& end) {
    CadDocument doc = testing::one_line();
    doc.entity_mut(0x40)->get_if<Line>()->end = end;
    return doc;
  };
  auto read = [](const Bytes& bytes) {
    DwgReader reader;
    reader.data = bytes;
    return read_dwg_document(reader);
  };
  // The record of a line ending at (7, 8), as a read keeps it.
  CadDocument other = drawing({7, 8, 0});
  const Bytes other_file = written(other, DwgVersion::AC1018, true, 0);
  setenv("DWGFORGE_RAW_ALL", "1", 1);
  auto kept = read(other_file);
  unsetenv("DWGFORGE_RAW_ALL");
  ASSERT_EQ(kept.index(), 0u);
  const auto& raw = std::get<0>(kept).first.raw_records;
  ASSERT_EQ(raw.count(0x40), 1u);
  ASSERT_TRUE(raw.at(0x40).second);

  CadDocument doc = drawing({3, 4, 0});
  CadDocument copy = doc;
  copy.entity_mut(0x40)->common().set_raw_record(raw.at(0x40).second);
  const struct {
    DwgVersion v;
    double end_y;
  } cases[] = {{DwgVersion::AC1018, 8.0}, {DwgVersion::AC1021, 4.0}, {DwgVersion::AC1015, 4.0}};
  for (const auto& c : cases) {
    auto back = read(written(copy, c.v, true, 0));
    ASSERT_EQ(back.index(), 0u) << dwg_version_code(c.v);
    const Entity* e = std::get<0>(back).first.entity(0x40);
    ASSERT_NE(e, nullptr) << dwg_version_code(c.v);
    ASSERT_NE(e->get_if<Line>(), nullptr);
    EXPECT_EQ(e->get_if<Line>()->end.y, c.end_y) << dwg_version_code(c.v);
  }
}

// A drawing AutoCAD saved as AC1018 (shared/data/dwg/SOURCES.md), read and written
// to AC1018 unchanged: its lines, circles, arcs and texts go back as the records that
// were read, byte for byte. Written to AC1024, the records are encoded for that version.
// A line changed after the read is encoded from the model; so is one whose stored
// record places it in another block than the one that now lists it.
TEST(DwgEntityRuns, RecordsOfADrawingReadFromItsOwnVersionGoBackAsRead) {
  LUMETRA_REQUIRE_SHARED(path, "data/dwg/libredwg/example_2004.dwg");
  std::optional<CadDocument> doc = testing::read_dwg_file(path);
  ASSERT_TRUE(doc.has_value());
  ASSERT_EQ(doc->version, DwgVersion::AC1018);
  auto read = [](const Bytes& bytes) -> std::optional<CadDocument> {
    DwgReader reader;
    reader.data = bytes;
    auto back = read_dwg_document(reader);
    if (back.index() != 0) return std::nullopt;
    return std::move(std::get<0>(back).first);
  };
  std::vector<Handle> simple;
  for (std::size_t i = 0; i < doc->entity_count(); ++i) {
    const Entity& e = doc->entity_at(i);
    const EntityKind k = e.kind();
    if (k != EntityKind::Line && k != EntityKind::Circle && k != EntityKind::Arc && k != EntityKind::Text) continue;
    ASSERT_NE(e.common().raw_record(), nullptr) << handle_hex(e.common().handle);
    simple.push_back(e.common().handle);
  }
  ASSERT_GE(simple.size(), 3u);

  std::optional<CadDocument> same = read(written(*doc, DwgVersion::AC1018, true, 0));
  ASSERT_TRUE(same.has_value());
  for (Handle h : simple) {
    const Entity* back = same->entity(h);
    ASSERT_NE(back, nullptr) << handle_hex(h);
    ASSERT_NE(back->common().raw_record(), nullptr) << handle_hex(h);
    EXPECT_EQ(back->common().raw_record()->data, doc->entity(h)->common().raw_record()->data) << handle_hex(h);
  }
  CadDocument later = *doc;
  std::optional<CadDocument> other = read(written(later, DwgVersion::AC1024, true, 0));
  ASSERT_TRUE(other.has_value());
  for (Handle h : simple) {
    const Entity* back = other->entity(h);
    ASSERT_NE(back, nullptr) << handle_hex(h);
    EXPECT_EQ(back->kind(), doc->entity(h)->kind()) << handle_hex(h);
    EXPECT_EQ(back->common().raw_record()->version, DwgVersion::AC1024) << handle_hex(h);
  }

  // A stored record cut short reads as no head, with the reason, or (cut in its handle
  // stream) as the same entity in the same place; never past its bytes.
  const RawRecord& line_record = *doc->entity(simple.front())->common().raw_record();
  std::string whole_failure;
  const std::optional<StoredEntityHead> whole = read_stored_entity_head(line_record, whole_failure);
  ASSERT_TRUE(whole.has_value()) << whole_failure;
  EXPECT_EQ(whole->handle, simple.front());
  for (std::size_t n = 0; n < line_record.data.size(); ++n) {
    RawRecord cut = line_record;
    cut.data.resize(n);
    std::string why;
    const std::optional<StoredEntityHead> head = read_stored_entity_head(cut, why);
    if (n < 8) EXPECT_FALSE(head.has_value()) << n << " bytes";
    if (!head) {
      EXPECT_FALSE(why.empty()) << n << " bytes";
    } else {
      EXPECT_EQ(head->handle, whole->handle) << n << " bytes";
      EXPECT_EQ(head->mode, whole->mode) << n << " bytes";
    }
  }

  // A changed line, and a line listed by a block of its own while its record names the
  // model space.
  Handle changed = kNoHandle, moved = kNoHandle;
  for (Handle h : simple) {
    if (doc->entity(h)->get_if<Line>() == nullptr || doc->entity(h)->common().entity_mode != std::optional<std::uint8_t>(2)) continue;
    (changed == kNoHandle ? changed : moved) = h;
    if (moved != kNoHandle) break;
  }
  ASSERT_NE(moved, kNoHandle);
  CadDocument edited = *doc;
  edited.entity_mut(changed)->get_if<Line>()->end = {123.5, 456.25, 0};
  BlockRecord* model = edited.block_records.get("*Model_Space");
  ASSERT_NE(model, nullptr);
  std::erase(model->entity_handles, moved);
  BlockRecord block;
  block.name = "MOVED_LINE";
  block.handle = edited.allocate_handle();
  block.entity_handles = {moved};
  edited.block_records.insert(block);
  for (std::size_t i = 0; i < edited.entity_count(); ++i) {
    if (edited.entity_at(i).common().handle == moved) edited.entity_mut_keeping_record_at(i)->common().owner_handle = block.handle;
  }
  std::optional<CadDocument> back = read(written(edited, DwgVersion::AC1018, true, 0));
  ASSERT_TRUE(back.has_value());
  ASSERT_NE(back->entity(changed), nullptr);
  EXPECT_EQ(back->entity(changed)->get_if<Line>()->end.x, 123.5);
  EXPECT_EQ(back->entity(changed)->get_if<Line>()->end.y, 456.25);
  ASSERT_NE(back->entity(moved), nullptr);
  const BlockRecord* own = back->block_records.get("MOVED_LINE");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(back->entity(moved)->common().owner_handle, own->handle);
  // The record itself names the block: mode 0 and the block as its owner.
  ASSERT_NE(back->entity(moved)->common().raw_record(), nullptr);
  std::string failure;
  const std::optional<StoredEntityHead> head = read_stored_entity_head(*back->entity(moved)->common().raw_record(), failure);
  ASSERT_TRUE(head.has_value()) << failure;
  EXPECT_EQ(head->mode, 0);
  EXPECT_EQ(head->owner, own->handle);
}

// An entity whose record is in the file already writes nothing more: a polyline that
// a second block lists too adds no second set of vertices and end marker, and a line
// no second record, beside a model space written one by one or in a chunked run.
TEST(DwgEntityRuns, EntityListedTwiceIsWrittenOnce) {
  auto drawing = [](int count, bool twice) {
    CadDocument doc = drawing_of_runs(count, 1);
    BlockRecord other;
    other.name = "B";
    other.handle = 0x90;
    if (twice) other.entity_handles = {0x101, 0x100};  // the polyline and a line
    doc.block_records.insert(other);
    return doc;
  };
  auto records = [](const Bytes& bytes) -> std::uint64_t {
    DwgReader reader;
    reader.data = bytes;
    auto back = read_dwg_document(reader);
    if (back.index() != 0) {
      ADD_FAILURE() << format_error(std::get<CadError>(back));
      return 0;
    }
    const auto& [doc, summary] = std::get<0>(back);
    EXPECT_EQ(summary.records_failed, 0u);
    const Polyline2D* p = doc.entity(0x101) != nullptr ? doc.entity(0x101)->get_if<Polyline2D>() : nullptr;
    EXPECT_TRUE(p != nullptr && p->vertices.size() == 2);
    return summary.records_total;
  };
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1032}) {
    for (int count : {10, 3000}) {
      SCOPED_TRACE(std::string(dwg_version_code(v)) + ", " + std::to_string(count) + " entities");
      CadDocument once = drawing(count, false);
      CadDocument twice = drawing(count, true);
      const Bytes a = written(once, v, true, 4);
      const Bytes b = written(twice, v, true, 4);
      ASSERT_FALSE(a.empty());
      ASSERT_FALSE(b.empty());
      EXPECT_EQ(records(b), records(a));
    }
  }
}

// A layout's print settings go back as the record they were read from, into a file
// of that version; the raw exclusions that name their class have them encoded from
// the model instead.
TEST(DwgEntityRuns, StoredPrintSettingsEncodedWhenTheRawExclusionsNameThem) {
  auto read = [](const Bytes& bytes) {
    DwgReader reader;
    reader.data = bytes;
    return read_dwg_document(reader);
  };
  auto flag_of = [](const CadDocument& doc) -> std::int16_t {
    const Entity* e = doc.entity(0x50);
    const auto* x = e != nullptr ? e->get_if<ExtendedEntity>() : nullptr;
    const auto* c = x != nullptr ? std::get_if<LayoutPrintConfigData>(&x->data) : nullptr;
    return c != nullptr ? c->flag : -1;
  };
  CadDocument doc = testing::one_line();
  ExtendedEntity settings;
  settings.common.handle = 0x50;
  settings.data = LayoutPrintConfigData{1, 5, std::nullopt, 0, std::nullopt};
  testing::add_to_model_space(doc, Entity(settings));
  const Bytes first = written(doc, DwgVersion::AC1018, true, 0);
  ASSERT_FALSE(first.empty());
  const struct {
    const char* exclude;
    std::int16_t flag;
  } cases[] = {{nullptr, 5}, {"LAYOUTPRINTCONFIG", 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exclude != nullptr ? c.exclude : "no exclusions");
    setenv("DWGFORGE_RAW_ALL", "1", 1);
    auto kept = read(first);
    ASSERT_EQ(kept.index(), 0u);
    CadDocument again = std::get<0>(kept).first;
    ASSERT_EQ(flag_of(again), 5);
    // The model's value changes; the bytes as read stay with it.
    Entity* e = again.entity_mut(0x50);
    std::get<LayoutPrintConfigData>(e->get_if<ExtendedEntity>()->data).flag = 9;
    if (c.exclude != nullptr) setenv("DWGFORGE_RAW_EXCLUDE", c.exclude, 1);
    const Bytes second = written(again, DwgVersion::AC1018, true, 0);
    unsetenv("DWGFORGE_RAW_EXCLUDE");
    unsetenv("DWGFORGE_RAW_ALL");
    auto back = read(second);
    ASSERT_EQ(back.index(), 0u);
    EXPECT_EQ(flag_of(std::get<0>(back).first), c.flag);
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
