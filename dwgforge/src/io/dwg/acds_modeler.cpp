/*
 * Moves SAB blobs from the raw bytes of a data-storage section into the modeler entities of a
 * document. One path walks the segment tables and pairs each blob with the handle in its table
 * row; the other scans for headers and end markers and yields blobs without handles, to be given
 * out by order. Both paths cut a blob from its header through the last byte of its end marker, and
 * both finish in attach, which stores the bytes and may set the reference point. Searches work on
 * offsets into one span and report a miss as the end of the searched range.
 */
#include "io/dwg/acds_modeler.h"

#include <algorithm>
#include <string_view>

#include "acis/acis.h"
#include "base/byte_reader.h"
#include "entities/entity.h"

namespace dwgforge::io::dwg {
namespace {

namespace lb = lumetra::base;
using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kSegmentMarker[] = {0xAC, 0xD5, 0x5F, 0x64, 0x61, 0x74, 0x61, 0x5F};
constexpr std::uint8_t kStorageMarker[] = {0xAC, 0xD5, 0x62, 0x6C, 0x6F, 0x62, 0x30, 0x31};
constexpr std::uint8_t kAsmEnd[] = {0x0E, 0x03, 0x45, 0x6E, 0x64, 0x0E, 0x02, 0x6F, 0x66, 0x0E,
                                    0x03, 0x41, 0x53, 0x4D, 0x0D, 0x04, 0x64, 0x61, 0x74, 0x61};
constexpr std::uint8_t kAcisEnd[] = {0x0E, 0x03, 0x45, 0x6E, 0x64, 0x0E, 0x02, 0x6F, 0x66, 0x0E, 0x04,
                                     0x41, 0x43, 0x49, 0x53, 0x0D, 0x04, 0x64, 0x61, 0x74, 0x61};
constexpr std::string_view kTextEnd = "End-of-ACIS-data";
constexpr std::string_view kAcisHeader = "ACIS BinaryFile";
constexpr std::string_view kAsmHeader = "ASM BinaryFile";

// The first occurrence of `what` in [from, to), or `to`.
std::size_t find(Bytes b, std::size_t from, std::size_t to, std::span<const std::uint8_t> what) {
  to = std::min(to, b.size());
  if (from >= to || what.size() > to - from) return to;
  const auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to),
                              what.begin(), what.end());
  return static_cast<std::size_t>(it - b.begin());
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool modeler_kind(const Entity& e) {
  return e.get_if<Solid3D>() != nullptr || e.get_if<Region>() != nullptr || e.get_if<Body>() != nullptr ||
         e.get_if<Boxed<Surface>>() != nullptr;
}

AcisData* acis_of(Entity& e) {
  if (auto* s = e.get_if<Solid3D>()) return &s->acis_data;
  if (auto* r = e.get_if<Region>()) return &r->acis_data;
  if (auto* b = e.get_if<Body>()) return &b->acis_data;
  // An empty box yields no data to fill, and attach then returns false.
  if (auto* s = e.get_if<Boxed<Surface>>(); s != nullptr && s->get() != nullptr) return &(*s)->acis_data;
  return nullptr;
}

// A solid, region or body given its modeler data here had none to place it by: a
// reference point still at the origin moves to the centre of the body's points, or to
// the body's transform when it has no points.
bool attach(Entity* e, std::span<const std::uint8_t> blob) {
  AcisData* a = e != nullptr ? acis_of(*e) : nullptr;
  if (a == nullptr) return false;
  set_sab(*a, blob);
  ModelerBody* body = e->get_if<Solid3D>();
  if (body == nullptr) body = e->get_if<Region>();
  if (body == nullptr) body = e->get_if<Body>();
  if (body != nullptr && body->point_of_reference == Vector3{0.0, 0.0, 0.0}) {
    if (auto p = acis::derived_reference_point(*a)) body->point_of_reference = *p;
  }
  return true;
}

}  // namespace

// All three markers are tried because the nearest one closes the blob, whichever header opened it.
// The length is returned too, as the markers differ: 20, 16 and 21 bytes.
std::optional<std::pair<std::size_t, std::size_t>> find_acis_end(Bytes b, std::size_t start, std::size_t limit) {
  limit = std::min(limit, b.size());
  std::optional<std::pair<std::size_t, std::size_t>> best;
  for (std::span<const std::uint8_t> marker :
       {std::span<const std::uint8_t>(kAsmEnd), as_bytes(kTextEnd), std::span<const std::uint8_t>(kAcisEnd)}) {
    const std::size_t at = find(b, start, limit, marker);
    if (at < limit && (!best || at < best->first)) best = std::pair{at, marker.size()};
  }
  return best;
}

std::vector<std::pair<std::size_t, std::size_t>> scan_acis_blobs(Bytes b) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  auto next_header = [&](std::size_t from) {
    for (std::size_t i = from; i < b.size(); ++i) {
      if (b[i] != 'A') continue;
      const std::size_t left = b.size() - i;
      const std::string_view here(reinterpret_cast<const char*>(b.data()) + i, std::min<std::size_t>(left, 15));
      // The lengths are those of the two headers, 15 and 14 characters, so a header cut off by the
      // end of the bytes does not count.
      if ((left >= 15 && here.starts_with(kAcisHeader)) || (left >= 14 && here.starts_with(kAsmHeader))) return i;
    }
    return b.size();
  };
  for (std::size_t at = 0;;) {
    const std::size_t h = next_header(at);
    if (h >= b.size()) break;
    // The end marker must lie before the next header, so a blob never swallows the one after it. A
    // header with no end in that window stops the whole scan, and blobs behind it are not listed.
    const std::size_t limit = next_header(h + 1);
    const auto end = find_acis_end(b, h, limit);
    if (!end) break;
    out.emplace_back(h, end->first + end->second);
    at = end->first + end->second;
  }
  return out;
}

std::vector<std::vector<std::uint8_t>> collect_acis_blobs(Bytes b) {
  std::vector<std::vector<std::uint8_t>> out;
  for (const auto& [s, e] : scan_acis_blobs(b)) out.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(s), b.begin() + static_cast<std::ptrdiff_t>(e));
  return out;
}

// `wanted` does not filter the blobs found through the tables: it decides which handles with empty
// or headerless entries may take leftover blobs. A wanted handle that no table lists gets nothing.
std::vector<SabAssignment> find_acds_sab_blobs(Bytes b, const std::unordered_set<Handle>& wanted) {
  std::vector<SabAssignment> result;
  std::vector<Handle> unmatched;
  std::unordered_set<std::size_t> used;
  for (std::size_t scan = 0; scan + 8 <= b.size();) {
    const std::size_t seg = find(b, scan, b.size(), kSegmentMarker);
    if (seg >= b.size()) break;
    // The search resumes right behind the marker, not behind the segment, so a wrong size field
    // cannot hide later segments.
    scan = seg + 8;
    // The table starts 48 bytes in and its first row must open with its own length, 20; 52 bytes
    // are needed to read that field.
    if (b.size() - seg < 52 || lb::LoadLE<std::uint32_t>(b.data() + seg + 48) != 20) continue;
    const std::uint64_t size = lb::LoadLE<std::uint64_t>(b.data() + seg + 16);
    // Comparing with the bytes left, rather than adding first, keeps a huge size from wrapping;
    // such a segment runs to the end of the section.
    const std::size_t seg_end = size < b.size() - seg ? seg + static_cast<std::size_t>(size) : b.size();
    struct Entry {
      Handle handle;
      std::uint32_t offset;
    };
    std::vector<Entry> entries;
    std::size_t at = seg + 48;
    // Rows are 20 bytes, with the handle at 8 and the data offset at 16. The table ends at the
    // first row that does not open with 20.
    while (b.size() - at >= 20 && lb::LoadLE<std::uint32_t>(b.data() + at) == 20) {
      entries.push_back({Handle{lb::LoadLE<std::uint32_t>(b.data() + at + 8)}, lb::LoadLE<std::uint32_t>(b.data() + at + 16)});
      at += 20;
    }
    if (entries.size() < 2) continue;
    std::size_t data = at;
    // The field at 36 counts units of 16 bytes from the segment start. It is used when it points
    // behind the table and inside the segment; otherwise data begins right after the table. With
    // two rows the table ends at 88: a value of 6 gives 96 and is taken, 5 gives 80 and falls back
    // to 88.
    const std::uint64_t area = static_cast<std::uint64_t>(lb::LoadLE<std::uint32_t>(b.data() + seg + 36)) * 16;
    if (area <= b.size() - seg && seg + area >= at && seg + area < seg_end) data = seg + static_cast<std::size_t>(area);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::uint64_t from = static_cast<std::uint64_t>(data) + entries[i].offset;
      std::uint64_t to = seg_end;
      if (i + 1 < entries.size()) to = std::min<std::uint64_t>(seg_end, static_cast<std::uint64_t>(data) + entries[i + 1].offset);
      // An entry is also empty when the next row's offset is not greater than its own. The sums
      // are 64-bit, so large offsets cannot wrap back into range.
      const bool empty = from >= seg_end || (i + 1 < entries.size() && from >= static_cast<std::uint64_t>(data) + entries[i + 1].offset);
      const bool is_wanted = wanted.count(entries[i].handle) != 0;
      if (empty) {
        if (is_wanted) unmatched.push_back(entries[i].handle);
        continue;
      }
      const std::size_t f = static_cast<std::size_t>(from), t = static_cast<std::size_t>(to);
      std::size_t h = t;
      // 14 is the length of the shorter header.
      if (t - f >= 14) {
        h = find(b, f, t, as_bytes(kAsmHeader));
        if (h >= t) h = find(b, f, t, as_bytes(kAcisHeader));
      }
      if (h >= t) {
        if (is_wanted) unmatched.push_back(entries[i].handle);
        continue;
      }
      // The end marker may reach into the next entry's data.
      const std::size_t limit = std::min<std::uint64_t>(seg_end, to + 21);
      const auto end = find_acis_end(b, h, limit);
      // The handle is not put in `unmatched`, so it takes no leftover blob either.
      if (!end) continue;
      // Remembering the header's position keeps the fallback below from handing the same blob out
      // again.
      used.insert(h);
      result.push_back({entries[i].handle, std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(h),
                                                                      b.begin() + static_cast<std::ptrdiff_t>(end->first + end->second))});
    }
  }
  if (!unmatched.empty()) {
    std::vector<std::vector<std::uint8_t>> rest;
    for (const auto& [s, e] : scan_acis_blobs(b)) {
      if (used.count(s) == 0) rest.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(s), b.begin() + static_cast<std::ptrdiff_t>(e));
    }
    // Without handles the order is the sole link, so one blob too many or too few means none is
    // assigned. Handles stand in table order, not in the order of `wanted`.
    if (rest.size() == unmatched.size()) {
      for (std::size_t i = 0; i < rest.size(); ++i) result.push_back({unmatched[i], std::move(rest[i])});
    }
  }
  return result;
}

void set_sab(AcisData& data, Bytes blob) {
  std::vector<std::uint8_t> out;
  out.reserve(blob.size());
  std::size_t copied = 0;
  for (std::size_t at = 0;;) {
    const std::size_t m = find(blob, at, blob.size(), kStorageMarker);
    if (m >= blob.size()) break;
    // The marker bytes alone may occur in modeler data, so three fields must agree as well before
    // 80 bytes are cut out. Otherwise the search moves on one byte and the bytes are kept.
    const bool header = blob.size() - m >= 80 && lb::LoadLE<std::uint32_t>(blob.data() + m + 12) == 1 &&
                        lb::LoadLE<std::uint64_t>(blob.data() + m + 16) == 48 &&
                        lb::LoadLE<std::uint64_t>(blob.data() + m + 40) == 0x5555555555555555ull;
    if (!header) {
      at = m + 1;
      continue;
    }
    // `copied` is the start of what has not been written yet; the tail after the last header
    // follows once the loop ends.
    out.insert(out.end(), blob.begin() + static_cast<std::ptrdiff_t>(copied), blob.begin() + static_cast<std::ptrdiff_t>(m));
    copied = m + 80;
    at = copied;
  }
  out.insert(out.end(), blob.begin() + static_cast<std::ptrdiff_t>(copied), blob.end());
  // The result is complete before the old data is replaced. Clearing the text form leaves the
  // binary one as the single source.
  data.sab_data = std::move(out);
  data.sat_data.clear();
  data.version = AcisDataVersion::Version2;
  data.is_binary = true;
}

std::vector<Handle> collect_external_modeler_handles(const CadDocument& doc) {
  std::vector<Handle> out;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    if (modeler_kind(e) && e.common().has_ds_data) out.push_back(e.common().handle);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::size_t attach_sab_by_handle(CadDocument& doc, std::vector<SabAssignment> assignments) {
  doc.acis_order.clear();
  std::size_t count = 0;
  // When a handle comes twice, the later blob replaces the earlier and both are counted.
  for (SabAssignment& a : assignments) count += attach(doc.entity_mut(a.handle), a.bytes) ? 1 : 0;
  return count;
}

std::size_t attach_sab_in_order(CadDocument& doc, std::vector<std::vector<std::uint8_t>> blobs) {
  // The list is taken out first, so a second call goes by document order instead.
  const std::vector<Handle> pending = std::exchange(doc.acis_order, {});
  std::size_t count = 0;
  if (!pending.empty()) {
    for (std::size_t i = 0; i < pending.size() && i < blobs.size(); ++i) {
      // A pending handle that cannot take its blob still uses up its position, which keeps later
      // pairs aligned.
      count += attach(doc.entity_mut(pending[i]), blobs[i]) ? 1 : 0;
    }
    return count;
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < doc.entity_count() && next < blobs.size(); ++i) {
    const Entity& e = doc.entity_at(i);
    // Other entities are passed over without using up a blob.
    if (!modeler_kind(e)) continue;
    count += attach(doc.entity_mut_at(i), blobs[next++]) ? 1 : 0;
  }
  return count;
}

}  // namespace dwgforge::io::dwg
