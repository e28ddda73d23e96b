/*
 * Turns the pages of an AC1021 drawing back into plain section bytes. A page's file bytes pass
 * through deinterleave, which picks the data out of interleaved 255-byte blocks, and then through
 * decompress_ac21, unless the sizes show that they were stored uncompressed. read_ac21_file_header
 * must run first: the fixed header block leads it to the page map, and the page map leads to the
 * section map. read_ac21_section then relies on the page offsets and section descriptors left in
 * DwgFileHeader. Sizes read from the file are checked against limits derived from the file's own
 * size before large buffers are made.
 */
#include "io/dwg/ac21_container.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/parallel_for.h"
#include "base/text.h"
#include "io/dwg/ac21_compressor.h"

namespace dwgforge::io::dwg {
namespace {

CadError ac21_short_read() { return CadError::make(CadErrorKind::Io, "failed to fill whole buffer"); }

// Assembles the value from the highest byte down, so the result does not depend on the host's byte
// order or on alignment. The caller must have eight bytes at p.
std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The stream's bytes are read from the whole input: an instruction or a literal run
// that runs past the stream's length takes the bytes that follow it there.
struct Ac21Decoder {
  const std::uint8_t* in;
  // Next input byte to read. It can move beyond in_size, because byte() advances it even when
  // there is nothing left.
  std::size_t p;
  std::uint8_t* out;
  std::size_t out_size;
  std::size_t in_size;
  // Next output position. It can exceed out_size after a match that was cut at the output's end.
  std::size_t q = 0;
  bool malformed = false;  // a literal run or an instruction reaches past the buffers

  std::uint8_t byte() {
    // Past the input this yields 0 and still advances, so an instruction can be decoded to its end
    // before the caller looks at malformed.
    if (p >= in_size) malformed = true;
    return p < in_size ? in[p++] : (++p, 0);
  }
  void put(std::size_t at, std::uint8_t v) {
    if (at < out_size) out[at] = v;
  }
  std::uint8_t at_in(std::size_t i) const { return i < in_size ? in[i] : 0; }

  void literals(std::size_t n) {
    // Each position is compared with its size before the subtraction, which would otherwise wrap.
    // A run is copied whole or not at all.
    if (p > in_size || in_size - p < n || q > out_size || out_size - q < n) {
      malformed = true;
      p = in_size;
      return;
    }
    // The groups of a full block are stored last to first: output bytes 0 to 7 come from stream
    // bytes 24 to 31, and output bytes 24 to 31 from stream bytes 0 to 7.
    while (n >= 32) {
      for (int g = 0; g < 4; ++g) {
        for (int b = 0; b < 8; ++b) put(q + static_cast<std::size_t>(g * 8 + b), at_in(p + static_cast<std::size_t>((3 - g) * 8 + b)));
      }
      p += 32;
      q += 32;
      n -= 32;
    }
    if (n == 0) return;
    // The remainder has its own order for each length. For n = 10 the first output byte is stream
    // byte 9, the last is stream byte 0, and the eight between keep their places.
    const auto& row = ac21_literal_order()[n];
    for (std::size_t k = 0; k < n; ++k) put(q + k, at_in(p + row[k]));
    p += n;
    q += n;
  }

  void match(std::size_t length, std::size_t offset) {
    // An offset of zero, or one reaching before the start of the output, copies nothing, but the
    // length is still counted below.
    if (offset <= q && offset != 0) {
      const std::size_t from = q - offset;
      // The copy must go forward one byte at a time, since source and target may overlap: at
      // distance 1 it repeats the last byte, which is how long runs are stored. A block copy would
      // not give this.
      for (std::size_t i = 0; i < length && q + i < out_size; ++i) out[q + i] = out[from + i];
    }
    // The full length is added even when the copy was cut, so that literals coming after it are
    // found to lie outside the output.
    q += length;
  }

  // The match that op opens; returns the literal count byte.
  std::uint8_t decode_match(std::uint8_t op, bool low_form) {
    // Five instruction forms trade length against reach. In each of them the low three bits of the
    // last byte are left out of length and offset, because they count the literals that follow the
    // match.
    std::size_t length = 0, offset = 0;
    std::uint8_t count = 0;
    if (low_form) {
      const std::uint8_t b1 = byte(), b2 = byte();
      // Lengths 19 to 50 at distances 1 to 4096. For 05 27 80 the length is 5 + 19 + 16 = 40 and
      // the offset is 0x27 + 1 = 40.
      length = (op & 0x0Fu) + 19 + ((b2 & 0x80) != 0 ? 16 : 0);
      offset = (b1 | (static_cast<std::size_t>(b2 & 0x78) << 5)) + 1;
      count = b2;
    } else if (op < 0x20) {
      const std::uint8_t b1 = byte(), b2 = byte();
      // Lengths 3 to 18 at distances 1 to 8192: the upper five bits of b2 become bits 8 to 12 of
      // the offset.
      length = (op & 0x0Fu) + 3;
      offset = (b1 | (static_cast<std::size_t>(b2 & 0xF8) << 5)) + 1;
      count = b2;
    } else if (op < 0x28) {
      const std::uint8_t b1 = byte(), b2 = byte(), b3 = byte();
      // The length has eight bits, five from b3 and three from op. Unlike in the other forms, the
      // offset is stored as it is, without the one taken off.
      length = (b3 & 0xF8u) | (op & 7u);
      offset = b1 | (static_cast<std::size_t>(b2) << 8);
      count = b3;
    } else if (op < 0x30) {
      const std::uint8_t b1 = byte(), b2 = byte(), b3 = byte(), b4 = byte();
      // For 2F 00 00 FF F8 the three parts are 7, 0x7F8 and 0xF800, together 0xFFFF, so the length
      // is 65535 + 256 = 65791 at distance 1.
      length = ((op & 7u) | (static_cast<std::size_t>(b3) << 3) | (static_cast<std::size_t>(b4 & 0xF8) << 8)) + 256;
      offset = (b1 | (static_cast<std::size_t>(b2) << 8)) + 1;
      count = b4;
    } else {
      const std::uint8_t b1 = byte();
      // The two-byte form for short matches, at distances 1 to 512. D2 00 is a length of 13 at
      // distance 3.
      length = op >> 4;
      offset = ((op & 0x0Fu) | (static_cast<std::size_t>(b1 & 0xF8) << 1)) + 1;
      count = b1;
    }
    match(length, offset);
    return count;
  }
};

}  // namespace

bool decompress_ac21(const std::uint8_t* input, std::size_t input_size, std::size_t start, std::size_t length,
                     std::uint8_t* out, std::size_t out_size) {
  // An empty input is stored as the single byte 0, so a stream this short has no output and out is
  // left untouched.
  if (length <= 1) return true;
  // A small output is decoded into a zeroed area of 32 bytes, of which it takes its
  // first bytes: a first literal block of up to 32 bytes always fits there.
  if (out_size < 32) {
    // The smallest run code stands for eight literals, so five bytes are stored as a run of eight,
    // which would not fit an output of five. The call nests only once, since the scratch area is
    // not below 32 bytes.
    std::array<std::uint8_t, 32> scratch{};
    const bool ok = decompress_ac21(input, input_size, start, length, scratch.data(), scratch.size());
    if (out_size != 0) std::memcpy(out, scratch.data(), out_size);
    return ok;
  }
  // If start + length wraps around, the end of the input takes its place.
  const std::size_t end = start + length < start ? input_size : start + length;
  Ac21Decoder d{input, start, out, out_size, input_size};
  std::uint8_t c = d.byte();
  unsigned pending = 0;
  // A stream may open with a byte from 0x20 to 0x2F. Two bytes are then passed over and the low
  // three bits of the next one give the first literal count; if that is not zero, it replaces a
  // run code.
  if ((c >> 4) == 2) {
    d.byte();
    d.byte();
    pending = d.byte() & 7u;
  }
  // The stream is read to its length whatever the output holds: a match past the
  // output's end is cut there, but literals past it make the stream malformed.
  while (d.p < end && !d.malformed) {
    if (pending > 0) {
      d.literals(pending);
    } else {
      // Codes 0 to 14 mean runs of 8 to 22. Code 0x0F adds a byte to 23, so 0F 0D is a run of 36.
      std::size_t run = 0;
      if (c == 0x0F) {
        const std::uint8_t b = d.byte();
        run = 23 + b;
        // The words may lie past the stream's length; past the input they read 0.
        if (b == 0xFF) {
          // A byte of 0xFF makes 278, to which 16-bit words are added. A word of 0xFFFF says that
          // another follows, so a run of 278 + 0xFFFF needs a closing word of zero. Zeros read
          // past the input also end the loop.
          for (;;) {
            const std::size_t w = d.byte() | (static_cast<std::size_t>(d.byte()) << 8);
            run += w;
            if (w != 0xFFFF) break;
          }
        }
      } else {
        run = c + 8u;
      }
      // A run whose length code was itself cut off is not copied.
      if (!d.malformed) d.literals(run);
    }
    if (d.malformed || d.p >= end) break;
    c = d.byte();
    // Straight after literals a byte below 0x10 can only open a match, since two runs never follow
    // each other. After a match the same values are run codes.
    bool low_form = c < 0x10;
    for (;;) {
      pending = d.decode_match(c, low_form) & 7u;
      // Matches chain as long as their literal count is zero. A count of 1 to 7 goes back to the
      // outer loop, which copies those literals without reading a run code.
      if (d.malformed || pending > 0 || d.p >= end) break;
      c = d.byte();
      if (c >= 0xF0) {
        // After a match the low form is written as 0xF0 to 0xFF, because 0x00 to 0x0F is taken
        // there by run codes. Dropping the high bits gives the same instruction as after literals.
        c &= 0x0F;
        low_form = true;
        continue;
      }
      // The code stays in c and pending is zero here, so the outer loop takes it as the next run's
      // length.
      if (c < 0x10) break;  // a literal run's length code
      low_form = false;
    }
  }
  return !d.malformed;
}

// Byte j of block i lies at i + j * blocks: with three blocks, block 1 is at 1, 4, 7 and so on.
// Only the first k bytes of each 255-byte block are taken, and the rest are not used to correct
// anything.
std::vector<std::uint8_t> deinterleave(const std::uint8_t* image, std::size_t image_size, std::size_t blocks,
                                       std::size_t k, std::size_t data_size) {
  std::vector<std::uint8_t> out;
  out.reserve(std::min(data_size, blocks * k));
  for (std::size_t i = 0; i < blocks && out.size() < data_size; ++i) {
    // The last block gives only what data_size still needs.
    const std::size_t n = std::min(k, data_size - out.size());
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t at = i + j * blocks;
      out.push_back(at < image_size ? image[at] : 0);
    }
  }
  return out;
}

namespace {

// The bytes at 0x480 + offset, zero where the file ends.
std::vector<std::uint8_t> take_image(const DwgReader& reader, std::uint64_t offset, std::size_t size) {
  std::vector<std::uint8_t> image(size, 0);
  const auto& d = reader.data;
  const std::uint64_t at = 0x480 + offset;
  // The first test catches an offset so large that adding 0x480 wrapped around.
  if (at < 0x480 || at >= d.size()) return image;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, d.size() - at));
  std::memcpy(image.data(), d.data() + at, n);
  return image;
}

// Decompressed sizes never exceed what this many output bytes per stored byte allow.
constexpr std::uint64_t kMaxExpansion = 64;

// The most bytes a page of this file may occupy coded or decoded: what its bytes
// can expand to. A page that claims more is refused before anything is allocated.
std::uint64_t page_bound(const DwgReader& reader) {
  // The extra mebibyte keeps the limit from being too tight for very small files.
  return static_cast<std::uint64_t>(reader.data.size()) * kMaxExpansion + (1u << 20);
}

CadError page_size_error(std::uint64_t n, std::uint64_t stored, std::uint64_t factor, std::uint64_t aligned) {
  return CadError::make(CadErrorKind::InvalidFormat, "Invalid page buffer size: " + std::to_string(n) +
                                                         " (compressed=" + std::to_string(stored) + ", factor=" +
                                                         std::to_string(factor) + ", aligned=" + std::to_string(aligned) +
                                                         ")");
}

// Reads one of the two maps. These pages carry 239 data bytes per block and a repeat factor from
// the header, where section pages carry 251 and use a factor of 1.
std::variant<std::vector<std::uint8_t>, CadError> read_ac21_system_page(DwgReader& reader, std::uint64_t offset,
                                                                   std::uint64_t stored, std::uint64_t data_length,
                                                                   std::uint64_t factor) {
  auto geometry = ac21_page_geometry(stored, factor, 239);
  if (auto* e = std::get_if<CadError>(&geometry)) return *e;
  const Ac21PageGeometry g = std::get<Ac21PageGeometry>(geometry);
  const std::uint64_t n = g.data_length;
  // A map never decodes to more than its stored bytes can give, nor beyond what the
  // file can hold.
  if (g.coded_length > page_bound(reader) || data_length > std::min(n * kMaxExpansion + (1u << 20), page_bound(reader))) {
    return page_size_error(n, stored, factor, g.aligned);
  }
  const auto blocks = static_cast<std::size_t>(g.blocks);
  const std::vector<std::uint8_t> image = take_image(reader, offset, static_cast<std::size_t>(g.coded_length));
  // The position moves past what the file held of the page.
  const std::uint64_t end = 0x480 + offset + g.coded_length;
  // A sum that wrapped counts as the end of the file.
  reader.position = end < offset ? reader.data.size() : std::min<std::uint64_t>(end, reader.data.size());
  std::vector<std::uint8_t> data = deinterleave(image.data(), image.size(), blocks, 239, static_cast<std::size_t>(n));
  // Equal sizes mean that the map was stored without compression. The cut to n matters because the
  // geometry uses only the low 32 bits of stored.
  if (stored == data_length) {
    data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(stored, n)));
    return data;
  }
  // The 64 spare bytes take what a last run writes past data_length, as when a few remaining bytes
  // are stored as a run of eight. Without them such a stream would count as malformed.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(data_length) + 64, 0);
  // A damaged map decodes to wrong bytes, which the map readers check.
  (void)decompress_ac21(data.data(), data.size(), 0, static_cast<std::size_t>(std::min<std::uint64_t>(stored, data.size())),
                        out.data(), out.size());
  out.resize(static_cast<std::size_t>(data_length));
  return out;
}

// "0x" and sixteen upper-case hexadecimal digits.
std::string hex64(std::uint64_t v) {
  // Two characters for the prefix, sixteen digits and the closing zero.
  char buf[19];
  std::snprintf(buf, sizeof buf, "0x%016llX", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

// Works out how much of the file a page takes. With stored = 300, factor = 3 and k = 239, the size
// is aligned to 304, the data is 912 bytes, and that needs 4 blocks or 1020 coded bytes.
std::variant<Ac21PageGeometry, CadError> ac21_page_geometry(std::uint64_t stored, std::uint64_t factor, std::uint64_t k) {
  Ac21PageGeometry g;
  // Only the low 32 bits count, and rounding up may wrap to zero. A zero size is then refused
  // below as less than 8.
  g.aligned = (static_cast<std::uint32_t>(stored) + 7u) & ~std::uint32_t{7};
  // A factor above the largest length can only give a length out of range (and
  // would overflow the product).
  g.data_length = factor > 100000007 ? 0 : g.aligned * factor;
  if (g.data_length < 8 || g.data_length > 100000007) return page_size_error(g.aligned * factor, stored, factor, g.aligned);
  g.blocks = (g.data_length + k - 1) / k;
  g.coded_length = g.blocks * 255;
  return g;
}

// Returns nothing on success. After an error the header may already hold pages, but the ac21 flag
// has not been set here.
std::optional<CadError> read_ac21_file_header(DwgReader& reader, DwgFileHeader& header) {
  const auto& d = reader.data;
  // This also covers the 765 bytes read from 0x80 on, so they need no check of their own.
  if (d.size() < 0x80 + 0x400) {
    reader.position = d.size();
    return ac21_short_read();
  }
  reader.position = 0x480;
  // Three blocks of 255 bytes, each giving 239: 717 bytes in all.
  const std::vector<std::uint8_t> block = deinterleave(d.data() + 0x80, 765, 3, 239, 717);
  const auto compr_len = static_cast<std::int32_t>(block[0x18] | (block[0x19] << 8) | (block[0x1A] << 16) |
                                                   (static_cast<std::uint32_t>(block[0x1B]) << 24));
  header.ac21_crc = load_le64(block.data());
  header.ac21_unknown_key = load_le64(block.data() + 8);
  header.ac21_compressed_data_crc = load_le64(block.data() + 16);
  reader.notify(2, "AC1021 header: CRC=" + hex64(load_le64(block.data())) + ", UnknownKey=" +
                       hex64(load_le64(block.data() + 8)) + ", CompressedDataCRC=" + hex64(load_le64(block.data() + 16)) +
                       ", ComprLen=" + std::to_string(compr_len));
  std::array<std::uint8_t, 272> hd{};
  if (compr_len >= 0) {
    (void)decompress_ac21(block.data(), block.size(), 0x20, static_cast<std::size_t>(compr_len), hd.data(), hd.size());
  } else {
    // Negative means stored uncompressed, with the length as its magnitude. Negating in unsigned
    // arithmetic also holds for the lowest 32-bit value, whose positive counterpart does not
    // exist.
    const std::uint32_t magnitude = 0u - static_cast<std::uint32_t>(compr_len);
    std::memcpy(hd.data(), block.data() + 0x20, std::min<std::uint32_t>(magnitude, 272));
  }
  auto field = [&](std::size_t at) { return load_le64(hd.data() + at); };
  Ac21HeaderData data;
  {
    // The order of these pointers is the layout in the file: entry i is read from byte 8 * i. The
    // assertion below guards their number but not their order, and the calls to field() with fixed
    // offsets must agree with it.
    std::uint64_t* fields[] = {
        &data.header_size, &data.file_size, &data.pages_map_crc_compressed, &data.pages_map_factor,
        &data.pages_map_crc_seed, &data.pages_map2_offset, &data.pages_map2_id, &data.pages_map_offset,
        &data.pages_map_id, &data.header2_offset, &data.pages_map_size_compressed, &data.pages_map_size_uncompressed,
        &data.page_count, &data.max_page_id, &data.fixed_20, &data.fixed_40, &data.pages_map_crc_uncompressed,
        &data.fixed_f800, &data.fixed_4, &data.fixed_1, &data.section_count, &data.sections_map_crc_uncompressed,
        &data.sections_map_size_compressed, &data.sections_map2_id, &data.sections_map_id,
        &data.sections_map_size_uncompressed, &data.sections_map_crc_compressed, &data.sections_map_factor,
        &data.sections_map_crc_seed, &data.stream_version, &data.crc_seed, &data.crc_seed_encoded, &data.random_seed,
        &data.header_crc64};
    static_assert(std::size(fields) * 8 == 0x110);
    for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = field(8 * i);
  }
  // The check values are not verified on reading; they are only reported.
  reader.notify(2, "AC1021 Header CRC-64 extracted: " + hex64(field(0x108)));
  reader.notify(2, "AC1021 CRC Seeds: CrcSeed=" + hex64(field(0xF0)) + ", CrcSeedEncoded=" + hex64(field(0xF8)) +
                       ", RandomSeed=" + hex64(field(0x100)));
  reader.notify(2, "AC1021 Pages Map CRC: compressed=" + hex64(field(0x10)) + ", uncompressed=" + hex64(field(0x80)) +
                       ", seed=" + hex64(field(0x20)));
  reader.notify(2, "AC1021 Sections Map CRC: compressed=" + hex64(field(0xD0)) + ", uncompressed=" +
                       hex64(field(0xA8)) + ", seed=" + hex64(field(0xE0)));
  auto pages = read_ac21_system_page(reader, field(0x38), field(0x50), field(0x58), field(0x18));
  if (auto* e = std::get_if<CadError>(&pages)) return *e;
  const auto& pm = std::get<std::vector<std::uint8_t>>(pages);
  // Page records hold a size and an id but no position. A page begins where the sizes before it
  // end: sizes 0x400 and 0x800 give offsets 0 and 0x400, counted from 0x480 in the file.
  std::uint64_t running = 0;
  for (std::size_t at = 0; at < pm.size(); at += 16) {
    if (pm.size() - at < 16) return ac21_short_read();
    const auto size = static_cast<std::int64_t>(load_le64(&pm[at]));
    const auto id = static_cast<std::int64_t>(load_le64(&pm[at + 8]));
    if (size == 0 && id == 0) break;
    // A negative id is filed under its magnitude, taken in unsigned arithmetic so that the lowest
    // value does not overflow. Its size still counts towards the following offsets, and a repeated
    // number replaces the earlier entry.
    const std::uint64_t number = id < 0 ? 0 - static_cast<std::uint64_t>(id) : static_cast<std::uint64_t>(id);
    header.pages[static_cast<std::uint32_t>(number)] = {running, static_cast<std::uint64_t>(size)};
    running += static_cast<std::uint64_t>(size);
  }
  reader.notify(2, "AC1021: Read " + std::to_string(header.pages.size()) + " page records from page map");
  const auto map_id = static_cast<std::uint32_t>(field(0xC0));
  auto found = header.pages.find(map_id);
  if (found == header.pages.end()) {
    return CadError::make(CadErrorKind::InvalidFormat, "Section map page ID " +
                                                           std::to_string(static_cast<std::int32_t>(map_id)) +
                                                           " not found in page records");
  }
  auto sections = read_ac21_system_page(reader, found->second.offset, field(0xB0), field(0xC8), field(0xD8));
  if (auto* e = std::get_if<CadError>(&sections)) return *e;
  const auto& sm = std::get<std::vector<std::uint8_t>>(sections);
  std::size_t at = 0;
  // The position never exceeds the map's size, since each step forward is checked first, so this
  // subtraction cannot wrap.
  while (sm.size() - at >= 64) {
    SectionDescriptor s;
    s.data_size = static_cast<std::int64_t>(load_le64(&sm[at]));
    s.page_size = static_cast<std::int64_t>(load_le64(&sm[at + 8]));
    s.encryption = static_cast<std::int64_t>(load_le64(&sm[at + 16]));
    s.hash_code = static_cast<std::int64_t>(load_le64(&sm[at + 24]));
    const auto name_length = static_cast<std::int64_t>(load_le64(&sm[at + 32]));
    s.encoding = static_cast<std::int64_t>(load_le64(&sm[at + 48]));
    const std::uint64_t page_count = load_le64(&sm[at + 56]);
    s.page_count = static_cast<std::int64_t>(page_count);
    at += 64;
    if (name_length > 0) {
      // A name longer than what is left ends the reading without an error, and the sections found
      // so far are kept.
      if (static_cast<std::uint64_t>(name_length) > sm.size() - at) break;
      std::u16string units;
      // The length is in bytes, two per UTF-16 unit with the low byte first. An odd last byte is
      // skipped but still counted in the advance.
      for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(name_length); i += 2) {
        units.push_back(static_cast<char16_t>(sm[at + i] | (sm[at + i + 1] << 8)));
      }
      while (!units.empty() && units.back() == 0) units.pop_back();
      s.name = lumetra::base::Utf16ToUtf8(units);
      at += static_cast<std::size_t>(name_length);
    }
    // The map's end limits the loop as well, so pages can hold fewer entries than page_count
    // states.
    for (std::uint64_t i = 0; i < page_count && sm.size() - at >= 56; ++i, at += 56) {
      SectionPage p;
      p.start_offset = load_le64(&sm[at]);
      p.size = load_le64(&sm[at + 8]);
      p.page_number = static_cast<std::int64_t>(load_le64(&sm[at + 16]));
      p.decompressed_size = load_le64(&sm[at + 24]);
      p.compressed_size = load_le64(&sm[at + 32]);
      p.checksum = load_le64(&sm[at + 40]);
      p.crc = load_le64(&sm[at + 48]);
      reader.notify(2, "  Section '" + s.name + "' page " + std::to_string(p.page_number) +
                           ": CRC=" + hex64(p.crc) + ", Checksum=" + hex64(p.checksum) +
                           ", CompSize=" + std::to_string(p.compressed_size) +
                           ", DecompSize=" + std::to_string(p.decompressed_size));
      s.pages.push_back(p);
    }
    // A descriptor without a name is dropped only here, after its page records have been stepped
    // over, so that the next descriptor is read from the right place.
    if (name_length > 0) header.sections.push_back(std::move(s));
  }
  reader.notify(2, "AC1021: Read " + std::to_string(header.sections.size()) + " section descriptors from section map");
  header.ac21_header_data = data;
  header.ac21 = true;
  return std::nullopt;
}

// Works in batches: pages are looked up and loaded one after another, decoded in parallel, then
// joined in list order. Messages are sent only from the serial parts.
std::variant<std::vector<std::uint8_t>, CadError> read_ac21_section(DwgReader& reader, const SectionDescriptor& s,
                                                                   const DwgFileHeader& header) {
  const std::uint64_t bound = page_bound(reader);
  if (s.data_size < 0 || static_cast<std::uint64_t>(s.data_size) > bound) {
    return CadError::make(CadErrorKind::InvalidFormat,
                          "AC1021 section '" + s.name + "' claims " + std::to_string(s.data_size) + " bytes");
  }
  std::vector<std::uint8_t> result;
  result.reserve(static_cast<std::size_t>(s.data_size));
  // Each worker changes only its own task, so the decoding needs no lock.
  struct Task {
    std::vector<std::uint8_t> image;
    std::size_t blocks = 0;
    std::uint64_t compressed = 0, decompressed = 0;
    std::vector<std::uint8_t> out;
    std::int64_t page_number = 0;
    std::string bad;  // why the page could not be read
    std::optional<CadError> decode_error;
  };
  std::size_t bad_pages = 0;
  // Limits how many pages are held in memory at once, while giving each thread about two to work
  // on.
  const std::size_t batch = 2 * std::max<std::size_t>(1, lumetra::base::ResolveThreadCount(0));
  std::uint64_t total = 0;
  for (std::size_t first = 0; first < s.pages.size(); first += batch) {
    std::vector<Task> tasks;
    for (std::size_t i = first; i < std::min(first + batch, s.pages.size()); ++i) {
      const SectionPage& sp = s.pages[i];
      total += sp.decompressed_size;
      // The single size is tested as well as the sum, so a huge value that makes the sum wrap is
      // still caught. This error is returned even with failsafe on.
      if (sp.decompressed_size > bound || total > bound + 0x10000) {
        return CadError::make(CadErrorKind::InvalidFormat, "AC1021 page " + std::to_string(sp.page_number) +
                                                               " of section '" + s.name + "' claims " +
                                                               std::to_string(sp.decompressed_size) + " bytes");
      }
      Task t;
      t.page_number = sp.page_number;
      t.compressed = sp.compressed_size;
      t.decompressed = sp.decompressed_size;
      // With failsafe on, a page that cannot be read is marked bad and stands as zeros.
      auto bad = [&](const CadError& e) -> std::optional<CadError> {
        // An empty result tells the caller to go on with the page marked bad. The lambda writes to
        // t by reference, so it must be called before t is moved into the list.
        if (!reader.failsafe) return e;
        t.bad = format_error(e);
        return std::nullopt;
      };
      auto loc = header.pages.find(static_cast<std::uint32_t>(sp.page_number));
      if (loc == header.pages.end()) {
        if (!reader.failsafe) {
          return CadError::make(CadErrorKind::Parse, "Page " + std::to_string(sp.page_number) + " not found in page map");
        }
        t.bad = "page " + std::to_string(sp.page_number) + " not found in page map";
      } else if (s.encoding == 1) {
        const std::uint64_t at = 0x480 + loc->second.offset;
        // Uncompressed pages are plain file bytes without interleaving. They must be present in
        // full, where a coded page is filled up with zeros.
        if (at > reader.data.size() || reader.data.size() - at < sp.decompressed_size) {
          if (auto e = bad(ac21_short_read())) return *e;
        } else {
          t.out.assign(reader.data.begin() + static_cast<std::ptrdiff_t>(at),
                       reader.data.begin() + static_cast<std::ptrdiff_t>(at + sp.decompressed_size));
        }
      } else {
        auto geometry = ac21_page_geometry(sp.compressed_size, 1, 251);
        if (auto* g = std::get_if<Ac21PageGeometry>(&geometry); g != nullptr && g->coded_length > bound) {
          // Putting the error into the same variant lets the test below deal with both kinds of
          // refusal.
          geometry = page_size_error(g->data_length, sp.compressed_size, 1, g->aligned);
        }
        if (auto* e = std::get_if<CadError>(&geometry)) {
          if (auto failed = bad(*e)) return *failed;
        } else {
          const Ac21PageGeometry& g = std::get<Ac21PageGeometry>(geometry);
          t.blocks = static_cast<std::size_t>(g.blocks);
          t.image = take_image(reader, loc->second.offset, static_cast<std::size_t>(g.coded_length));
        }
      }
      tasks.push_back(std::move(t));
    }
    lumetra::base::ParallelFor(tasks.size(), 0, [&](std::size_t i) {
      Task& t = tasks[i];
      // A coded page always has at least 255 image bytes, so an empty image means that the page is
      // bad or was already copied plainly.
      if (t.image.empty()) return;
      std::vector<std::uint8_t> data = deinterleave(t.image.data(), t.image.size(), t.blocks, 251, t.blocks * 251);
      if (t.compressed == t.decompressed) {
        data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(t.compressed, data.size())));
        t.out = std::move(data);
        return;
      }
      // The decoder may read on past the stream's length, and these zeros give it something to
      // read there.
      data.resize(data.size() + 64, 0);
      t.out.assign(static_cast<std::size_t>(t.decompressed) + 64, 0);
      if (!decompress_ac21(data.data(), data.size(), 0,
                           static_cast<std::size_t>(std::min<std::uint64_t>(t.compressed, data.size())), t.out.data(),
                           t.out.size())) {
        // Kept in the task rather than returned from the worker. The loop after the parallel part
        // decides, so the error reported is that of the first bad page in order, whichever thread
        // ended first.
        t.decode_error = CadError::make(CadErrorKind::Decompression, "AC1021 page " + std::to_string(t.page_number) +
                                                                         " of section '" + s.name +
                                                                         "' is not a well-formed stream");
        t.bad = format_error(*t.decode_error);
      }
      t.out.resize(static_cast<std::size_t>(t.decompressed));
    });
    for (const Task& t : tasks) {
      if (t.decode_error && !reader.failsafe) return *t.decode_error;
      if (!t.bad.empty()) {
        ++bad_pages;
        reader.notify(3, "Failsafe: skipped corrupt page " + std::to_string(t.page_number) + " in section '" + s.name +
                             "': " + t.bad);
        // Zeros of the page's full size keep the pages after it at their proper places in the
        // section.
        result.insert(result.end(), static_cast<std::size_t>(t.decompressed), 0);
        continue;
      }
      result.insert(result.end(), t.out.begin(), t.out.end());
    }
  }
  if (bad_pages != 0) {
    reader.notify(2, "Failsafe: " + std::to_string(bad_pages) + " of " + std::to_string(s.pages.size()) +
                         " pages skipped in section '" + s.name + "'");
  }
  // Pages may decode to more than the section holds, and the excess is cut off. A shorter result
  // is returned as it is, without padding.
  if (result.size() > static_cast<std::size_t>(s.data_size)) result.resize(static_cast<std::size_t>(s.data_size));
  return result;
}

}  // namespace dwgforge::io::dwg
