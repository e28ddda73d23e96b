/*
 * Turns the start of an image file into a CodestreamHeader, from either of two layouts that
 * ReadCodestreamHeader tells apart by the first bytes. Both readers fill the image fields, take
 * the stage records through ReadStageRecords, number the tiles with ComputeTileBases and then load
 * the tile locations. The classic layout keeps these as a coded list of relative offsets, the box
 * layout as a plain table of absolute ones; CodestreamHeader::Tile gives callers the same answer
 * for both. The order matters, since the tile count that sizes the list or table comes from the
 * stage records.
 */
#include "header.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "entropy.h"

namespace lumetra::tilewave {

namespace {

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint64_t Be64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}
uint64_t Le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24));
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
double LeDouble(const uint8_t* p) {
  uint64_t bits = Le64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
// Sums and products that overflow stick at UINT64_MAX, so a later comparison with a limit refuses
// them, where a wrapped small value could pass.
uint64_t SatAdd(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }
uint64_t SatMul(uint64_t a, uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

// Expects a valid code point, which ReadFixedName ensures. For example 0xE9 takes the two-byte
// branch and becomes C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// All three positions are absolute file offsets, and `end` is one past the last byte.
struct Box {
  uint64_t start = 0, payload = 0, end = 0;
  char type[4] = {};
  bool Is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

// The box at `p`, at least 8 bytes before `container_end`.
Result<Box> ReadBox(const FileSource& src, uint64_t p, uint64_t container_end) {
  uint8_t h[16];
  if (Status st = src.ReadAt(p, h, 8); !st) return st;
  Box box;
  box.start = p;
  std::memcpy(box.type, h + 4, 4);
  const uint32_t length = ReadBigEndianU32(h, 0);
  // A length counts from the box's start, header included: a box at 100 with length 30 has its
  // payload at 108 and ends at 130. Length 0 runs to the end of the container, and length 1
  // announces a 64-bit length after the type.
  if (length == 0) {
    box.payload = p + 8;
    box.end = container_end;
  } else if (length == 1) {
    if (container_end - p < 16) return Corrupt("truncated large box header");
    if (Status st = src.ReadAt(p + 8, h + 8, 8); !st) return st;
    box.payload = p + 16;
    box.end = SatAdd(p, Be64(h + 8));
  } else {
    box.payload = p + 8;
    box.end = SatAdd(p, length);
  }
  // Lengths 2 to 7 fail here because the payload would start past the end. An accepted box ends
  // after its start and within its container, which is what lets the loops in ReadBoxFile advance
  // and stop.
  if (box.end <= p || box.payload > box.end || box.end > container_end) return Corrupt("invalid box length");
  return box;
}

Result<CodestreamHeader> ReadClassicFile(const FileSource& src) {
  const uint64_t size = src.size();
  if (size < 22) return Corrupt("truncated header");
  uint8_t h[89];
  if (Status st = src.ReadAt(0, h, 2); !st) return st;
  const uint8_t version = h[1];
  if (version != 1 && version != 2) return Unsupported("unsupported ECW version " + std::to_string(version));
  // Version 2 adds 67 bytes after the common 22; its last field is the 16-byte name at 73, ending
  // at 89.
  const uint64_t header_length = version == 2 ? 89 : 22;
  if (size < header_length) return Corrupt("truncated header");
  if (Status st = src.ReadAt(0, h, header_length); !st) return st;

  CodestreamHeader hdr;
  hdr.version = version;
  auto model = ParseColourModel(h[3]);
  if (!model) return model.status();
  hdr.colour_model = *model;
  hdr.stage_count = h[4];
  if (hdr.stage_count == 0) return Corrupt("stage count is zero");
  if (h[5] != 4) return Unsupported("subbands per stage is not 4");
  hdr.width = ReadBigEndianU32(h, 6);
  hdr.height = ReadBigEndianU32(h, 10);
  hdr.band_count = Be16(h + 14);
  hdr.divisor = Be16(h + 16);
  hdr.block_width = Be16(h + 18);
  hdr.block_height = Be16(h + 20);
  // The block sizes must not be zero before ReadStageRecords, which divides by them.
  if (hdr.block_width == 0 || hdr.block_height == 0 || hdr.band_count == 0 || hdr.divisor == 0)
    return Corrupt("zero band count, divisor or tile size");
  if (version == 2) {
    hdr.target_ratio = Be16(h + 22);
    hdr.units = h[24];
    hdr.cell_size_x = LeDouble(h + 25);
    hdr.cell_size_y = LeDouble(h + 33);
    hdr.origin_x = LeDouble(h + 41);
    hdr.origin_y = LeDouble(h + 49);
    hdr.datum = ReadFixedName(h + 57);
    hdr.projection = ReadFixedName(h + 73);
  } else {
    hdr.datum = "RAW";
    hdr.projection = "RAW";
  }
  auto stages = ReadStageRecords(src, header_length, size, hdr);
  if (!stages) return stages.status();
  hdr.stages = std::move(stages->records);
  ComputeTileBases(hdr.stages, hdr.tile_bases, hdr.tile_count);

  const uint64_t p = stages->end;
  if (p + 4 > size) return Corrupt("missing tile directory");
  uint8_t lb[4];
  if (Status st = src.ReadAt(p, lb, 4); !st) return st;
  const uint64_t length = ReadBigEndianU32(lb, 0);
  if (length == 0 || p + 4 + length > size) return Corrupt("bad tile directory length");
  // Limits the offset list, at 8 bytes a tile, in proportion to the file size. It also refuses a
  // saturated count, for which the `+ 1` below would wrap to 0.
  if (hdr.tile_count > size + 1048576) return Corrupt("implausibly many tiles for the file size");
  // One offset more than there are tiles, because tile i runs from offset i to offset i + 1.
  auto offsets = ReadTileDirectory(src, p + 4, p + 4 + length, hdr.tile_count + 1);
  if (!offsets) return offsets.status();
  const uint64_t base = p + 4 + length;
  const std::vector<uint64_t>& o = *offsets;
  // Tile subtracts neighbouring offsets, so a falling pair would wrap to a huge length. Equal
  // neighbours are allowed and mean an empty tile.
  for (size_t i = 1; i < o.size(); ++i)
    if (o[i] < o[i - 1]) return Corrupt("tile directory is not non-decreasing");
  // The offsets never fall, so checking the last one covers them all.
  if (base + o.back() < base || base + o.back() > size) return Corrupt("tile data extends beyond end of file");
  hdr.has_directory = true;
  hdr.directory_base = base;
  hdr.directory_offsets = std::move(*offsets);
  hdr.source = src;
  return hdr;
}

void ApplyGeoTags(CodestreamHeader& hdr, const GeoTags& tags) {
  hdr.cell_size_x = tags.scale_x ? *tags.scale_x : 1.0;
  // The result is negative whichever sign the tag has: 2.5 and -2.5 both give -2.5. The x size
  // keeps its sign.
  hdr.cell_size_y = tags.scale_y ? -std::abs(*tags.scale_y) : -1.0;
  hdr.origin_x = tags.tie_x ? *tags.tie_x : 0.0;
  hdr.origin_y = tags.tie_y ? *tags.tie_y : 0.0;
  hdr.units = tags.geographic ? 2 : 1;
  hdr.epsg = tags.epsg;
  hdr.projection = tags.epsg ? "EPSG:" + std::to_string(*tags.epsg) : "RAW";
  hdr.datum.clear();
}

// Walks the top-level boxes, and the children of `ecwh` boxes until an `ihdr` turns up. The first
// box of each kind counts and later ones are ignored; the boxes may come in any order, since
// nothing is decoded until the walk is over.
Result<CodestreamHeader> ReadBoxFile(const FileSource& src) {
  const uint64_t size = src.size();
  std::optional<Box> ihdr, ecwc, gtif;
  // ReadBox keeps `p` at or below `size`, so the subtraction cannot wrap. Fewer than 8 bytes left
  // at the end are ignored.
  for (uint64_t p = 0; size - p >= 8;) {
    auto box = ReadBox(src, p, size);
    if (!box) return box.status();
    if (box->Is("ecwc") && !ecwc) ecwc = *box;
    if (box->Is("gtif") && !gtif) gtif = *box;
    if (box->Is("ecwh") && !ihdr) {
      for (uint64_t q = box->payload; box->end - q >= 8;) {
        // Bounded by the parent's end, so a child cannot reach outside its parent.
        auto sub = ReadBox(src, q, box->end);
        if (!sub) return sub.status();
        if (sub->Is("ihdr") && !ihdr) {
          if (sub->end - sub->payload < 22) return Corrupt("ihdr box too short");
          ihdr = *sub;
        }
        q = sub->end;
      }
    }
    p = box->end;
  }
  if (!ihdr) return Corrupt("missing ihdr box");
  if (!ecwc) return Corrupt("missing ecwc box");

  uint8_t h[22];
  if (Status st = src.ReadAt(ihdr->payload, h, 22); !st) return st;
  CodestreamHeader hdr;
  hdr.version = 3;
  if (h[2] >= 5) return Unsupported("unknown colour model " + std::to_string(h[2]));
  hdr.colour_model = static_cast<ColourModel>(h[2]);
  // Height comes before width here, the reverse of the classic layout.
  hdr.height = ReadBigEndianU32(h, 3);
  hdr.width = ReadBigEndianU32(h, 7);
  hdr.band_count = Be16(h + 11);
  hdr.stage_count = h[13];
  if (h[14] != 4) return Unsupported("subbands per stage is not 4");
  hdr.block_width = Be16(h + 15);
  hdr.block_height = Be16(h + 17);
  hdr.target_ratio = Be16(h + 20);
  hdr.divisor = 1;
  if (hdr.band_count == 0 || hdr.stage_count == 0 || hdr.block_width == 0 || hdr.block_height == 0)
    return Corrupt("zero stage count, band count or tile size");
  // Without a `gtif` box the tags stay unset and ApplyGeoTags fills in its defaults.
  GeoTags tags;
  if (gtif) {
    auto read = ReadGeoTags(src, gtif->payload, gtif->end);
    if (!read) return read.status();
    tags = *read;
  }
  ApplyGeoTags(hdr, tags);

  auto stages = ReadStageRecords(src, ecwc->payload, ecwc->end, hdr);
  if (!stages) return stages.status();
  hdr.stages = std::move(stages->records);
  ComputeTileBases(hdr.stages, hdr.tile_bases, hdr.tile_count);

  const uint64_t s = stages->end;
  // Four bytes after the stage records are passed over, the fifth is the encoding, and the table
  // starts at s + 5.
  if (s + 5 > ecwc->end) return Corrupt("truncated codestream header");
  uint8_t encoding;
  if (Status st = src.ReadAt(s + 4, &encoding, 1); !st) return st;
  if (encoding != 1) return Unsupported("unsupported tile index encoding " + std::to_string(encoding));
  // An entry is an 8-byte offset and a 4-byte length. The check comes before the reserve, so the
  // memory asked for is bounded by the size of the box.
  const uint64_t table_bytes = SatMul(12, hdr.tile_count);
  if (table_bytes == UINT64_MAX || table_bytes > ecwc->end - (s + 5))
    return Corrupt("tile table does not fit in the codestream box");
  try {
    hdr.tile_table.reserve(static_cast<size_t>(hdr.tile_count));
  } catch (const std::bad_alloc&) {
    return IoError("out of memory");
  }
  std::vector<uint8_t> piece;
  for (uint64_t done = 0; done < hdr.tile_count;) {
    // Reads at most 4096 entries at a time: 5000 tiles take one read of 4096 and one of 904.
    const uint64_t n = std::min<uint64_t>(hdr.tile_count - done, 4096);
    auto read = src.ReadExactAt(s + 5 + 12 * done, 12 * n);
    if (!read) return read.status();
    for (uint64_t i = 0; i < n; ++i) {
      const uint8_t* e = read->data() + 12 * i;
      TileLocation t{Le64(e), Le32(e + 8)};
      // The offset of an empty tile is not checked. The first comparison catches a sum that wraps.
      if (t.bytes != 0 && (t.offset + t.bytes < t.offset || t.offset + t.bytes > size))
        return Corrupt("tile lies outside the file");
      hdr.tile_table.push_back(t);
    }
    done += n;
  }
  hdr.source = src;
  return hdr;
}

}  // namespace

const char* ColourModelName(ColourModel model) {
  switch (model) {
    case ColourModel::None: return "None";
    case ColourModel::Grey: return "Grey";
    case ColourModel::Yuv: return "Yuv";
    case ColourModel::Multi: return "Multi";
    case ColourModel::Rgb: return "Rgb";
  }
  return "None";
}

// The range test comes first, so the cast sees only 0 to 4.
Result<ColourModel> ParseColourModel(uint8_t value) {
  if (value >= 5) return Unsupported("unknown colour model " + std::to_string(value));
  return static_cast<ColourModel>(value);
}

// `index` counts bytes, not words, and the caller must have four bytes there. Each byte is widened
// before its shift, so the top one cannot overflow an int.
uint32_t ReadBigEndianU32(const uint8_t* bytes, size_t index) {
  const uint8_t* p = bytes + index;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The field is 16 bytes and needs no terminator when full. Malformed UTF-8 is replaced with
// U+FFFD, so the string returned is valid UTF-8 whatever the file holds.
std::string ReadFixedName(const uint8_t* field) {
  size_t n = 0;
  while (n < 16 && field[n] != 0) ++n;
  std::string out;
  for (size_t i = 0; i < n;) {
    const uint8_t c = field[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Stray continuation bytes and the leads C0 and C1 get length 0, as do those above F4 on the
    // next line.
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (c > 0xF4) len = 0;
    uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    size_t k = 1;
    for (; k < len && i + k < n; ++k) {
      const uint8_t d = field[i + k];
      // The second byte has a narrower range after four leads: E0 and F0 would otherwise allow
      // overlong forms, ED surrogates, and F4 values above U+10FFFF.
      uint8_t lo = 0x80, hi = 0xBF;
      if (k == 1) {
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
      }
      if (d < lo || d > hi) break;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (len != 0 && k == len) {
      AppendUtf8(out, cp);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // `k` counts the bytes that formed a good start, and they share one replacement. For E2 82
      // 41, k stops at 2, so E2 82 gives one U+FFFD and 41 is then read as "A".
      i += std::max<size_t>(k, 1);
    }
  }
  return out;
}

// Reads one record per stage: an index byte, width, height and a 4-byte size per band. With 3
// bands a record is 9 + 12 = 21 bytes, so 5 stages take 105. `g` must already hold the image size,
// colour model, band and stage counts and block sizes.
Result<StageRecordsRead> ReadStageRecords(const FileSource& src, uint64_t start, uint64_t limit,
                                          const CodestreamHeader& g) {
  const uint64_t record = SatAdd(9, SatMul(4, g.band_count));
  const uint64_t total = SatMul(g.stage_count, record);
  // The read below allocates `total` bytes, so it must first be known to fit.
  if (total == UINT64_MAX || SatAdd(start, total) > limit) return Corrupt("stage records do not fit in the file");
  auto bytes = src.ReadExactAt(start, total);
  if (!bytes) return bytes.status();
  StageRecordsRead out;
  out.records.resize(g.stage_count);
  for (uint64_t i = 0; i < g.stage_count; ++i) {
    const uint8_t* r = bytes->data() + i * record;
    if (r[0] != i) return Corrupt("stage record has the wrong index");
    StageRecord& s = out.records[i];
    s.width = ReadBigEndianU32(r, 1);
    s.height = ReadBigEndianU32(r, 5);
    s.bin_sizes.resize(g.band_count);
    for (uint64_t b = 0; b < g.band_count; ++b) s.bin_sizes[b] = ReadBigEndianU32(r, 9 + 4 * b);
  }
  if (g.colour_model == ColourModel::Yuv && g.band_count <= 2)
    return Corrupt("YCbCr image with fewer than 3 bands");
  for (StageRecord& s : out.records) {
    if (s.width >= g.width || s.height >= g.height) return Corrupt("stage grid not smaller than the image");
    if (s.width == 0 || s.height == 0) return Corrupt("stage grid has zero size");
    // Rounds up, so a partly filled block counts: width 130 with blocks of 64 gives 193 / 64 = 3.
    // The sum is made in 64 bits because a width near the 32-bit limit would wrap.
    s.blocks_across = static_cast<uint32_t>((uint64_t{s.width} + g.block_width - 1) / g.block_width);
    s.blocks_down = static_cast<uint32_t>((uint64_t{s.height} + g.block_height - 1) / g.block_height);
  }
  // Each level doubles the grid below it, so the plane a level rebuilds (the next
  // grid, or the image for the last level) is at most twice its grid. Checking it
  // here keeps a damaged width or height from sizing the decoder's row buffers.
  for (size_t i = 0; i < out.records.size(); ++i) {
    const StageRecord& s = out.records[i];
    const uint64_t next_w = i + 1 < out.records.size() ? out.records[i + 1].width : g.width;
    const uint64_t next_h = i + 1 < out.records.size() ? out.records[i + 1].height : g.height;
    // A last grid 50 wide allows an image up to 100 wide; 101 is refused.
    if (next_w > 2 * uint64_t{s.width} || next_h > 2 * uint64_t{s.height})
      return Corrupt("stage grids do not match the image size");
  }
  out.end = start + total;
  return out;
}

// Gives each stage the index of its first tile, counting through the stages in order. Grids of
// 1x1, 2x2 and 4x3 blocks give bases 0, 1, 5 and a count of 17. The count saturates, leaving it to
// the callers' size checks to refuse it.
void ComputeTileBases(const std::vector<StageRecord>& stages, std::vector<uint64_t>& bases, uint64_t& count) {
  bases.clear();
  count = 0;
  for (const StageRecord& s : stages) {
    bases.push_back(count);
    count = SatAdd(count, uint64_t{s.blocks_across} * s.blocks_down);
  }
}

// Decodes `wanted` offsets from the coded bytes between `start` and `end`. Each is stored as four
// 16-bit words, lowest first. The pieces must be decoded in order, as they all come from one
// decoder.
Result<std::vector<uint64_t>> ReadTileDirectory(const FileSource& src, uint64_t start, uint64_t end,
                                                uint64_t wanted) {
  auto decoder = OpenStream(StreamReader({}, &src, start, end));
  if (!decoder) return decoder.status();
  std::vector<uint64_t> offsets;
  try {
    offsets.resize(static_cast<size_t>(wanted));
  } catch (const std::bad_alloc&) {
    return IoError("out of memory");
  }
  int16_t words[4 * 1024];
  for (uint64_t done = 0; done < wanted;) {
    const uint64_t n = std::min<uint64_t>(wanted - done, 1024);
    if (Status st = DecodeCoefficients(*decoder, words, 4 * n); !st) return st;
    for (uint64_t i = 0; i < n; ++i) {
      uint64_t v = 0;
      // Words 2345, 0001, 0, 0 in hex give 0x12345. Without the unsigned cast, a word of 0x8000 or
      // more would extend its sign over the words above it.
      for (int k = 3; k >= 0; --k) v = (v << 16) | static_cast<uint16_t>(words[4 * i + k]);
      offsets[done + i] = v;
    }
    done += n;
  }
  return offsets;
}

// Walks records of a 2-byte tag, a 4-byte length and data. Tag and length are big-endian while the
// values inside are little-endian. Other tags and records too short for their fields are skipped.
Result<GeoTags> ReadGeoTags(const FileSource& src, uint64_t start, uint64_t end) {
  GeoTags tags;
  // `p <= end` is tested first because `end - p` is unsigned and would wrap for a block shorter
  // than 5 bytes.
  for (uint64_t p = start + 5; p <= end && end - p >= 6;) {
    uint8_t h[6];
    if (Status st = src.ReadAt(p, h, 6); !st) return st;
    const uint16_t tag = Be16(h);
    const uint64_t length = ReadBigEndianU32(h, 2);
    p += 6;
    // A record that overruns the block ends the walk without an error, and the tags found so far
    // are kept.
    if (length > end - p) break;
    const bool wanted = (tag == 33550 && length >= 16) || (tag == 33922 && length >= 48) ||
                        (tag == 34735 && length >= 16);
    if (wanted) {
      auto data = src.ReadExactAt(p, length);
      if (!data) return data.status();
      const uint8_t* d = data->data();
      if (tag == 33550) {
        tags.scale_x = LeDouble(d);
        tags.scale_y = LeDouble(d + 8);
      } else if (tag == 33922) {
        tags.tie_x = LeDouble(d + 24);
        tags.tie_y = LeDouble(d + 32);
      } else {
        // Entries are 8 bytes and follow an 8-byte head. The record's length bounds the loop, not
        // a count stored in the data.
        for (uint64_t k = 8; k + 8 <= length; k += 8) {
          const uint16_t id = Le16(d + k), location = Le16(d + k + 2), value = Le16(d + k + 6);
          if (id == 1024) tags.geographic = value == 2;
          // Either id can set the code; if both qualify, the later entry wins.
          if ((id == 2048 || id == 3072) && location == 0 && value != 0 && value != 32767) tags.epsg = value;
        }
      }
    }
    p += length;
  }
  return tags;
}

Result<TileLocation> CodestreamHeader::Tile(uint64_t index) const {
  if (has_directory) {
    if (index + 1 >= directory_offsets.size()) return Corrupt("tile index out of range");
    // Offsets in the directory are relative to its base, so with base 1000 and offsets 0, 40, 100,
    // tile 1 is 60 bytes at 1040. Entries of the table below are already absolute.
    return TileLocation{directory_base + directory_offsets[index],
                        directory_offsets[index + 1] - directory_offsets[index]};
  }
  if (index >= tile_table.size()) return Corrupt("tile index out of range");
  return tile_table[index];
}

Result<CodestreamHeader> ReadCodestreamHeader(const FileSource& source) {
  uint8_t magic[4];
  if (source.size() < 4) return Corrupt("file too short to be ECW");
  if (Status st = source.ReadAt(0, magic, 4); !st) return st;
  // Only the first byte decides here; ReadClassicFile checks the version in the second.
  if (magic[0] == 0x65) return ReadClassicFile(source);
  // These bytes are the length of the first box, which must be 16.
  if (magic[0] == 0 && magic[1] == 0 && magic[2] == 0 && magic[3] == 0x10) return ReadBoxFile(source);
  return Unsupported("not an ECW file");
}

}  // namespace lumetra::tilewave
