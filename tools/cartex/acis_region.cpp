/*
 * Reads the binary modeler body of a REGION and turns its loops into closed polygons.
 * ParseSabRecords cuts the bytes into a flat list of records whose pointers are indices into that
 * same list. ReadAsmBody follows those indices from the body down to the loops, and ReadLoopRing
 * walks one loop's coedges, taking a point from each edge. FlattenRegion finds the body by the
 * entity's handle and sets a skip code when there is none or it cannot be read.
 */
#include "tools/cartex/acis_region.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "tools/cartex/dxf_entities.h"

namespace lumetra::cartex {
namespace {

constexpr char kSabHeader[] = "ASM BinaryFile4";
constexpr size_t kSabHeaderSize = 31;

// The record at pointer p when it has the type and at least `minPointers`.
const SabRecord* Link(const std::vector<SabRecord>& r, int32_t p, const char* type, size_t minPointers) {
  // A pointer of -1 means no link, so callers get null alike for an absent, out-of-range, mistyped
  // or too short record.
  if (p < 0 || static_cast<size_t>(p) >= r.size()) return nullptr;
  const SabRecord& rec = r[p];
  return rec.typeName == type && rec.pointers.size() >= minPointers ? &rec : nullptr;
}

bool ReadLoopRing(const std::vector<SabRecord>& r, const SabRecord& loop, RegionLoops& out, std::string& error) {
  struct Step {
    int32_t start, end;
  };
  std::vector<DxfXyz> polygon;
  std::vector<Step> steps;
  int32_t first = loop.pointers[3];
  int32_t at = first;
  do {
    const SabRecord* coedge = Link(r, at, "coedge", 6);
    // A ring may run into a cycle that misses its first coedge. No valid ring has more points than
    // the stream has records, so the size test ends such a walk.
    if (!coedge || coedge->logicals.empty() || polygon.size() > r.size()) {
      error = "broken coedge ring";
      return false;
    }
    const SabRecord* edge = Link(r, coedge->pointers[5], "edge", 6);
    if (!edge) {
      error = "coedge without edge";
      return false;
    }
    // A reversed coedge runs its edge backwards: with rev 1 the start comes from pointer 3 and the
    // end from pointer 2.
    int rev = coedge->logicals[0] ? 1 : 0;
    int32_t startV = edge->pointers[2 + rev], endV = edge->pointers[3 - rev];
    const SabRecord* vertex = Link(r, startV, "vertex", 4);
    const SabRecord* point = vertex ? Link(r, vertex->pointers[3], "point", 0) : nullptr;
    if (!point || !point->hasPosition) {
      error = "edge without start point";
      return false;
    }
    polygon.push_back(point->position);
    steps.push_back({startV, endV});
    int32_t curve = edge->pointers[5];
    // An edge with no curve record counts as a chord too, since nothing shows that it is straight.
    if (curve < 0 || static_cast<size_t>(curve) >= r.size() || r[curve].subTypeName != "straight") ++out.chordCount;
    at = coedge->pointers[2];
  } while (at != first);
  // Ends are compared as vertex indices, not coordinates. The modulo checks the last edge against
  // the first.
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].end != steps[(i + 1) % steps.size()].start) {
      error = "loop does not close";
      return false;
    }
  }
  // A loop of one or two vertices encloses nothing and is left out without an error, but its
  // chords stay counted.
  if (polygon.size() >= 3) out.loops.push_back(std::move(polygon));
  return true;
}

}  // namespace

bool ParseSabRecords(const std::vector<uint8_t>& b, std::vector<SabRecord>& records, std::string& error) {
  records.clear();
  if (b.size() < kSabHeaderSize || std::memcmp(b.data(), kSabHeader, sizeof kSabHeader - 1) != 0) {
    error = "not ASM BinaryFile4";
    return false;
  }
  size_t i = kSabHeaderSize;
  SabRecord rec;
  // Must come before every read at i. As i moves only over bytes checked here, it never passes
  // b.size() and the subtraction cannot wrap.
  auto need = [&](size_t n) {
    if (b.size() - i < n) {
      error = "stream ends inside a value";
      return false;
    }
    return true;
  };
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(b[at + 3]) << 24;
  };
  // Reads a little-endian length of 1, 2 or 4 bytes and then the text: the length bytes 2C 01 give
  // 300. A null `into` skips the text.
  auto string = [&](size_t lengthBytes, std::string* into) {
    if (!need(lengthBytes)) return false;
    size_t n = lengthBytes == 1 ? b[i] : lengthBytes == 2 ? (b[i] | b[i + 1] << 8) : u32(i);
    i += lengthBytes;
    if (!need(n)) return false;
    // Only the first name of a record is kept; later ones are stepped over.
    if (into && into->empty()) into->assign(reinterpret_cast<const char*>(&b[i]), n);
    i += n;
    return true;
  };
  while (i < b.size()) {
    uint8_t tag = b[i++];
    bool ok = true;
    switch (tag) {
      case 2: ok = need(1); i += ok ? 1 : 0; break;
      case 3: ok = need(2); i += ok ? 2 : 0; break;
      case 4: case 5: case 21: ok = need(4); i += ok ? 4 : 0; break;
      case 6: case 22: ok = need(8); i += ok ? 8 : 0; break;
      case 7: case 18: ok = string(1, nullptr); break;
      case 8: ok = string(2, nullptr); break;
      case 9: ok = string(4, nullptr); break;
      case 10: rec.logicals.push_back(true); break;
      case 11: rec.logicals.push_back(false); break;
      case 12:
        ok = need(4);
        if (ok) {
          rec.pointers.push_back(static_cast<int32_t>(u32(i)));
          i += 4;
        }
        break;
      case 13: ok = string(1, &rec.typeName); break;
      case 14: ok = string(1, &rec.subTypeName); break;
      case 15: case 16: break;
      case 17:
        // Tag 17 closes a record, and only here does one enter the list, so its position there is
        // the index that pointers use.
        records.push_back(std::move(rec));
        rec = SabRecord{};
        break;
      case 19: case 20:
        // Three doubles take 24 bytes. Later triples in the record must still be stepped over, or
        // their bytes would be read as tags.
        ok = need(24);
        if (ok) {
          if (!rec.hasPosition) {
            double v[3];
            std::memcpy(v, &b[i], sizeof v);  // little-endian, as the host
            rec.position = {v[0], v[1], v[2]};
            rec.hasPosition = true;
          }
          i += 24;
        }
        break;
      default:
        error = "unknown tag " + std::to_string(tag);
        return false;
    }
    if (!ok) return false;
  }
  if (records.empty() || records[0].typeName != "asmheader") {
    error = "no header record";
    return false;
  }
  return true;
}

bool ReadAsmBody(const std::vector<uint8_t>& bytes, RegionLoops& out, std::string& error) {
  // Clears results of an earlier call. After a failure `out` may still hold loops read before the
  // broken one.
  out = RegionLoops{};
  std::vector<SabRecord> r;
  if (!ParseSabRecords(bytes, r, error)) return false;
  const SabRecord* body = nullptr;
  for (const auto& rec : r)
    if (rec.typeName == "body" && rec.pointers.size() >= 5) {
      body = &rec;
      break;
    }
  if (!body) {
    error = "no body";
    return false;
  }
  // Points are used exactly as stored, with no matrix applied, so a body that refers to a
  // transform is refused.
  if (body->pointers[4] >= 0) {
    error = "body with a transform";
    return false;
  }
  // One set serves all four levels. A sibling chain that leads back to a visited record ends there
  // instead of running forever.
  std::unordered_set<const SabRecord*> visited;
  auto fresh = [&](const SabRecord* rec) { return rec && visited.insert(rec).second; };
  for (const SabRecord* lump = Link(r, body->pointers[2], "lump", 4); fresh(lump);
       lump = Link(r, lump->pointers[2], "lump", 4))
    for (const SabRecord* shell = Link(r, lump->pointers[3], "shell", 5); fresh(shell);
         shell = Link(r, shell->pointers[2], "shell", 5))
      for (const SabRecord* face = Link(r, shell->pointers[4], "face", 4); fresh(face);
           face = Link(r, face->pointers[2], "face", 4))
        for (const SabRecord* loop = Link(r, face->pointers[3], "loop", 4); fresh(loop);
             loop = Link(r, loop->pointers[2], "loop", 4))
          if (!ReadLoopRing(r, *loop, out, error)) return false;
  if (out.loops.empty()) {
    error = "no loop";
    return false;
  }
  return true;
}

DxfFlatEntity FlattenRegion(const DxfEntityFields& f, DxfFlatEntity flat) {
  std::string handle;
  for (const auto& p : f.rawPairs)
    if (p.code == 5) {
      handle = p.value;
      break;
    }
  // The lookup key is upper case: a handle written 2f is searched as 2F.
  UpperCaseInPlace(handle);
  const std::vector<uint8_t>* body = nullptr;
  if (f.header) {
    auto it = f.header->acisData.find(handle);
    if (it != f.header->acisData.end()) body = &it->second;
  }
  if (!body) {
    flat.skipCode = "REGION";
    return flat;
  }
  RegionLoops loops;
  std::string error;
  if (!ReadAsmBody(*body, loops, error)) {
    std::fprintf(stderr, "REGION %s not read: %s\n", handle.c_str(), error.c_str());
    flat.skipCode = "REGION_UNREADABLE";
    return flat;
  }
  for (auto& loop : loops.loops) EmitPolyline(flat, std::move(loop), true, false);
  // Set once per region, however many of its edges became chords.
  if (loops.chordCount > 0) flat.approxCode = "REGION_CURVES_AS_CHORDS";
  return flat;
}

}  // namespace lumetra::cartex
