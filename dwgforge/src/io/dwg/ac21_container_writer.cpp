/*
 * Builds the file in memory, in file order, from a reserved 0x480-byte front to a closing header
 * block. add_section cuts a section into pages, codes them in parallel through
 * encode_ac21_data_page and appends them; finish then adds the sections map, the pages map and the
 * header blocks. The shared state is out_, the bytes so far, and placed_, the id and room of the
 * pages appended up to the sections map. Each map describes what was written before it, so
 * sections come first and finish comes last, once, since it gives out_ away. The filler bytes come
 * from a generator with a fixed start, so equal input gives equal output.
 */
#include "io/dwg/ac21_container_writer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/parallel_for.h"
#include "base/text.h"
#include "io/dwg/ac21_compressor.h"
#include "io/dwg/dwg_checksums.h"

namespace dwgforge::io::dwg {
namespace {

// Bytes are taken by shifting, so the result is little-endian whatever the byte order of the
// machine.
void store_le64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void append_le64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void append_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Divides instead of masking, so `to` may be any nonzero value; 0 stays 0.
std::uint64_t round_up(std::uint64_t v, std::uint64_t to) { return (v + to - 1) / to * to; }

// --- checks ---------------------------------------------------------------------

// The seed the checks derive from a byte count.
std::uint64_t seed_of(std::uint64_t t) {
  // g is not cut to 32 bits: from a count of 20,057 on it exceeds them, and its high bits are ORed
  // into the upper half next to h. Masking g would change the seeds of larger pages.
  const std::uint64_t g = (t & 0xFFFFFFFFu) * 214013u + 2531011u;
  const std::uint64_t h = (g * 214013u + 2531011u) & 0xFFFFFFFFu;
  return (h << 32) | g;
}

// The CRC of a page or a map: its own count decides the seed.
std::uint64_t page_crc(const std::uint8_t* d, std::size_t n) { return crc64_reflected(seed_of(n), d, n); }

// An Adler-style pair of sums that starts from a value derived from the length instead of from 1
// and 0. For n = 0 the loop is skipped and the two starting halves come back unreduced.
std::uint64_t page_checksum64(const std::uint8_t* d, std::size_t n) {
  const std::uint32_t x = static_cast<std::uint32_t>(n) * 214013u + 2531011u;
  std::uint32_t a = x & 0xFFFF, b = x >> 16;
  for (std::size_t i = 0; i < n;) {
    // 5552 bytes is the longest run for which b still fits 32 bits before the modulo is taken.
    // With a and b both starting at 0xFFFF there is still room for it.
    const std::size_t run = std::min<std::size_t>(5552, n - i);
    for (std::size_t j = 0; j < run; ++j) {
      a += d[i + j];
      b += a;
    }
    a %= 65521;
    b %= 65521;
    i += run;
  }
  return (static_cast<std::uint64_t>(b) << 16) | a;
}

}  // namespace

std::uint64_t ac21_count_seed(std::uint64_t count) { return seed_of(count); }

namespace {

// Rotates all 64 bits left, but by y modulo 32 only. A count of 0 is answered apart because a
// shift by 64 is undefined.
std::uint64_t rot(std::uint64_t x, std::uint64_t y) {
  const unsigned s = static_cast<unsigned>(y % 32);
  return s == 0 ? x : (x << s) | (x >> (64 - s));
}

// --- the filler of random fields and padding -------------------------------------

class RandomSource {
 public:
  RandomSource() {
    w_[0] = w_[1] = 1;
    for (std::size_t i = 2; i < 624; ++i) w_[i] = 1812433253u * (w_[i - 1] ^ (w_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    // The first 128 words are set aside for fill, and index_ starts behind them, so the two uses
    // do not share words of the starting state.
    std::copy(w_.begin(), w_.begin() + 128, pool_.begin());
  }
  std::uint64_t next_u64() {
    step(2);
    return w_[index_] | (static_cast<std::uint64_t>(w_[index_ + 1]) << 32);
  }
  // Hides the low ten bits of v in a random value. The masks clear bits 5, 11, 17 and so on to 59,
  // and the loop puts bit 9 of v at bit 5 down to bit 0 of v at bit 59; v = 1 therefore sets only
  // bit 59.
  std::uint64_t next_with_seed(std::uint64_t v) {
    step(2);
    std::uint64_t r = (w_[index_] & 0xDF7DF7DFu) | (static_cast<std::uint64_t>(w_[index_ + 1] & 0xF7DF7DF7u) << 32);
    for (int k = 0; k < 10; ++k) {
      if (((v >> (9 - k)) & 1) != 0) r |= 1ull << (5 + 6 * k);
    }
    return r;
  }
  void fill(std::uint8_t* d, std::size_t n) {
    // The pool position is local, so each call starts again with the same 512 bytes. A call for no
    // more than that leaves index_ alone and does not disturb the values next_u64 gives
    // afterwards.
    std::size_t pool = 0;
    auto word = [&]() -> std::uint32_t {
      if (pool < pool_.size()) return pool_[pool++];
      step(1);
      return w_[index_];
    };
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const std::uint32_t x = word();
      for (int b = 0; b < 4; ++b) d[i + b] = static_cast<std::uint8_t>(x >> (8 * b));
    }
    // The last one to three bytes take the low end of one more word; its other bytes are dropped.
    if (i < n) {
      const std::uint32_t x = word();
      for (int b = 0; i < n; ++i, ++b) d[i] = static_cast<std::uint8_t>(x >> (8 * b));
    }
  }

 private:
  // Moves forward before the read, so the caller uses w_[index_] up to w_[index_ + by - 1]. When
  // those would pass word 623, the whole state is regenerated in place and reading restarts at 0;
  // a leftover word is skipped.
  void step(std::size_t by) {
    index_ += by;
    if (index_ + by > 624) {
      for (std::size_t i = 0; i < 624; ++i) {
        const std::uint32_t y = (w_[i] & 0x80000000u) | (w_[(i + 1) % 624] & 0x7FFFFFFFu);
        w_[i] = w_[(i + 397) % 624] ^ (y >> 1) ^ ((w_[(i + 1) % 624] & 1) != 0 ? 0x9908B0DFu : 0u);
      }
      index_ = 0;
    }
  }
  std::array<std::uint32_t, 624> w_{};
  std::array<std::uint32_t, 128> pool_{};
  std::size_t index_ = 128;
};

// What add_section needs to know about a section: encoding picks the page form in
// encode_ac21_data_page, page_size is the most data one page holds, and hash goes into the
// sections map unchanged.
struct Properties {
  const char* name;
  std::uint32_t hash;
  std::uint32_t encoding;
  std::uint32_t page_size;
};
constexpr Properties kSections[] = {
    {"AcDb:Header", 0x32B803D9, 4, 0x800},        {"AcDb:AuxHeader", 0x54F0050A, 4, 0x800},
    {"AcDb:Classes", 0x3F54045F, 4, 0xF800},      {"AcDb:Handles", 0x3F6E0450, 4, 0xF800},
    {"AcDb:Template", 0x4A1404CE, 4, 0x400},      {"AcDb:AcDbObjects", 0x674C05A9, 4, 0xF800},
    {"AcDb:ObjFreeSpace", 0x77E2061F, 4, 0xF800}, {"AcDb:RevHistory", 0x60A205B3, 4, 0x1000},
    {"AcDb:SummaryInfo", 0x717A060F, 1, 0x80},    {"AcDb:Preview", 0x40AA0473, 1, 0x400},
    {"AcDb:AppInfo", 0x3FA0043E, 1, 0x300},       {"AcDb:FileDepList", 0x6C4205CA, 1, 0x100},
    {"AcDb:Security", 0x4A0204EA, 1, 0xF800},     {"AcDb:VBAProject", 0x586E0544, 1, 0xF800},
    // Data storage kept from a drawing that held it: coded as the objects are; no
    // hash code is known for it, and readers find it by its name.
    {"AcDb:AcDsPrototype_1b", 0, 4, 0xF800},
};
// The order of sections in the map, independent of the order in which they were added. A name that
// is not listed here sorts behind all of these.
constexpr const char* kMapOrder[] = {"AcDb:Security",    "AcDb:FileDepList", "AcDb:VBAProject",  "AcDb:AppInfo",
                                     "AcDb:Preview",     "AcDb:SummaryInfo", "AcDb:RevHistory",  "AcDb:AcDbObjects",
                                     "AcDb:ObjFreeSpace", "AcDb:Template",   "AcDb:Handles",     "AcDb:Classes",
                                     "AcDb:AuxHeader",   "AcDb:Header"};

}  // namespace

// Each code word is divided by the generator polynomial and the remainder becomes its parity. k
// must be below 255 so that there is parity, and the polynomial must include its x^8 term and be
// primitive, or the tables would not cover all 255 nonzero values.
std::vector<std::uint8_t> rs_encode_interleaved(const std::uint8_t* data, std::size_t size, std::size_t blocks,
                                                std::size_t k, unsigned polynomial) {
  // The powers are stored twice over so that log[a] + log[b], at most 508, indexes directly
  // without a modulo. Zero has no logarithm, which is why mul tests for it.
  std::array<std::uint8_t, 510> exp{};
  std::array<std::uint8_t, 256> log{};
  unsigned x = 1;
  for (unsigned i = 0; i < 255; ++i) {
    exp[i] = static_cast<std::uint8_t>(x);
    log[x] = static_cast<std::uint8_t>(i);
    x <<= 1;
    if (x >= 0x100) x ^= polynomial;
  }
  for (unsigned i = 255; i < 510; ++i) exp[i] = exp[i - 255];
  auto mul = [&](std::uint8_t a, std::uint8_t b) -> std::uint8_t {
    return a == 0 || b == 0 ? 0 : exp[log[a] + log[b]];
  };
  const std::size_t parity = 255 - k;
  std::vector<std::uint8_t> g(parity + 1, 0);
  g[0] = 1;
  // Multiplies in one root for each power from k to 254: four roots for k = 251, sixteen for k =
  // 239. g holds the highest power first, and t runs downward so that g[t - 1] is still the old
  // coefficient when it is used.
  for (std::size_t e = k, degree = 0; e <= 254; ++e, ++degree) {
    for (std::size_t t = degree + 1; t >= 1; --t) g[t] ^= mul(g[t - 1], exp[e]);
  }
  std::vector<std::uint8_t> out(blocks * 255, 0);
  std::vector<std::uint8_t> reg(parity);
  for (std::size_t i = 0; i < blocks; ++i) {
    std::fill(reg.begin(), reg.end(), 0);
    for (std::size_t j = 0; j < k; ++j) {
      // Positions behind the data count as zeros, so a short last code word needs no padding by
      // the caller.
      const std::size_t at = i * k + j;
      const std::uint8_t m = at < size ? data[at] : 0;
      // Byte j of code word i lies at i + j * blocks: with three blocks, byte 2 of word 1 is at 7.
      out[i + j * blocks] = m;
      // One step of the division: the incoming byte meets the leading remainder byte, and the
      // register shifts by one while that multiple of the generator is taken off.
      const std::uint8_t f = m ^ reg[0];
      for (std::size_t p = 0; p + 1 < parity; ++p) reg[p] = reg[p + 1] ^ mul(f, g[p + 1]);
      reg[parity - 1] = mul(f, g[parity]);
    }
    for (std::size_t p = 0; p < parity; ++p) out[i + (k + p) * blocks] = reg[p];
  }
  return out;
}

// Reserves 0x80 bytes for the plain head and 0x400 for the header block. finish can fill both only
// when the maps are placed; pages start at 0x480.
Ac21ContainerWriter::Ac21ContainerWriter(std::uint16_t code_page) : code_page_(code_page), out_(0x480, 0) {}

// Only grows the output with zeros; a smaller size changes nothing.
void Ac21ContainerWriter::pad_to(std::size_t size) {
  if (out_.size() < size) out_.resize(size, 0);
}

Ac21CodedPage encode_ac21_data_page(const std::uint8_t* data, std::size_t w, std::uint64_t encoding, bool compress) {
  Ac21CodedPage page;
  page.data_size = w;
  // The checksum covers the data before compression, while crc below covers the bytes as stored.
  page.checksum = page_checksum64(data, w);
  if (encoding == 1) {
    // The data stored plain (with zeros to a multiple of 8), the parity of each code
    // word behind it; the code words are filled out with the random filler.
    const std::size_t l = static_cast<std::size_t>(round_up(w, 8));
    // For 0x300 bytes l is 768, giving four code words and 768 + 16 = 784 stored bytes. The filler
    // behind l enters the parity but is not itself written.
    const std::size_t blocks = (l + 250) / 251;
    std::vector<std::uint8_t> input(blocks * 251, 0);
    std::memcpy(input.data(), data, w);
    RandomSource random;
    random.fill(input.data() + l, input.size() - l);
    const std::vector<std::uint8_t> coded = rs_encode_interleaved(input.data(), input.size(), blocks, 251, 0x11D);
    page.bytes.assign(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(l));
    for (std::size_t i = 0; i < blocks; ++i) {
      // Takes the parity out of its interleaved order, so the four bytes of each code word stand
      // together.
      for (std::size_t p = 0; p < 4; ++p) page.bytes.push_back(coded[(251 + p) * blocks + i]);
    }
    // Equal sizes tell a reader that the page is not compressed; `compress` has no effect on this
    // encoding.
    page.stored_size = w;
    page.crc = page_crc(data, w);
    return page;
  }
  std::vector<std::uint8_t> packed = compress_ac21(data, w);
  // Must be strictly shorter: a packed page of the same size as its data would be read as
  // uncompressed.
  const bool keep = compress && packed.size() < w;
  const std::uint8_t* stored = keep ? packed.data() : data;
  const std::size_t s = keep ? packed.size() : w;
  // The count follows from the size rounded up to 8, as a reader derives it from stored_size. For
  // 250 stored bytes that is 256 and so two code words, where the bare size would give one.
  const std::size_t blocks = static_cast<std::size_t>((round_up(s, 8) + 250) / 251);
  page.bytes = rs_encode_interleaved(stored, s, blocks, 251, 0x11D);
  page.stored_size = s;
  page.crc = page_crc(stored, s);
  return page;
}

bool Ac21ContainerWriter::add_section(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const auto began = std::chrono::steady_clock::now();
  const bool perf = std::getenv("PERF") != nullptr;
  const Properties* props = nullptr;
  for (const Properties& p : kSections) {
    if (name == p.name) props = &p;
  }
  // Returns before anything is changed, so an unknown name leaves the output and the ids as they
  // were.
  if (props == nullptr) return false;
  Section s;
  s.name = name;
  s.data_size = bytes.size();
  s.page_size = props->page_size;
  // The preview always fits one page: 5000 bytes give a page size of 5024.
  if (name == "AcDb:Preview") s.page_size = std::max<std::uint64_t>(0x400, round_up(bytes.size(), 32));
  s.hash = props->hash;
  s.encoding = props->encoding;
  // Empty input gives no pages, yet the section is still recorded in the map. In pages of 0xF800,
  // 100,000 bytes take two, the second holding 36,512.
  const std::uint64_t page_count = (bytes.size() + s.page_size - 1) / s.page_size;
  // Batches of twice the worker count bound the coded pages held at once; ids and
  // positions are given on this thread in page order.
  const std::size_t batch = 2 * std::max<std::size_t>(1, lumetra::base::ResolveThreadCount(threads_));
  std::vector<Ac21CodedPage> coded;
  for (std::uint64_t first = 0; first < page_count; first += batch) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(batch, page_count - first));
    coded.assign(count, {});
    // Each task writes only its own slot of coded and otherwise reads, so no lock is needed.
    lumetra::base::ParallelFor(count, threads_, [&](std::size_t i) {
      const std::uint64_t start = (first + i) * s.page_size;
      const std::size_t w = static_cast<std::size_t>(std::min<std::uint64_t>(s.page_size, bytes.size() - start));
      coded[i] = encode_ac21_data_page(bytes.data() + start, w, s.encoding, !store_uncompressed_);
    });
    for (std::size_t i = 0; i < count; ++i) {
      const Ac21CodedPage& c = coded[i];
      Page page;
      page.start = (first + i) * s.page_size;
      // The full page size is recorded even for a shorter last page; data_size holds the true
      // count.
      page.size = s.page_size;
      page.id = next_id_++;
      page.data_size = c.data_size;
      page.stored_size = c.stored_size;
      page.checksum = c.checksum;
      page.crc = c.crc;
      const std::size_t position = out_.size();
      out_.insert(out_.end(), c.bytes.begin(), c.bytes.end());
      pad_to(static_cast<std::size_t>(round_up(out_.size(), 32)));
      // The size includes the padding. The pages map stores sizes and ids but no positions, so
      // placed_ must stay in file order without gaps.
      placed_.push_back({page.id, out_.size() - position, position});
      s.pages.push_back(page);
    }
  }
  // Taken before the move below empties s.
  const std::size_t pages = s.pages.size();
  const std::uint64_t encoding = s.encoding;
  sections_.push_back(std::move(s));
  if (perf) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    std::fprintf(stderr, "[perf] dwg-write-section name=%s format=ac21 time=%.1fms bytes=%zu pages=%zu encoding=%llu\n",
                 name.c_str(), ms, bytes.size(), pages, static_cast<unsigned long long>(encoding));
  }
  return true;
}

// A map stored compressed when that is shorter, repeated as often as the reserved
// room allows, coded in code words of 239 data bytes and padded to the reserved room.
Ac21ContainerWriter::SystemPage Ac21ContainerWriter::system_page(const std::vector<std::uint8_t>& data,
                                                                 std::uint64_t reserved, std::uint64_t id) {
  SystemPage p;
  p.id = id;
  p.position = out_.size();
  p.data_size = data.size();
  // Both checks are seeded with seed_ plus the length they cover: this one the plain map,
  // crc_stored the form that is written.
  p.crc_data = crc64_reflected(seed_of(seed_ + data.size()), data.data(), data.size());
  const std::vector<std::uint8_t> packed = compress_ac21(data.data(), data.size());
  const std::vector<std::uint8_t>& stored = packed.size() < data.size() ? packed : data;
  p.stored = stored.size();
  p.crc_stored = crc64_reflected(seed_of(seed_ + stored.size()), stored.data(), stored.size());
  const std::uint64_t l = round_up(stored.size(), 8);
  std::uint64_t factor = 1;
  if (l != 0) {
    // Whole code words in the room times 239, divided by the length of one copy, but never under
    // two copies. A 1000-byte map gets 2304 reserved bytes, nine code words or 2151 data bytes:
    // two copies plain, or five if it packs to 400.
    const std::uint64_t o = reserved / 255 * 239 / l;
    factor = o >= 3 ? o : 2;
  }
  p.factor = factor;
  const std::uint64_t n = factor * l;
  const std::size_t blocks = static_cast<std::size_t>((n + 238) / 239);
  std::vector<std::uint8_t> input(blocks * 239, 0);
  for (std::uint64_t c = 0; c < factor && l != 0; ++c) {
    // Copies start at multiples of l, so the gap up to the next multiple of 8 stays zero.
    std::memcpy(input.data() + c * l, stored.data(), stored.size());
  }
  const std::vector<std::uint8_t> coded = rs_encode_interleaved(input.data(), input.size(), blocks, 239, 0x169);
  out_.insert(out_.end(), coded.begin(), coded.end());
  // The page fills exactly the reserved room as long as two copies fit, which finish ensures when
  // it sizes the room. The pages map relies on this, as it states its own size in advance.
  pad_to(static_cast<std::size_t>(p.position + std::max<std::uint64_t>(reserved, round_up(coded.size(), 32))));
  return p;
}

// Gives 0 for a section that was not added or has no pages. No page can lie there, since the first
// one starts at 0x480.
std::uint64_t Ac21ContainerWriter::first_page_position(const std::string& name) const {
  for (const Section& s : sections_) {
    if (s.name != name || s.pages.empty()) continue;
    for (const Placed& p : placed_) {
      if (p.id == s.pages.front().id) return p.position;
    }
  }
  return 0;
}

std::vector<std::uint8_t> Ac21ContainerWriter::finish() {
  // The sections map, in the order readers expect.
  std::vector<const Section*> ordered;
  for (const Section& s : sections_) ordered.push_back(&s);
  auto rank = [](const std::string& name) {
    for (std::size_t i = 0; i < std::size(kMapOrder); ++i) {
      if (name == kMapOrder[i]) return i;
    }
    return std::size(kMapOrder);
  };
  // Stable, so names of equal rank keep the order in which they were added.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&](const Section* a, const Section* b) { return rank(a->name) < rank(b->name); });
  std::vector<std::uint8_t> smap;
  for (const Section* s : ordered) {
    const std::u16string units = lumetra::base::Utf8ToUtf16(s->name);
    // The fifth value is the name's length in bytes as UTF-16 with its two-byte terminator: 24 for
    // the 11 characters of AcDb:Header.
    for (std::uint64_t v : {s->data_size, s->page_size, std::uint64_t{0}, s->hash,
                            units.empty() ? std::uint64_t{0} : 2 * units.size() + 2, std::uint64_t{0}, s->encoding,
                            static_cast<std::uint64_t>(s->pages.size())}) {
      append_le64(smap, v);
    }
    if (!units.empty()) {
      for (char16_t u : units) {
        smap.push_back(static_cast<std::uint8_t>(u));
        smap.push_back(static_cast<std::uint8_t>(u >> 8));
      }
      smap.push_back(0);
      smap.push_back(0);
    }
    for (const Page& p : s->pages) {
      for (std::uint64_t v : {p.start, p.size, p.id, p.data_size, p.stored_size, p.checksum, p.crc}) append_le64(smap, v);
    }
  }
  // Twice the map's size rounded up to 8, so the room below holds two copies even if compression
  // gains nothing.
  const std::uint64_t x = (2 * smap.size() + 14) / 16 * 16;
  std::uint64_t reserved = (x + 238) / 239 * 255;
  reserved = reserved < 1024 ? 1024 : round_up(reserved, 32);
  SystemPage sections_map[2];
  for (SystemPage& copy : sections_map) {
    copy = system_page(smap, reserved, next_id_++);
    placed_.push_back({copy.id, out_.size() - copy.position, copy.position});
  }
  // The pages map: every page with its room on disk, then its own two copies.
  const std::uint64_t count = placed_.size();
  // The pages map lists its own two pages, so their ids are fixed before it is built.
  const std::uint64_t a = next_id_;
  next_id_ += 2;
  // The map will have 16 bytes for each of the count pages and three more pairs; two copies of
  // that, in code words, rounded up to 32, are its room. 26 pages still need only 1020 bytes and
  // get 1024, while 27 need 1275 and get 1280.
  const std::uint64_t f = count < 27 ? 1024 : (((32 * count + 334) / 239 * 255 + 31) / 32 * 32);
  std::vector<std::uint8_t> pmap;
  for (const Placed& p : placed_) {
    append_le64(pmap, p.size);
    append_le64(pmap, p.id);
  }
  // Entries for the map's own two pages, then a pair of zeros that ends the list.
  for (std::uint64_t v : {f, a, f, a + 1, std::uint64_t{0}, std::uint64_t{0}}) append_le64(pmap, v);
  const SystemPage pages_map = system_page(pmap, f, a);
  const SystemPage pages_map2 = system_page(pmap, f, a + 1);

  // The file header data and its block, at 0x80 and once more at the end.
  const std::uint64_t end = out_.size();
  std::array<std::uint8_t, 0x110> hd{};
  RandomSource random;
  seed_ = 0;
  // The system pages above were checked with this same seed_, which stays 0 throughout; here it is
  // stored plain and inside the encoded seeds, so all of them must agree.
  const std::uint64_t seed = seed_;
  auto field = [&](std::size_t at, std::uint64_t v) { store_le64(hd.data() + at, v); };
  field(0x00, 0x70);
  // The length of the whole file: what is written so far plus the 0x400-byte header block appended
  // below.
  field(0x08, end + 0x400);
  field(0x10, pages_map.crc_stored);
  field(0x18, pages_map.factor);
  // Positions in this data count from 0x480, where the pages begin, not from the start of the
  // file.
  field(0x28, pages_map2.position - 0x480);
  field(0x30, a + 1);
  field(0x38, pages_map.position - 0x480);
  field(0x40, a);
  field(0x48, end - 0x480);
  field(0x50, pages_map.stored);
  field(0x58, pages_map.data_size);
  // placed_ does not hold the two pages of the pages map, so they are added here.
  field(0x60, count + 2);
  field(0x68, a + 1);
  field(0x70, 0x20);
  field(0x78, 0x40);
  field(0x80, pages_map.crc_data);
  field(0x88, 0xF800);
  field(0x90, 4);
  field(0x98, 1);
  field(0xA0, sections_.size() + 1);
  field(0xA8, sections_map[0].crc_data);
  field(0xB0, sections_map[0].stored);
  field(0xB8, sections_map[1].id);
  field(0xC0, sections_map[0].id);
  field(0xC8, sections_map[0].data_size);
  field(0xD0, sections_map[0].crc_stored);
  field(0xD8, sections_map[0].factor);
  field(0xE8, 0x60100);
  field(0xF0, seed);
  field(0x100, 0);
  // Every draw advances the generator, so the order of the draws from here to the key below
  // decides the bytes written.
  field(0xE0, random.next_with_seed(seed));  // sections map CRC seed
  field(0x20, random.next_with_seed(seed));  // pages map CRC seed
  const std::uint64_t s = random.next_u64();
  const std::uint64_t u = random.next_u64();
  const std::uint64_t v = random.next_with_seed(seed);
  std::uint64_t chain[8];
  // Eight values grown from s and u, each from the one before. Their CRC, seeded with u, is t0,
  // which feeds the second round, whose CRC seeded with s is t1. s and u are stored with the
  // results, so both can be computed again from the file.
  chain[0] = rot(s, u);
  chain[1] = rot(chain[0], chain[0]);
  chain[2] = rot(u, chain[1]);
  chain[3] = rot(chain[2], chain[2]);
  chain[4] = rot(s, chain[3]);
  chain[5] = rot(chain[4], chain[4]);
  chain[6] = rot(chain[5], chain[5]);
  chain[7] = rot(chain[6], chain[6]);
  std::uint8_t block64[64];
  for (int i = 0; i < 8; ++i) store_le64(block64 + 8 * i, chain[i]);
  const std::uint64_t t0 = crc64_normal(u, block64, 64);
  std::uint64_t second[8];
  second[0] = rot(s, u);
  second[1] = rot(t0, second[0]);
  second[2] = rot(u, second[1]);
  second[3] = rot(t0, second[2]);
  second[4] = rot(s, second[3]);
  second[5] = rot(t0, second[4]);
  second[6] = rot(u, second[5]);
  second[7] = rot(second[6], second[6]);
  for (int i = 0; i < 8; ++i) store_le64(block64 + 8 * i, second[i]);
  const std::uint64_t t1 = crc64_reflected(s, block64, 64);
  // Set before the check at 0x108, which covers all the header data while its own field is still
  // zero.
  field(0xF8, random.next_with_seed(seed));  // encoded CRC seed
  {
    // The block is 0x110 bytes, as the check needs.
    field(0x108, *ac21_header_data_crc(hd.data(), hd.size()));
  }
  // The block: the header data (compressed when that is shorter) behind its checks,
  // repeated to 717 bytes, coded as three code words; filler; the check data.
  const std::vector<std::uint8_t> packed_header = compress_ac21(hd.data(), hd.size());
  const bool header_packed = packed_header.size() < hd.size();
  const std::uint8_t* stored_header = header_packed ? packed_header.data() : hd.data();
  const std::size_t stored_length = header_packed ? packed_header.size() : hd.size();
  std::vector<std::uint8_t> prefix;
  const std::uint64_t key = random.next_u64();
  std::uint8_t key_bytes[16];
  store_le64(key_bytes, key);
  store_le64(key_bytes + 8, rot(key, key));
  // The 32 bytes ahead of the header data: a check of the key, the key, a check of the stored
  // bytes, their length and a zero word.
  append_le64(prefix, crc64_normal(seed_of(16), key_bytes, 16));
  append_le64(prefix, key);
  const std::uint64_t t = static_cast<std::uint32_t>(stored_length);
  append_le64(prefix, crc64_normal(t * 0x00034407A9FC680Aull + 0x00269F411E278E7Aull, stored_header, stored_length));
  // A negative length marks uncompressed data: -0x110 is written as 0xFFFFFEF0.
  append_le32(prefix, header_packed ? static_cast<std::uint32_t>(stored_length)
                                    : static_cast<std::uint32_t>(-static_cast<std::int32_t>(hd.size())));
  append_le32(prefix, 0);
  prefix.insert(prefix.end(), stored_header, stored_header + stored_length);
  const std::size_t unpadded = prefix.size();
  prefix.resize(static_cast<std::size_t>(round_up(unpadded, 8)));
  random.fill(prefix.data() + unpadded, prefix.size() - unpadded);
  std::vector<std::uint8_t> body(717, 0);
  std::size_t filled = 0;
  // Only whole copies go in. Uncompressed, one copy is 32 + 272 = 304 bytes, so two fit and the
  // remaining 109 bytes are filler.
  while (filled + prefix.size() <= body.size()) {
    std::memcpy(body.data() + filled, prefix.data(), prefix.size());
    filled += prefix.size();
  }
  random.fill(body.data() + filled, body.size() - filled);
  // 717 is 3 * 239, which codes to 765 bytes. With 219 of filler and five 8-byte values the block
  // comes to 1024, exactly the room between 0x80 and 0x480.
  std::vector<std::uint8_t> header_block = rs_encode_interleaved(body.data(), body.size(), 3, 239, 0x169);
  header_block.resize(765 + 219);
  random.fill(header_block.data() + 765, 219);
  for (std::uint64_t c : {t0, t1, s, u, v}) append_le64(header_block, c);
  std::memcpy(out_.data() + 0x80, header_block.data(), header_block.size());
  // The second copy ends the file and makes its size the one recorded at 0x08.
  out_.insert(out_.end(), header_block.begin(), header_block.end());

  // The plain head.
  std::memcpy(out_.data(), "AC1021", 6);
  out_[0x0B] = 0x19;
  out_[0x0C] = 0x03;
  auto set32 = [&](std::size_t at, std::uint64_t value) {
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  // The positions in the head count from the start of the file and keep only 32 bits; an absent
  // section leaves 0.
  set32(0x0D, first_page_position("AcDb:Preview"));
  out_[0x11] = 0x1B;
  out_[0x12] = 0x19;
  out_[0x13] = static_cast<std::uint8_t>(code_page_);
  out_[0x14] = static_cast<std::uint8_t>(code_page_ >> 8);
  set32(0x20, first_page_position("AcDb:SummaryInfo"));
  set32(0x24, first_page_position("AcDb:VBAProject"));
  set32(0x28, 0x80);
  set32(0x2C, first_page_position("AcDb:AppInfo"));
  // A member is not moved implicitly, so without std::move the whole file would be copied. The
  // writer holds no output afterwards.
  return std::move(out_);
}

}  // namespace dwgforge::io::dwg
