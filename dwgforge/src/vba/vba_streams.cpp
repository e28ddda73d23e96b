/*
 * Reads and writes the streams that hold a VBA project's directory and module source. Reading
 * unpacks the container, splits the directory into typed records and gathers module descriptions
 * from them; each description then gives parse_vba_module_stream its offset and code page. Parsed
 * objects hold their values beside original copies and the bytes they came from. The writers
 * compare values with originals and give back the stored bytes when nothing differs; otherwise
 * they build the stream from uncompressed chunks.
 */
#include "vba/vba_streams.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/text.h"

namespace dwgforge::vba {

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kChunk = 4096;
constexpr std::size_t kMaxExpansion = 1024;         // above the container's greatest ratio (4096 : 5)
// 64 MiB. This limit takes over from the ratio once the input passes 65536 bytes, since 65536 *
// 1024 is the same amount.
constexpr std::size_t kMaxPlain = std::size_t{64} << 20;
// Records of a "dir" stream: a project holds a few per module. Empty records of six
// bytes could otherwise make millions from a small stream.
constexpr std::size_t kMaxDirRecords = std::size_t{1} << 20;

std::uint16_t le16(const std::uint8_t* p) { return lumetra::base::LoadLE<std::uint16_t>(p); }
std::uint32_t le32(const std::uint8_t* p) { return lumetra::base::LoadLE<std::uint32_t>(p); }

void put16(Bytes& b, std::uint16_t v) { append_le(b, v); }
void put32(Bytes& b, std::uint32_t v) { append_le(b, v); }
void append(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

// The code page a project number stands for; every number the table does not name
// is Windows-1252.
int table_code_page(std::uint16_t n) {
  switch (n) {
    case 866: case 874: case 932: case 936: case 949: case 950: case 1250: case 1251: case 1253: case 1254:
    case 1255: case 1256: case 1257: case 1258: case 65001:
      return n;
    default: return lumetra::base::kCodePageWindows1252;
  }
}

std::string_view chars(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// A compressed chunk's data (after its header) into `out`.
bool decompress_chunk(std::span<const std::uint8_t> in, Bytes& out) {
  const std::size_t start = out.size();
  std::size_t at = 0;
  while (at < in.size() && out.size() - start < kChunk) {
    const std::uint8_t flags = in[at++];
    for (int bit = 0; bit < 8 && at < in.size() && out.size() - start < kChunk; ++bit) {
      if ((flags & (1u << bit)) == 0) {
        out.push_back(in[at++]);
        continue;
      }
      if (in.size() - at < 2) return false;
      const std::uint16_t token = le16(in.data() + at);
      at += 2;
      const std::size_t produced = out.size() - start;
      // The split of the token's 16 bits moves as the chunk grows. With 20 bytes produced, 16 is
      // too small and 32 is enough, so the offset gets 5 bits and the length 11. Token 0x1802 then
      // means offset 3 + 1 = 4 and length 2 + 3 = 5.
      unsigned offset_bits = 4;
      while (offset_bits < 12 && (std::size_t{1} << offset_bits) < produced) ++offset_bits;
      const unsigned length_bits = 16 - offset_bits;
      const std::size_t offset = (token >> length_bits) + 1u;
      const std::size_t length = (token & ((1u << length_bits) - 1u)) + 3u;
      // A copy may not reach back into an earlier chunk's output. A token as the chunk's first
      // item fails here too, as nothing is produced yet.
      if (offset > produced) return false;
      // Copied byte by byte because source and target may overlap: offset 1 repeats the last byte.
      for (std::size_t k = 0; k < length && out.size() - start < kChunk; ++k) out.push_back(out[out.size() - offset]);
    }
  }
  return true;
}

// The id chooses the type, but a fixed-size value must also fit: a record 49 of three bytes falls
// through to raw binary, so odd data is kept instead of refused.
VbaRecordValue record_value(std::uint16_t id, std::span<const std::uint8_t> data, std::uint16_t code_page) {
  switch (id) {
    case 1: case 2: case 7: case 8: case 20: case 30: case 49:
      if (data.size() == 4) return le32(data.data());
      break;
    case 3: case 15: case 19: case 44:
      if (data.size() == 2) return le16(data.data());
      break;
    case 16: case 33: case 34: case 37: case 40: case 43:
      if (data.empty()) return VbaMarker{};
      break;
    case 9:
      if (data.size() >= 6) return VbaProjectVersion{le32(data.data()), le16(data.data() + 4)};
      break;
    case 4: case 5: case 6: case 12: case 22: case 25: case 26: case 28: case 61: {
      std::span<const std::uint8_t> text = data;
      // One closing zero is left out of the text, while encoded keeps the data whole for writing
      // back an unedited string.
      if (!text.empty() && text.back() == 0) text = text.first(text.size() - 1);
      VbaAnsiString s;
      s.value = decode_vba_text(text, code_page);
      s.original_value = s.value;
      s.original_code_page = code_page;
      s.encoded = binary_records_from_bytes(data);
      return s;
    }
    case 50: case 60: case 62: case 64: case 71: case 72: {
      std::u16string units;
      // Text ends at the first zero unit, and an odd last byte is not read.
      for (std::size_t k = 0; k + 1 < data.size(); k += 2) {
        const std::uint16_t u = le16(data.data() + k);
        if (u == 0) break;
        units.push_back(static_cast<char16_t>(u));
      }
      VbaUnicodeString s;
      s.value = lumetra::base::Utf16ToUtf8(units);
      s.original_value = s.value;
      s.encoded = binary_records_from_bytes(data);
      return s;
    }
    default: break;
  }
  return binary_records_from_bytes(data);
}

const std::string* text_of(const VbaRecordValue& v) {
  if (const auto* a = std::get_if<VbaAnsiString>(&v)) return &a->value;
  if (const auto* u = std::get_if<VbaUnicodeString>(&v)) return &u->value;
  return nullptr;
}

}  // namespace

// Any damaged chunk gives nullopt, not the part unpacked so far. The signature byte alone gives an
// empty result, which is not a failure.
std::optional<Bytes> decompress_ovba(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes[0] != 0x01) return std::nullopt;
  Bytes out;
  std::size_t at = 1;
  while (at < bytes.size()) {
    // A chunk of five bytes can stand for 4096: more than the format can hold, or
    // than any project needs, is refused before it is made.
    if (out.size() > std::min<std::size_t>(kMaxExpansion * bytes.size(), kMaxPlain)) return std::nullopt;
    if (bytes.size() - at < 2) return std::nullopt;
    const std::uint16_t header = le16(bytes.data() + at);
    if (((header >> 12) & 7u) != 3u) return std::nullopt;
    // The low 12 bits hold the chunk's size less 3: 0x3FFF gives 4095 + 3 = 4098, two header bytes
    // and 4096 of data.
    const std::size_t length = (header & 0x0FFFu) + 3u;  // header included
    if (bytes.size() - at < length) return std::nullopt;
    const std::span<const std::uint8_t> data = bytes.subspan(at + 2, length - 2);
    if ((header & 0x8000u) != 0) {
      if (!decompress_chunk(data, out)) return std::nullopt;
    } else {
      out.insert(out.end(), data.begin(), data.end());
    }
    at += length;
  }
  return out;
}

Bytes compress_ovba_raw(std::span<const std::uint8_t> bytes) {
  Bytes out{0x01};
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    // Ten bytes give 0x3009, which decompress_ovba reads as 9 + 3 = 12 bytes with the header. Bit
    // 15 stays clear to mark the data as not compressed.
    put16(out, static_cast<std::uint16_t>((n - 1) | 0x3000u));
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  return out;
}

std::string decode_vba_text(std::span<const std::uint8_t> bytes, std::uint16_t code_page) {
  using namespace lumetra::base;
  // A byte order mark overrides the code page and is dropped from the text.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    return SanitizeUtf8(chars(bytes.subspan(3)));
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return Utf16BytesToUtf8(chars(bytes.subspan(2)), false);
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return Utf16BytesToUtf8(chars(bytes.subspan(2)), true);
  return DecodeCodePage(chars(bytes), table_code_page(code_page));
}

Bytes encode_vba_text(const std::string& text, std::uint16_t code_page) {
  using namespace lumetra::base;
  const int page = table_code_page(code_page);
  Bytes out;
  // Encoding one character at a time lets a lone '?' be traced to its character: under
  // Windows-1252, U+4E2D becomes a numeric reference with 20013, while a real question mark stays.
  for (const char32_t cp : Utf8ToUtf32(text)) {
    std::string one;
    AppendUtf8(one, cp);
    std::string encoded = EncodeCodePage(one, page);
    // The encoder marks a character it lacks with '?'.
    if (cp != U'?' && encoded == "?") encoded = "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";";
    out.insert(out.end(), encoded.begin(), encoded.end());
  }
  return out;
}

std::optional<VbaDirectoryStream> parse_vba_dir_stream(std::span<const std::uint8_t> bytes) {
  const std::optional<Bytes> plain = decompress_ovba(bytes);
  if (!plain) return std::nullopt;
  struct Raw {
    std::uint16_t id;
    std::size_t at, size;
  };
  std::vector<Raw> raw;
  // The records end where only zero bytes follow (found once, not at every record).
  std::size_t end = plain->size();
  while (end > 0 && (*plain)[end - 1] == 0) --end;
  std::size_t at = 0;
  while (true) {
    // The trimmed end only decides whether another record starts. Sizes are checked against the
    // full length, because the last record's own zeros lie past end: a closing 10 00 00 00 00 00
    // puts end after its first byte, yet all six belong to the record.
    if (at >= end) break;
    if (plain->size() - at < 6) return std::nullopt;
    const std::uint16_t id = le16(plain->data() + at);
    std::size_t size = le32(plain->data() + at + 2);
    // The size field of record 9 leaves out the two bytes of the minor version, which is why the
    // writer stores 4 ahead of six bytes.
    if (id == 9) size += 2;
    if (plain->size() - at - 6 < size) return std::nullopt;
    if (raw.size() == kMaxDirRecords) return std::nullopt;
    raw.push_back({id, at + 6, size});
    at += 6 + size;
    if (at == plain->size()) break;
  }
  VbaDirectoryStream dir;
  // The code page is found before any text is decoded, as text records may come ahead of record 3.
  for (const Raw& r : raw) {
    if (r.id == 3 && r.size >= 2) {
      dir.code_page = le16(plain->data() + r.at);
      break;
    }
  }
  for (const Raw& r : raw)
    dir.records.push_back({r.id, record_value(r.id, std::span(*plain).subspan(r.at, r.size), dir.code_page)});
  // The baseline for write_vba_dir_stream: edits must leave these copies alone, or a change goes
  // unnoticed and the old bytes are written.
  dir.original_code_page = dir.code_page;
  dir.original_records = dir.records;
  dir.compressed = binary_records_from_bytes(bytes);
  return dir;
}

std::vector<VbaModuleInfo> collect_vba_modules(const VbaDirectoryStream& dir) {
  std::vector<VbaModuleInfo> modules;
  VbaModuleInfo current;
  for (const VbaDirectoryRecord& r : dir.records) {
    const std::string* text = text_of(r.value);
    // When a module has both an ANSI and a Unicode name, the later record wins.
    if ((r.id == 25 || r.id == 71) && text != nullptr) current.name = *text;
    if ((r.id == 26 || r.id == 50) && text != nullptr) current.stream_name = *text;
    if (r.id == 49) {
      if (const auto* offset = std::get_if<std::uint32_t>(&r.value)) current.source_offset = *offset;
    }
    // Record 43 closes a module. One without a stream name is dropped, and current is cleared
    // either way so that nothing carries over to the next.
    if (r.id == 43) {
      if (!current.stream_name.empty()) {
        current.code_page = dir.code_page;
        modules.push_back(current);
      }
      current = {};
    }
  }
  return modules;
}

std::optional<VbaModuleStream> parse_vba_module_stream(std::span<const std::uint8_t> bytes,
                                                       const VbaModuleInfo& module) {
  // An offset equal to the size passes here but leaves nothing to unpack, and decompress_ovba
  // refuses empty input.
  if (bytes.size() < module.source_offset) return std::nullopt;
  const std::span<const std::uint8_t> compressed = bytes.subspan(module.source_offset);
  const std::optional<Bytes> source = decompress_ovba(compressed);
  if (!source) return std::nullopt;
  VbaModuleStream m;
  m.source_offset = m.original_source_offset = module.source_offset;
  m.code_page = m.original_code_page = module.code_page;
  m.performance_cache = binary_records_from_bytes(bytes.first(module.source_offset));
  m.source = m.original_source = decode_vba_text(*source, module.code_page);
  m.compressed_source = binary_records_from_bytes(compressed);
  return m;
}

Bytes write_vba_dir_stream(const VbaDirectoryStream& dir) {
  if (dir.code_page == dir.original_code_page && dir.records == dir.original_records)
    return concat_binary_records(dir.compressed);
  const bool same_page = dir.code_page == dir.original_code_page;
  Bytes records;
  for (const VbaDirectoryRecord& r : dir.records) {
    put16(records, r.id);
    if (const auto* version = std::get_if<VbaProjectVersion>(&r.value)) {
      put32(records, 4);
      put32(records, version->major);
      put16(records, version->minor);
      continue;
    }
    // A VbaMarker matches none of the branches below, so it goes out with size 0.
    Bytes data;
    if (const auto* u16 = std::get_if<std::uint16_t>(&r.value)) {
      put16(data, *u16);
    } else if (const auto* u32 = std::get_if<std::uint32_t>(&r.value)) {
      put32(data, *u32);
    } else if (const auto* a = std::get_if<VbaAnsiString>(&r.value)) {
      // Stored bytes fit only the page they were read with, so a new code page encodes even
      // unedited strings again.
      if (a->value == a->original_value && same_page) {
        data = concat_binary_records(a->encoded);
      } else {
        data = encode_vba_text(a->value, dir.code_page);
        data.push_back(0);
      }
    } else if (const auto* u = std::get_if<VbaUnicodeString>(&r.value)) {
      if (u->value == u->original_value) {
        data = concat_binary_records(u->encoded);
      } else {
        for (const char16_t unit : lumetra::base::Utf8ToUtf16(u->value)) put16(data, unit);
      }
    } else if (const auto* b = std::get_if<std::vector<BinaryRecord>>(&r.value)) {
      data = concat_binary_records(*b);
    }
    put32(records, static_cast<std::uint32_t>(data.size()));
    append(records, data);
  }
  return compress_ovba_raw(records);
}

Bytes write_vba_module_stream(const VbaModuleStream& module) {
  Bytes out = concat_binary_records(module.performance_cache);
  // Cuts the cache or fills it with zeros so that the source starts exactly at source_offset.
  // Readers take that offset from the directory's record 49, so a changed one must be set there
  // too.
  out.resize(module.source_offset, 0);
  // The code page counts as well as the text, since the same text needs other bytes under another
  // page.
  if (module.source == module.original_source && module.code_page == module.original_code_page &&
      module.source_offset == module.original_source_offset) {
    append(out, concat_binary_records(module.compressed_source));
  } else {
    append(out, compress_ovba_raw(encode_vba_text(module.source, module.code_page)));
  }
  return out;
}

}  // namespace dwgforge::vba
