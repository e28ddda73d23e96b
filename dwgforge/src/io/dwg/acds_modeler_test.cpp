// Finding SAB blobs in the bytes of a data-storage section, by hand-made segments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "acis/acis.h"
#include "document/cad_document.h"
#include "io/dwg/acds_modeler.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put64(Bytes& b, std::size_t at, std::uint64_t v) { std::memcpy(b.data() + at, &v, 8); }
void append(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

const std::string kEnd = "End-of-ACIS-data";
std::string blob(std::string_view body) { return "ACIS BinaryFile" + std::string(body) + kEnd; }

// A data segment filing `datas` under `handles`, the data area right after the table.
Bytes segment(const std::vector<std::uint32_t>& handles, const std::vector<std::string>& datas) {
  Bytes b(48 + 20 * handles.size(), 0);
  const std::uint8_t marker[] = {0xAC, 0xD5, 0x5F, 0x64, 0x61, 0x74, 0x61, 0x5F};
  std::memcpy(b.data(), marker, 8);
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    put32(b, 48 + 20 * i, 20);
    put32(b, 48 + 20 * i + 8, handles[i]);
    put32(b, 48 + 20 * i + 16, offset);
    offset += static_cast<std::uint32_t>(datas[i].size());
  }
  for (const std::string& d : datas) append(b, d);
  put64(b, 16, b.size());
  return b;
}

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(AcdsModeler, BlobsFiledByHandle) {
  Bytes section(7, 0x55);
  const Bytes seg = segment({0x20, 0x21}, {"xx" + blob("one"), "junk ACIS BinaryFile ASM BinaryFile" + std::string("two") + kEnd});
  section.insert(section.end(), seg.begin(), seg.end());
  const auto found = find_acds_sab_blobs(section, {0x20, 0x21});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].handle, 0x20u);
  EXPECT_EQ(text_of(found[0].bytes), blob("one"));
  // The ASM header is looked for first in an entry's data.
  EXPECT_EQ(text_of(found[1].bytes), "ASM BinaryFiletwo" + kEnd);

  // A segment of one entry is no segment; its handle's blob is then not found by
  // handle, and the section's blobs go to the wanted handles only when the numbers
  // agree.
  const Bytes single = segment({0x30}, {blob("three")});
  EXPECT_TRUE(find_acds_sab_blobs(single, {0x30}).empty());
  Bytes empty_entries = segment({0x40, 0x41}, {"", ""});
  append(empty_entries, blob("a") + blob("b"));
  const auto late = find_acds_sab_blobs(empty_entries, {0x40, 0x41});
  ASSERT_EQ(late.size(), 2u);
  EXPECT_EQ(text_of(late[1].bytes), blob("b"));
  append(empty_entries, blob("c"));
  EXPECT_TRUE(find_acds_sab_blobs(empty_entries, {0x40, 0x41}).empty());

  // Cut sections and hostile sizes find nothing and read nothing outside the bytes.
  for (std::size_t cut = 0; cut < seg.size(); cut += 7) {
    const Bytes part(seg.begin(), seg.begin() + static_cast<std::ptrdiff_t>(cut));
    (void)find_acds_sab_blobs(part, {0x20, 0x21});
  }
  Bytes hostile = seg;
  put64(hostile, 16, ~0ull);
  put32(hostile, 36, ~0u);
  put32(hostile, 48 + 16, ~0u);
  EXPECT_LE(find_acds_sab_blobs(hostile, {0x20, 0x21}).size(), 2u);
}

// An end marker may begin in an entry's data and end in the next entry's; a header
// without an end marker in its window gives its entry nothing, and its handle is not
// left over to take a blob of the rest of the section: the one blob outside the
// segment goes to the one handle whose entry is empty.
TEST(AcdsModeler, EndsAcrossEntriesAndHeadersWithoutEnd) {
  const std::string reach = "ACIS BinaryFile" + std::string("reach") + kEnd.substr(0, 10);
  const Bytes seg = segment({0x60, 0x61, 0x62, 0x63},
                            {reach, kEnd.substr(10) + "xyz", "ASM BinaryFile and no end", ""});
  Bytes section;
  append(section, blob("out"));
  section.insert(section.end(), seg.begin(), seg.end());
  const auto found = find_acds_sab_blobs(section, {0x60, 0x62, 0x63});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].handle, 0x60u);
  EXPECT_EQ(text_of(found[0].bytes), blob("reach"));
  EXPECT_EQ(found[1].handle, 0x63u);
  EXPECT_EQ(text_of(found[1].bytes), blob("out"));
}

TEST(AcdsModeler, EndsAndStorageHeaders) {
  // The earliest end marker closes the blob; a second header before it stops the scan.
  const std::string asm_end = "\x0E\x03" "End" "\x0E\x02" "of" "\x0E\x03" "ASM" "\x0D\x04" "data";
  const std::string text = "ACIS BinaryFile" + kEnd + asm_end;
  const Bytes b(text.begin(), text.end());
  const auto ranges = scan_acis_blobs(b);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].second, 15 + kEnd.size());
  const std::string two = "ACIS BinaryFile ACIS BinaryFile" + kEnd;
  EXPECT_TRUE(scan_acis_blobs(Bytes(two.begin(), two.end())).empty());

  // A storage header inside a blob is taken out; a marker that is not one stays.
  Bytes header(80, 0);
  const std::uint8_t marker[] = {0xAC, 0xD5, 0x62, 0x6C, 0x6F, 0x62, 0x30, 0x31};
  std::memcpy(header.data(), marker, 8);
  put32(header, 12, 1);
  put64(header, 16, 48);
  put64(header, 40, 0x5555555555555555ull);
  Bytes data;
  append(data, "ACIS BinaryFile12");
  data.insert(data.end(), header.begin(), header.end());
  append(data, "34");
  AcisData a;
  a.sat_data = "stale";
  set_sab(a, data);
  EXPECT_EQ(text_of(a.sab_data), "ACIS BinaryFile1234");
  EXPECT_TRUE(a.is_binary);
  EXPECT_TRUE(a.sat_data.empty());
  put64(header, 16, 47);
  Bytes kept;
  append(kept, "x");
  kept.insert(kept.end(), header.begin(), header.end());
  set_sab(a, kept);
  EXPECT_EQ(a.sab_data.size(), 81u);
}

// A solid whose reference point is the origin takes the centre of its body's points;
// one placed elsewhere keeps its point; a body without points takes its transform.
// The modeler entities whose data lives in the data-storage section, by handle,
// ascending: only solids, regions, bodies and surfaces, only when flagged, repeats kept.
TEST(AcdsModeler, ExternalModelerHandlesAscend) {
  CadDocument doc;
  auto flagged = [](auto e, Handle h, bool ds) {
    e.common.handle = h;
    e.common.has_ds_data = ds;
    return Entity(std::move(e));
  };
  doc.add_entity(flagged(Solid3D{}, 0x40, true));
  doc.add_entity(flagged(Region{}, 0x2A, true));
  doc.add_entity(flagged(Body{}, 0x31, true));
  doc.add_entity(flagged(Solid3D{}, 0x35, false));
  doc.add_entity(flagged(Insert{}, 0x20, true));
  doc.add_entity(flagged(Mesh{}, 0x21, true));
  Surface surface;
  surface.common.handle = 0x38;
  surface.common.has_ds_data = true;
  doc.add_entity(Entity(Boxed<Surface>(std::move(surface))));
  EXPECT_EQ(collect_external_modeler_handles(doc), (std::vector<Handle>{0x2A, 0x31, 0x38, 0x40}));
  EXPECT_TRUE(collect_external_modeler_handles(CadDocument{}).empty());
}

TEST(AcdsModeler, AttachedBodiesPlaceTheirReferencePoint) {
  auto sab_of = [](std::string_view sat) {
    auto parsed = acis::parser::parse_sat(sat);
    EXPECT_TRUE(std::holds_alternative<acis::AcisDocument>(parsed));
    return acis::sab::write_sab(std::get<acis::AcisDocument>(parsed));
  };
  const Bytes with_points = sab_of(
      "700 0 1 0\nbody $-1 -1 $-1 $-1 $-1 $-1 #\npoint $-1 -1 $-1 2 0 0 #\npoint $-1 -1 $-1 4 6 2 #\n");
  const Bytes moved_only = sab_of(
      "700 0 1 0\nbody $-1 -1 $-1 $-1 $-1 $1 #\n"
      "transform $-1 -1 1 0 0 0 1 0 0 0 1 7 8 9 1 no_rotate no_reflect no_shear #\n");
  CadDocument doc;
  const struct {
    Handle handle;
    Vector3 reference;
    const Bytes* blob;
    Vector3 want;
  } cases[] = {{0x50, {0, 0, 0}, &with_points, {3, 3, 1}},
               {0x51, {0, 0, 1}, &with_points, {0, 0, 1}},
               {0x52, {0, 0, 0}, &moved_only, {7, 8, 9}}};
  std::vector<SabAssignment> found;
  for (const auto& c : cases) {
    Solid3D s;
    s.common.handle = c.handle;
    s.point_of_reference = c.reference;
    doc.add_entity(Entity(s));
    found.push_back({c.handle, *c.blob});
  }
  EXPECT_EQ(attach_sab_by_handle(doc, std::move(found)), 3u);
  for (const auto& c : cases) {
    const Solid3D* s = doc.entity(c.handle)->get_if<Solid3D>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->point_of_reference, c.want) << c.handle;
    EXPECT_TRUE(s->acis_data.is_binary);
  }
}

// Blobs without handles of their own: the i-th goes to the i-th pending handle and
// blobs left over are dropped; the pending handles are used once, so a second pass
// gives its blobs to the modeler entities in document order, passing over the rest.
TEST(AcdsModeler, BlobsInOrderUseThePendingHandlesOnce) {
  CadDocument doc;
  auto add = [&doc](auto e, Handle h) {
    e.common.handle = h;
    doc.add_entity(Entity(std::move(e)));
  };
  add(Line{}, 0x10);
  add(Solid3D{}, 0x11);
  add(Region{}, 0x12);
  add(Body{}, 0x13);
  doc.acis_order = {0x13, 0x12};
  auto blobs = [](std::initializer_list<std::string_view> bodies) {
    std::vector<Bytes> out;
    for (std::string_view b : bodies) {
      const std::string s = blob(b);
      out.emplace_back(s.begin(), s.end());
    }
    return out;
  };
  auto sab = [&doc](Handle h) {
    const Entity* e = doc.entity(h);
    if (const auto* s = e->get_if<Solid3D>()) return text_of(s->acis_data.sab_data);
    if (const auto* r = e->get_if<Region>()) return text_of(r->acis_data.sab_data);
    return text_of(e->get_if<Body>()->acis_data.sab_data);
  };
  EXPECT_EQ(attach_sab_in_order(doc, blobs({"a", "b", "c"})), 2u);
  EXPECT_TRUE(doc.acis_order.empty());
  EXPECT_EQ(sab(0x13), blob("a"));
  EXPECT_EQ(sab(0x12), blob("b"));
  EXPECT_EQ(sab(0x11), "");

  EXPECT_EQ(attach_sab_in_order(doc, blobs({"d", "e"})), 2u);
  EXPECT_EQ(sab(0x11), blob("d"));
  EXPECT_EQ(sab(0x12), blob("e"));
  EXPECT_EQ(sab(0x13), blob("a"));

  // Blobs filed by handle empty the pending handles too.
  doc.acis_order = {0x11};
  EXPECT_EQ(attach_sab_by_handle(doc, {{0x10, Bytes{1}}, {0x99, Bytes{2}}}), 0u);
  EXPECT_TRUE(doc.acis_order.empty());
}

}  // namespace
}  // namespace dwgforge::io::dwg
