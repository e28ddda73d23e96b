/*
 * Builds a whole paged file in memory. Each add_section call cuts its bytes into pages, compresses
 * them in parallel batches and appends them one after another to out_, so that page numbers,
 * offsets and masks follow from the position. It records them in sections_ and pages_, from which
 * finish writes the two maps and the file header. All sections must be added before finish, which
 * is called once because it gives the buffer away.
 */
#include "io/dwg/ac18_container_writer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/parallel_for.h"
#include "io/dwg/compression.h"
#include "io/dwg/dwg_checksums.h"
#include "model/output_room.h"

namespace dwgforge::io::dwg {
namespace {


// Low byte first on any host: 0x0100 becomes 00 01 00 00.
void set32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void set64(std::uint8_t* p, std::uint64_t v) {
  set32(p, static_cast<std::uint32_t>(v));
  set32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t b[4];
  set32(b, v);
  out.insert(out.end(), b, b + 4);
}

// Adds at most 31 bytes, taken from the start of the header sequence: a page of 332 bytes gets 20
// and ends at 352.
void pad_to_32(std::vector<std::uint8_t>& out, std::size_t page_start) {
  const auto& seq = header_sequence();
  std::size_t k = 0;
  while ((out.size() - page_start) % 32 != 0) out.push_back(seq[k++]);
}

}  // namespace

// The first 0x100 bytes are held for the plain header and the file header block, whose addresses
// are known only in finish, so the first page starts at 0x100.
Ac18ContainerWriter::Ac18ContainerWriter(DwgVersion version, std::uint8_t maintenance, std::uint16_t code_page)
    : version_(version), maintenance_(maintenance), code_page_(code_page), out_(0x100, 0) {}

std::optional<CadError> Ac18ContainerWriter::add_section(const std::string& name,
                                                         const std::vector<std::uint8_t>& bytes, bool compressed,
                                                         std::uint32_t page_size) {
  const auto began = std::chrono::steady_clock::now();
  // Presence alone counts: an empty value also turns the timing line on.
  const bool perf = std::getenv("PERF") != nullptr;
  Section s;
  s.name = name;
  s.size = bytes.size();
  s.page_size = page_size;
  s.compressed = compressed;
  // Ids start at 0, and each call uses one up, even a call that fails or adds a name again.
  s.id = next_section_id_++;
  std::vector<std::uint64_t> starts;
  // The page size must be above zero for the loop to advance. With pages of 0x80, 300 bytes start
  // pages at 0, 128 and 256.
  for (std::uint64_t at = 0; at < bytes.size(); at += page_size) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(page_size, bytes.size() - at));
    // A tail of zeros is left to the reader's zero-filled buffer.
    if (n < page_size && std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(),
                                     [](std::uint8_t b) { return b == 0; })) {
      break;
    }
    starts.push_back(at);
  }
  // The file grows by at most the section's bytes and a header and padding a page.
  reserve_output_room(out_, 1, out_.size() + bytes.size() + 64 * (starts.size() + 1));
  // Batches of twice the worker count bound the pages held at once.
  const std::size_t workers = std::max<std::size_t>(1, lumetra::base::ResolveThreadCount(threads_));
  const std::size_t batch = 2 * workers;
  // Each worker's match table is made once for the file and serves every page it
  // compresses, in this section and the next.
  if (compressed && page_tables_.size() < workers) page_tables_.resize(workers);
  std::vector<std::vector<std::uint8_t>> data;
  for (std::size_t first = 0; first < starts.size(); first += batch) {
    const std::size_t count = std::min(batch, starts.size() - first);
    data.assign(count, {});
    // Each task writes only its own data[i] and its worker's table, so no lock is needed; out_ is
    // left to the serial loop below, which keeps the page order independent of the threads.
    lumetra::base::ParallelForWorker(count, static_cast<unsigned>(workers), [&](std::size_t i, unsigned worker) {
      const std::uint64_t at = starts[first + i];
      // The last page is filled with zeros to its full size: in the 300-byte case it holds 44
      // bytes of data and 84 zeros.
      std::vector<std::uint8_t> page(page_size, 0);
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(page_size, bytes.size() - at));
      std::memcpy(page.data(), bytes.data() + at, n);
      if (compressed) {
        std::vector<std::int32_t>& table = page_tables_[worker];
        if (table.size() != kAc18HashSlots) table.assign(kAc18HashSlots, -1);
        data[i] = compress_ac18(table.data(), page.data(), page.size());
      } else {
        data[i] = std::move(page);
      }
    });
    for (std::size_t i = 0; i < count; ++i) {
      const std::vector<std::uint8_t>& stored = data[i];
      // A stored page is always page_size long, so the first page already decides this.
      if (!compressed && stored.size() % 32 != 0) {
        return CadError::make(CadErrorKind::InvalidFormat, "Uncompressed page has non-zero compression padding");
      }
      Page p;
      // Numbers start at 1 and run on across sections, so a page's number is its index in pages_
      // plus one.
      p.number = static_cast<std::uint32_t>(pages_.size() + 1);
      p.offset = out_.size();
      p.stored = static_cast<std::uint32_t>(stored.size());
      p.start = starts[first + i];
      // The outer remainder turns 32 into 0: 300 stored bytes need 20 more, 320 need none.
      const std::uint32_t filler = static_cast<std::uint32_t>((32 - stored.size() % 32) % 32);
      std::uint8_t header[32] = {};
      const std::uint32_t data_sum = page_checksum(0, stored.data(), stored.size());
      set32(header, 0x4163043Bu);
      set32(header + 4, s.id);
      set32(header + 8, p.stored);
      set32(header + 12, p.stored + filler + 32);
      set64(header + 16, p.start);
      set32(header + 28, data_sum);
      // Summed while this field is still zero but with the data checksum already at 28, and seeded
      // by that checksum; a check has to clear the field first.
      set32(header + 24, page_checksum(data_sum, header, 32));
      // The mask depends on the file offset, so a finished page cannot be moved without masking
      // its header anew.
      const std::uint32_t mask = 0x4164536Bu ^ static_cast<std::uint32_t>(p.offset);
      for (int k = 0; k < 32; k += 4) {
        std::uint32_t v = 0;
        std::memcpy(&v, header + k, 4);
        set32(header + k, v ^ mask);  // little-endian hosts only, as everywhere in the readers
      }
      out_.insert(out_.end(), header, header + 32);
      out_.insert(out_.end(), stored.begin(), stored.end());
      pad_to_32(out_, p.offset);
      p.length = static_cast<std::uint32_t>(out_.size() - p.offset);
      s.pages.push_back(p);
      pages_.push_back(p);
    }
  }
  // Counted before s is moved from, for the timing line.
  const std::size_t page_count = s.pages.size();
  // A name added again replaces only the descriptor; its earlier pages stay in out_ and in the
  // page map.
  auto same = std::find_if(sections_.begin(), sections_.end(), [&](const Section& o) { return o.name == name; });
  if (same != sections_.end()) {
    *same = std::move(s);
  } else {
    sections_.push_back(std::move(s));
  }
  if (perf) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    std::fprintf(stderr, "[perf] dwg-write-section name=%s format=ac18 time=%.1fms bytes=%zu pages=%zu compressed=%s\n",
                 name.c_str(), ms, bytes.size(), page_count, compressed ? "true" : "false");
  }
  return std::nullopt;
}

void Ac18ContainerWriter::system_page(std::uint32_t type, const std::vector<std::uint8_t>& data, bool pad) {
  const std::vector<std::uint8_t> packed = compress_ac18(map_table_.data(), data.data(), data.size());
  std::uint8_t header[20] = {};
  set32(header, type);
  set32(header + 4, static_cast<std::uint32_t>(data.size()));
  set32(header + 8, static_cast<std::uint32_t>(packed.size()));
  set32(header + 12, 2);
  // The header is summed first, with its checksum field still zero, and that sum seeds the one
  // over the packed bytes: the reverse of a data page. This header is not masked.
  const std::uint32_t sum = page_checksum(page_checksum(0, header, 20), packed.data(), packed.size());
  set32(header + 16, sum);
  const std::size_t start = out_.size();
  out_.insert(out_.end(), header, header + 20);
  out_.insert(out_.end(), packed.begin(), packed.end());
  if (pad) pad_to_32(out_, start);
}

std::uint64_t Ac18ContainerWriter::first_page_of(const std::string& name) const {
  for (const Section& s : sections_) {
    // Skips the 32-byte page header to point at the data. An unknown name or a section without
    // pages gives 0.
    if (s.name == name && !s.pages.empty()) return s.pages.front().offset + 32;
  }
  return 0;
}

std::vector<std::uint8_t> Ac18ContainerWriter::finish() {
  const auto n = static_cast<std::uint32_t>(pages_.size());
  // Both numbers are fixed before anything is written, because the page map lists itself and the
  // header names both.
  const std::uint32_t section_map_id = n + 1;
  const std::uint32_t page_map_id = n + 2;
  // Section map.
  std::vector<std::uint8_t> map;
  const auto count = static_cast<std::uint32_t>(sections_.size());
  for (std::uint32_t v : {count, 2u, 0x7400u, 0u, count}) put32(map, v);
  for (const Section& s : sections_) {
    std::uint8_t d[96] = {};
    set64(d, s.size);
    set32(d + 8, static_cast<std::uint32_t>(s.pages.size()));
    set32(d + 12, s.page_size);
    set32(d + 16, 1);
    set32(d + 20, s.compressed ? 2 : 1);
    set32(d + 24, s.id);
    // A longer name is cut at 64 bytes, a shorter one is followed by zeros, and one of exactly 64
    // has no closing zero.
    std::memcpy(d + 32, s.name.data(), std::min<std::size_t>(s.name.size(), 64));
    map.insert(map.end(), d, d + 96);
    // Each page adds 16 bytes, so a section of three pages takes 96 + 48 = 144 bytes of the map.
    for (const Page& p : s.pages) {
      put32(map, p.number);
      put32(map, p.stored);
      put32(map, static_cast<std::uint32_t>(p.start));
      put32(map, static_cast<std::uint32_t>(p.start >> 32));
    }
  }
  Page sm;
  sm.number = section_map_id;
  sm.offset = out_.size();
  // Padded, so that the page map after it starts at a multiple of 32 and the recorded length
  // includes the filler.
  system_page(0x4163003Bu, map, true);
  sm.length = static_cast<std::uint32_t>(out_.size() - sm.offset);
  pages_.push_back(sm);
  // Page map, its own entry included.
  Page pm;
  pm.number = page_map_id;
  pm.offset = out_.size();
  // The length is part of the map's own content, so it is worked out before compression from 8
  // bytes an entry: three pages give 24, rounded up to 32.
  pm.length = ((page_map_id * 8u) + 31u) / 32u * 32u;
  pages_.push_back(pm);
  std::vector<std::uint8_t> page_map;
  for (const Page& p : pages_) {
    put32(page_map, p.number);
    put32(page_map, p.length);
  }
  system_page(0x41630E3Bu, page_map, false);
  // The file header block, its CRC, then scrambled at 0x80 and again at the end.
  const auto& seq = header_sequence();
  std::uint8_t block[kAc18FileHeaderSize] = {};
  std::memcpy(block, "AcFssFcAJMB", 11);
  set32(block + 0x10, 0x6C);
  set32(block + 0x14, 4);
  set32(block + 0x24, 1);
  set32(block + 0x28, page_map_id);
  // This end and the page map address at 0x54 count from 0x100, while the second copy's address at
  // 0x34 is a full file offset. A page map at 0x700 listed with 192 bytes gives 0x6C0.
  const std::uint64_t end = pm.offset + pm.length >= 0x100 ? pm.offset + pm.length - 0x100 : 0;
  set64(block + 0x2C, end);
  const std::uint64_t second = out_.size();
  set64(block + 0x34, second);
  set32(block + 0x40, page_map_id);
  set32(block + 0x44, 0x20);
  set32(block + 0x48, 0x80);
  set32(block + 0x4C, 0x40);
  set32(block + 0x50, page_map_id);
  set64(block + 0x54, pm.offset - 0x100);
  set32(block + 0x5C, section_map_id);
  set32(block + 0x60, page_map_id);
  // Taken when all other fields are set and its own is still zero, and before masking; a field
  // changed later would break it.
  set32(block + 0x68, crc32_ieee(block, sizeof block));
  mask_ac18_file_header(block);
  out_.insert(out_.end(), block, block + sizeof block);
  // Fetched after the last insert, since growth of out_ would leave the pointer dangling.
  std::uint8_t* h = out_.data();
  std::memset(h, 0, 0x100);
  const std::string code(dwg_version_code(version_));
  std::memcpy(h, code.data(), 6);
  h[0x0B] = maintenance_;
  h[0x0C] = 3;
  set32(h + 0x0D, static_cast<std::uint32_t>(first_page_of("AcDb:Preview")));
  h[0x11] = 0x21;
  h[0x12] = maintenance_;
  h[0x13] = static_cast<std::uint8_t>(code_page_);
  h[0x14] = static_cast<std::uint8_t>(code_page_ >> 8);
  set32(h + 0x20, static_cast<std::uint32_t>(first_page_of("AcDb:SummaryInfo")));
  set32(h + 0x28, 0x80);
  set32(h + 0x2C, static_cast<std::uint32_t>(first_page_of("AcDb:AppInfo")));
  // The block fills 0x80 up to 0xEC, and the tail of the header sequence takes the 20 bytes left
  // before the first page.
  std::memcpy(h + 0x80, block, sizeof block);
  std::memcpy(h + 0xEC, seq.data() + 0xEC, 0x14);
  // The buffer leaves the writer, and pages_ now holds the map pages too, so a writer serves for
  // one file.
  return std::move(out_);
}

}  // namespace dwgforge::io::dwg
