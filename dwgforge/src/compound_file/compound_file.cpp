/*
 * Parses a compound file found inside a run of bytes into a tree of storages and streams, and lays
 * such a tree out again as bytes. Reading goes from the header through the sector tables to the
 * directory, from which the storage tree is built; what surrounds the file is kept as chunks.
 * Writing flattens the tree into directory entries, links siblings, places the data in sectors and
 * sizes the FAT last, as it depends on all the rest. The written layout is fixed and does not
 * repeat the one that was read.
 */
#include "compound_file/compound_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "base/byte_reader.h"
#include "base/text.h"
#include "tables/name_key.h"

namespace dwgforge {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint8_t, 8> kSignature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
// The smallest of the reserved values: a number below it is an ordinary sector, which is why the
// chain loops test n < kDifatSector and stop on every marker at once.
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::size_t kRecordSize = 4096;
constexpr std::size_t kEntrySize = 128;
constexpr std::size_t kHeaderDifatEntries = 109;

// Written layout.
constexpr std::size_t kSector = 512;
constexpr std::size_t kMiniSector = 64;
constexpr std::uint32_t kMiniCutoff = 4096;
constexpr std::size_t kPerSector = kSector / 4;

enum EntryType : std::uint8_t { kStorageEntry = 1, kStreamEntry = 2, kRootEntry = 5 };

std::uint32_t le32(const std::uint8_t* p) { return lumetra::base::LoadLE<std::uint32_t>(p); }

// ---- reading ------------------------------------------------------------------

CompoundStreamContent detect_stream_content(const std::string& name, std::span<const std::uint8_t> data) {
  // The name alone decides that a directory parse is tried, in whichever storage the stream lies;
  // after a failed parse the bytes go on to the tests below.
  if (lumetra::base::EqualsIgnoreCaseAscii(name, "dir")) {
    if (std::optional<VbaDirectoryStream> dir = vba::parse_vba_dir_stream(data)) return std::move(*dir);
  }
  if (data.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
    if (std::optional<CompoundPropertySetStream> set = property_set::parse_property_set_stream(data))
      return std::move(*set);
  }
  return binary_records_from_bytes(data);
}

// The fields of a 128-byte directory entry besides its name, as read and as written.
struct EntryFields {
  std::uint8_t type = 0;
  std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  ClassId class_id{};
  std::uint32_t state_bits = 0;
  std::uint64_t creation_time = 0, modified_time = 0;
  std::uint32_t start = kEndOfChain;
  std::uint64_t size = 0;
};

struct RawEntry : EntryFields {
  std::string name;
  CompoundEntryInfo info() const { return {name, class_id, state_bits, creation_time, modified_time}; }
};

// Reads one compound file from a view of its bytes, which must outlive the reader. read() fills
// the members in the order the later steps need: sector sizes, FAT, mini FAT, entries, mini
// stream, budget. It appends to the tables without clearing them, so an instance serves for one
// call.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> file) : file_(file) {}

  std::optional<CompoundFile> read(std::size_t& extent);

 private:
  Bytes read_regular_chain(std::uint32_t start, std::size_t limit) const;
  Bytes read_stream_data(std::uint32_t start, std::uint64_t size) const;
  std::optional<CompoundStorage> build_storage(std::uint32_t index, bool root, int depth);
  std::vector<std::uint32_t> collect_children_in_order(std::uint32_t child) const;
  // The header takes the place of one sector, so sector n lies from (n + 1) to (n + 2) times the
  // size: sector 0 of 512 bytes needs a file of 1024. The 64-bit sum keeps a large n from
  // wrapping, and sector_at relies on this test having passed.
  bool sector_in_file(std::uint32_t n) const { return (std::uint64_t{n} + 2) * sector_ <= file_.size(); }
  const std::uint8_t* sector_at(std::uint32_t n) const { return file_.data() + (std::size_t{n} + 1) * sector_; }

  std::span<const std::uint8_t> file_;
  std::size_t sector_ = 512, mini_sector_ = 64;
  std::uint32_t cutoff_ = kMiniCutoff;
  std::vector<std::uint32_t> fat_, mini_fat_;
  Bytes mini_stream_;
  std::vector<RawEntry> entries_;
  std::vector<bool> visited_;
  // Walk stamps of sectors, mini sectors and entries (0: never met).
  mutable std::vector<std::uint32_t> sector_stamps_, mini_stamps_, entry_stamps_;
  mutable std::uint32_t stamp_ = 0;
  // Bytes the streams may still take: sectors shared between chains can not make
  // the streams together larger than the file.
  mutable std::size_t budget_ = 0;

  // A fresh stamp for a walk over `size` places.
  std::uint32_t next_stamp(std::vector<std::uint32_t>& stamps, std::size_t size) const {
    // The three stamp lists share one counter. It is raised before use, so the first stamp is 1
    // and differs from the 0 of a place not met yet.
    if (stamps.size() < size) stamps.resize(size, 0);
    return ++stamp_;
  }
};

// Follows the FAT from start and returns whole sectors. A marker, the limit, a sector outside the
// file or one already met ends the chain without an error, so callers must expect fewer bytes than
// the chain should have.
Bytes Reader::read_regular_chain(std::uint32_t start, std::size_t limit) const {
  Bytes out;
  // Sectors met in this chain carry its stamp: no set to clear between chains.
  const std::uint32_t stamp = next_stamp(sector_stamps_, file_.size() / sector_ + 1);
  std::size_t count = 0;
  for (std::uint32_t n = start; n < kDifatSector && count < limit; ++count) {
    if (!sector_in_file(n) || sector_stamps_[n] == stamp) break;
    sector_stamps_[n] = stamp;
    const std::uint8_t* p = sector_at(n);
    out.insert(out.end(), p, p + sector_);
    n = n < fat_.size() ? fat_[n] : kEndOfChain;
  }
  return out;
}

// Picks the table by size: below the cutoff, start is a mini sector number, otherwise a sector
// number. The result is cut to the stated size and then to the remaining budget, and is shorter
// than size if the chain ends early.
Bytes Reader::read_stream_data(std::uint32_t start, std::uint64_t size) const {
  if (size == 0) return {};
  Bytes out;
  if (size < cutoff_) {
    const std::uint32_t stamp = next_stamp(mini_stamps_, mini_stream_.size() / mini_sector_ + 1);
    std::size_t count = 0;
    for (std::uint32_t n = start; n < kDifatSector && count < mini_fat_.size() + 1; ++count) {
      // Mini sector n starts at n times its size, with no header to skip: with 64 bytes, mini
      // sector 3 covers bytes 192 to 255 of the mini stream.
      const std::uint64_t at = std::uint64_t{n} * mini_sector_;
      if (at + mini_sector_ > mini_stream_.size() || mini_stamps_[n] == stamp) break;
      mini_stamps_[n] = stamp;
      out.insert(out.end(), mini_stream_.begin() + static_cast<std::ptrdiff_t>(at),
                 mini_stream_.begin() + static_cast<std::ptrdiff_t>(at + mini_sector_));
      n = n < mini_fat_.size() ? mini_fat_[n] : kEndOfChain;
    }
  } else {
    out = read_regular_chain(start, fat_.size() + 1);
  }
  if (out.size() > size) out.resize(static_cast<std::size_t>(size));
  if (out.size() > budget_) out.resize(budget_);
  budget_ -= out.size();
  return out;
}

std::vector<std::uint32_t> Reader::collect_children_in_order(std::uint32_t child) const {
  // An in-order walk of the sibling tree; a repeated or out-of-range node ends the
  // branch it is met on.
  std::vector<std::uint32_t> order, stack;
  const std::uint32_t stamp = next_stamp(entry_stamps_, entries_.size());
  auto usable = [&](std::uint32_t n) { return n != kNoStream && n < entries_.size() && entry_stamps_[n] != stamp; };
  std::uint32_t node = child;
  while (true) {
    // Goes left as far as possible, stacking the nodes; each popped node is then listed before its
    // right branch. The explicit stack keeps a degenerate tree, as long as the entry list, from
    // using up call depth.
    while (usable(node)) {
      entry_stamps_[node] = stamp;
      stack.push_back(node);
      node = entries_[node].left;
    }
    if (stack.empty()) break;
    const std::uint32_t n = stack.back();
    stack.pop_back();
    order.push_back(n);
    node = entries_[n].right;
  }
  return order;
}

// Builds the storage at index with its children in tree order. Nothing comes back for an index out
// of range, an entry already taken or a depth past the limit. visited_ is set before descending,
// so a storage that names itself or an ancestor as a child is dropped there and the recursion
// ends.
std::optional<CompoundStorage> Reader::build_storage(std::uint32_t index, bool root, int depth) {
  if (index >= entries_.size() || visited_[index] || depth > compound_file::kMaxStorageDepth) return std::nullopt;
  visited_[index] = true;
  const RawEntry& e = entries_[index];
  CompoundStorage storage;
  static_cast<CompoundEntryInfo&>(storage) = e.info();
  if (root && e.name.empty()) storage.name = "Root Entry";
  const std::vector<std::uint32_t> children = collect_children_in_order(e.child);
  // A VBA project's storage: its "dir" stream names the module streams. Its bytes are
  // read once: a directory that does not parse is kept as them below.
  std::optional<VbaDirectoryStream> dir;
  // dir_read is the "dir" stream whose bytes were fetched, dir_index the same one only when it
  // parsed. They differ after a failed parse: the fetched bytes then go to the general detection
  // in the second loop.
  std::uint32_t dir_index = kNoStream, dir_read = kNoStream;
  Bytes dir_bytes;
  std::vector<VbaModuleInfo> modules;
  if (lumetra::base::EqualsIgnoreCaseAscii(storage.name, "VBA")) {
    // The directory is read ahead of the other streams, since modules may precede it in tree order
    // and need its list to be recognised.
    for (const std::uint32_t c : children) {
      if (entries_[c].type != kStreamEntry || !lumetra::base::EqualsIgnoreCaseAscii(entries_[c].name, "dir")) continue;
      dir_read = c;
      dir_bytes = read_stream_data(entries_[c].start, entries_[c].size);
      dir = vba::parse_vba_dir_stream(dir_bytes);
      if (dir) {
        dir_index = c;
        dir_bytes.clear();
        modules = vba::collect_vba_modules(*dir);
      }
      break;
    }
  }
  for (const std::uint32_t c : children) {
    const RawEntry& ce = entries_[c];
    if (ce.type == kStreamEntry) {
      // The stream is taken once even when the tree names it twice.
      if (visited_[c]) continue;
      visited_[c] = true;
      CompoundStream s;
      static_cast<CompoundEntryInfo&>(s) = ce.info();
      // The "dir" stream read above is not read again.
      const Bytes data = c == dir_read ? std::move(dir_bytes) : read_stream_data(ce.start, ce.size);
      std::optional<CompoundStreamContent> content;
      if (c == dir_index) content = std::move(*dir);
      for (const VbaModuleInfo& m : modules) {
        // Once content is set, as for the parsed "dir", the rest of the list is skipped. The first
        // module of a matching name decides; if its parse fails, the stream goes to the general
        // detection.
        if (content || !lumetra::base::EqualsIgnoreCaseAscii(m.stream_name, ce.name)) continue;
        if (std::optional<VbaModuleStream> module = vba::parse_vba_module_stream(data, m)) content = std::move(*module);
        break;
      }
      s.content = content ? std::move(*content) : detect_stream_content(ce.name, data);
      storage.entries.push_back({std::move(s)});
    } else if (ce.type == kStorageEntry) {
      if (std::optional<CompoundStorage> sub = build_storage(c, false, depth + 1))
        storage.entries.push_back({std::move(*sub)});
    }
  }
  return storage;
}

// Returns nothing when the header, the FAT or the root entry can not be used. On success extent is
// the length of the file within the given bytes; on failure it is left untouched.
std::optional<CompoundFile> Reader::read(std::size_t& extent) {
  if (file_.size() < 512) return std::nullopt;
  const std::uint8_t* h = file_.data();
  const int shift = lumetra::base::LoadLE<std::uint16_t>(h + 30);
  const int mini_shift = lumetra::base::LoadLE<std::uint16_t>(h + 32);
  // Both sizes are powers of two: sectors of 512 to 4096 bytes, mini sectors from 64 bytes up to
  // half a sector.
  if (shift < 9 || shift > 12 || mini_shift < 6 || mini_shift >= shift) return std::nullopt;
  sector_ = std::size_t{1} << shift;
  mini_sector_ = std::size_t{1} << mini_shift;
  if (file_.size() < sector_) return std::nullopt;
  CompoundFile cf;
  cf.minor_version = lumetra::base::LoadLE<std::uint16_t>(h + 24);
  cf.major_version = lumetra::base::LoadLE<std::uint16_t>(h + 26);
  cf.transaction_signature = le32(h + 52);
  cutoff_ = le32(h + 56);
  const std::size_t per_sector = sector_ / 4;
  const std::size_t file_sectors = file_.size() / sector_;

  // DIFAT: the header's entries, then its chain of sectors.
  std::vector<std::uint32_t> difat;
  for (std::size_t i = 0; i < kHeaderDifatEntries; ++i) {
    const std::uint32_t v = le32(h + 76 + 4 * i);
    if (v < kDifatSector) difat.push_back(v);
  }
  // Capped by the sectors the file holds, so a DIFAT chain that loops back ends all the same.
  const std::size_t difat_sectors = std::min<std::size_t>(le32(h + 72), file_sectors);
  std::uint32_t next = le32(h + 68);
  for (std::size_t i = 0; i < difat_sectors && next < kDifatSector; ++i) {
    if (!sector_in_file(next)) return std::nullopt;
    const std::uint8_t* p = sector_at(next);
    // The last slot of a DIFAT sector is the link to the next one: 512 bytes give 128 slots, 127
    // of them entries.
    for (std::size_t k = 0; k + 1 < per_sector; ++k) {
      const std::uint32_t v = le32(p + 4 * k);
      if (v != kFreeSector) difat.push_back(v);
    }
    next = le32(p + 4 * (per_sector - 1));
  }

  // FAT: the sectors the DIFAT names, up to the header's count; never more sectors
  // than the file holds, however often the DIFAT names one.
  const std::size_t fat_sectors = std::min<std::size_t>(le32(h + 44), file_sectors);
  for (std::size_t i = 0; i < difat.size() && i < fat_sectors; ++i) {
    if (!sector_in_file(difat[i])) return std::nullopt;
    const std::uint8_t* p = sector_at(difat[i]);
    for (std::size_t k = 0; k < per_sector; ++k) fat_.push_back(le32(p + 4 * k));
  }
  if (fat_.empty()) return std::nullopt;

  const Bytes directory = read_regular_chain(le32(h + 48), fat_.size() + 1);
  const Bytes mini_fat_bytes = read_regular_chain(le32(h + 60), fat_.size() + 1);
  const std::size_t mini_fat_keep = std::min<std::size_t>(mini_fat_bytes.size() / 4,
                                                          std::size_t{le32(h + 64)} * per_sector);
  for (std::size_t k = 0; k < mini_fat_keep; ++k) mini_fat_.push_back(le32(mini_fat_bytes.data() + 4 * k));

  const bool wide_sizes = cf.major_version > 3;
  for (std::size_t at = 0; at + kEntrySize <= directory.size(); at += kEntrySize) {
    const std::uint8_t* p = directory.data() + at;
    RawEntry e;
    const std::uint16_t name_length = lumetra::base::LoadLE<std::uint16_t>(p + 64);
    if (name_length >= 2 && name_length <= 64) {
      // The stored length counts bytes, including two for the terminator: 8 gives 6 bytes, the
      // three letters of "dir". An odd length is rounded down; one outside 2 to 64 leaves the name
      // empty.
      const std::size_t bytes = (name_length & ~1u) - 2u;
      e.name = lumetra::base::Utf16BytesToUtf8(std::string_view(reinterpret_cast<const char*>(p), bytes), false);
    }
    e.type = p[66];
    e.left = le32(p + 68);
    e.right = le32(p + 72);
    e.child = le32(p + 76);
    std::memcpy(e.class_id.data(), p + 80, 16);
    e.state_bits = le32(p + 96);
    e.creation_time = lumetra::base::LoadLE<std::uint64_t>(p + 100);
    e.modified_time = lumetra::base::LoadLE<std::uint64_t>(p + 108);
    e.start = le32(p + 116);
    e.size = wide_sizes ? lumetra::base::LoadLE<std::uint64_t>(p + 120) : le32(p + 120);
    // Unused entries are kept as well: left, right and child are positions in this list, and
    // leaving one out would shift them.
    entries_.push_back(std::move(e));
  }
  const auto root = std::find_if(entries_.begin(), entries_.end(), [](const RawEntry& e) { return e.type == kRootEntry; });
  if (root == entries_.end()) return std::nullopt;
  mini_stream_ = read_regular_chain(root->start, fat_.size() + 1);
  // The chain gives whole sectors; the root's size says how much of them is mini stream, so
  // padding is not taken for mini sectors.
  if (mini_stream_.size() > root->size) mini_stream_.resize(static_cast<std::size_t>(root->size));

  budget_ = file_.size();
  visited_.assign(entries_.size(), false);
  std::optional<CompoundStorage> tree =
      build_storage(static_cast<std::uint32_t>(root - entries_.begin()), true, 0);
  if (!tree) return std::nullopt;
  cf.root = std::move(*tree);

  // Free entries at the end of the FAT do not belong to the file. With sector 4 the last one used,
  // last is 5 and the file ends after the header and five sectors, at 6 * 512 = 3072; bytes past
  // that become trailing records.
  std::size_t last = fat_.size();
  while (last > 0 && fat_[last - 1] == kFreeSector) --last;  // last = k + 1
  extent = std::min<std::size_t>(file_.size(), (last + 1) * sector_);
  return cf;
}

// ---- writing ------------------------------------------------------------------

struct DirEntry : EntryFields {
  DirEntry() { type = kStreamEntry; }
  std::u16string name;
  std::uint8_t colour = 1;  // black
  Bytes data;                           // streams
  std::vector<std::uint32_t> children;  // storages: direct children, in entries order
};

std::u16string written_name(const std::string& name) {
  std::u16string units = lumetra::base::Utf8ToUtf16(name);
  // With the terminator, 31 units fill the 64-byte name field of an entry.
  if (units.size() > 31) units.resize(31);
  return units;
}

void set_info(DirEntry& d, const CompoundEntryInfo& info) {
  d.name = written_name(info.name);
  d.class_id = info.class_id;
  d.state_bits = info.state_bits;
  d.creation_time = info.creation_time;
  d.modified_time = info.modified_time;
}

// Appends the storage, then its entries depth first, and returns its index; the first call puts
// the root at 0, where the writer looks for it. The entry is reached through dir[index] each time,
// since appending may move the vector and leave a reference dangling.
std::uint32_t flatten_storage(const CompoundStorage& storage, bool root, std::vector<DirEntry>& dir, int depth) {
  const auto index = static_cast<std::uint32_t>(dir.size());
  dir.emplace_back();
  set_info(dir[index], storage);
  dir[index].type = root ? kRootEntry : kStorageEntry;
  for (const CompoundEntry& entry : storage.entries) {
    if (const auto* sub = std::get_if<CompoundStorage>(&entry.value)) {
      // Deeper storages than a reader takes are not written either.
      if (depth >= compound_file::kMaxStorageDepth) continue;
      const std::uint32_t c = flatten_storage(*sub, false, dir, depth + 1);
      dir[index].children.push_back(c);
    } else {
      const auto& stream = std::get<CompoundStream>(entry.value);
      DirEntry d;
      set_info(d, stream);
      d.type = kStreamEntry;
      d.data = compound_file::stream_bytes(stream);
      dir[index].children.push_back(static_cast<std::uint32_t>(dir.size()));
      dir.push_back(std::move(d));
    }
  }
  return index;
}

struct TreeNode {
  std::uint32_t root = kNoStream;
  int greatest_depth = 0;
};

// Links the sorted entries into a balanced tree by taking the middle one as the node. Four entries
// give the third as root, the second and fourth below it and the first at depth 2. An empty span
// reports the depth above it, so that it does not count as a level.
TreeNode build_sibling_tree(std::vector<DirEntry>& dir, std::span<const std::uint32_t> sorted, int depth,
                            std::vector<std::pair<std::uint32_t, int>>& depths) {
  if (sorted.empty()) return {kNoStream, depth == 0 ? 0 : depth - 1};
  const std::size_t mid = sorted.size() / 2;
  const std::uint32_t node = sorted[mid];
  depths.emplace_back(node, depth);
  const TreeNode left = build_sibling_tree(dir, sorted.first(mid), depth + 1, depths);
  const TreeNode right = build_sibling_tree(dir, sorted.subspan(mid + 1), depth + 1, depths);
  dir[node].left = left.root;
  dir[node].right = right.root;
  return {node, std::max({depth, left.greatest_depth, right.greatest_depth})};
}

void colour_sibling_tree(std::vector<DirEntry>& dir, const std::vector<std::pair<std::uint32_t, int>>& depths,
                         int greatest) {
  // With the middle split all levels above the deepest are full, so painting only the deepest red
  // (0) gives every path the same number of black nodes and no red node a red parent. A single
  // node has greatest depth 0 and stays black.
  for (const auto& [node, depth] : depths) dir[node].colour = greatest > 0 && depth == greatest ? 0 : 1;
}

// Collects sectors and their FAT entries side by side, so fat.size() is the number of the next
// sector. Data is laid in consecutive sectors: 1000 bytes as the first allocation take sectors 0
// and 1, with 24 zero bytes of padding, and fat then holds 1 and the end marker.
class SectorWriter {
 public:
  std::uint32_t allocate(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return kEndOfChain;
    const auto first = static_cast<std::uint32_t>(fat.size());
    const std::size_t count = (bytes.size() + kSector - 1) / kSector;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = i * kSector;
      const std::size_t n = std::min(kSector, bytes.size() - at);
      sectors.insert(sectors.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
      sectors.resize(sectors.size() + (kSector - n), 0);
      fat.push_back(i + 1 < count ? first + static_cast<std::uint32_t>(i + 1) : kEndOfChain);
    }
    return first;
  }
  Bytes sectors;
  std::vector<std::uint32_t> fat;
};

void put16(Bytes& b, std::size_t at, std::uint16_t v) { lumetra::base::StoreLE(b.data() + at, v); }
void put32(Bytes& b, std::size_t at, std::uint32_t v) { lumetra::base::StoreLE(b.data() + at, v); }
void put64(Bytes& b, std::size_t at, std::uint64_t v) { lumetra::base::StoreLE(b.data() + at, v); }

std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

Bytes write_compound_file(const CompoundFile& cf) {
  std::vector<DirEntry> dir;
  flatten_storage(cf.root, true, dir, 0);

  for (DirEntry& storage : dir) {
    if (storage.type == kStreamEntry) continue;
    std::vector<std::uint32_t> sorted = storage.children;
    // Sorted by the names as written, cut to 31 units, so the order fits the names stored in the
    // directory; equal names keep their entries order.
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
      return compound_file::compare_entry_names(lumetra::base::Utf16ToUtf8(dir[a].name),
                                                lumetra::base::Utf16ToUtf8(dir[b].name)) < 0;
    });
    std::vector<std::pair<std::uint32_t, int>> depths;
    const TreeNode tree = build_sibling_tree(dir, sorted, 0, depths);
    colour_sibling_tree(dir, depths, tree.greatest_depth);
    storage.child = tree.root;
  }

  SectorWriter w;
  Bytes mini;
  std::vector<std::uint32_t> mini_fat;
  for (DirEntry& d : dir) {
    if (d.type != kStreamEntry) continue;
    d.size = d.data.size();
    if (d.data.empty()) {
      d.start = kEndOfChain;
    } else if (d.data.size() < kMiniCutoff) {
      d.start = static_cast<std::uint32_t>(mini_fat.size());
      // 130 bytes take 3 mini sectors, the last padded with 62 zeros; without the padding the next
      // stream would not start where its mini sector number says.
      const std::size_t count = ceil_div(d.data.size(), kMiniSector);
      mini.insert(mini.end(), d.data.begin(), d.data.end());
      mini.resize(mini.size() + (count * kMiniSector - d.data.size()), 0);
      for (std::size_t i = 0; i < count; ++i)
        mini_fat.push_back(i + 1 < count ? d.start + static_cast<std::uint32_t>(i + 1) : kEndOfChain);
    } else {
      d.start = w.allocate(d.data);
    }
  }
  // The mini stream is complete only after the loop. The root entry carries its start and size, so
  // this must precede the writing of the directory.
  dir[0].start = w.allocate(mini);
  dir[0].size = mini.size();
  mini_fat.resize(ceil_div(mini_fat.size(), kPerSector) * kPerSector, kFreeSector);
  Bytes mini_fat_bytes(mini_fat.size() * 4);
  for (std::size_t i = 0; i < mini_fat.size(); ++i) put32(mini_fat_bytes, 4 * i, mini_fat[i]);
  const std::uint32_t mini_fat_start = w.allocate(mini_fat_bytes);

  Bytes directory(ceil_div(dir.size() * kEntrySize, kSector) * kSector, 0);
  for (std::size_t i = 0; i < dir.size(); ++i) {
    const DirEntry& d = dir[i];
    const std::size_t at = i * kEntrySize;
    for (std::size_t k = 0; k < d.name.size(); ++k) put16(directory, at + 2 * k, d.name[k]);
    // The length counts the terminator, which is already there as zeros from the directory's fill:
    // "dir" gives 2 * 3 + 2 = 8.
    put16(directory, at + 64, static_cast<std::uint16_t>(2 * d.name.size() + 2));
    directory[at + 66] = d.type;
    directory[at + 67] = d.colour;
    put32(directory, at + 68, d.left);
    put32(directory, at + 72, d.right);
    put32(directory, at + 76, d.child);
    std::memcpy(directory.data() + at + 80, d.class_id.data(), 16);
    put32(directory, at + 96, d.state_bits);
    put64(directory, at + 100, d.creation_time);
    put64(directory, at + 108, d.modified_time);
    put32(directory, at + 116, d.type == kStorageEntry ? kEndOfChain : d.start);
    put64(directory, at + 120, d.type == kStorageEntry ? 0 : d.size);
  }
  const std::uint32_t directory_start = w.allocate(directory);

  const std::size_t m = w.fat.size();
  auto fat_count = [](std::size_t n) { return n == 0 ? std::size_t{1} : ceil_div(n, kPerSector); };
  auto difat_count = [](std::size_t f) { return f > kHeaderDifatEntries ? ceil_div(f - kHeaderDifatEntries, 127) : 0; };
  std::size_t fats = fat_count(m), difats = difat_count(fats);
  // The FAT also has entries for its own sectors and the DIFAT's, so the counts are recomputed
  // until they hold. With m = 128 one FAT sector is tried first, but 129 entries need two, and 130
  // still fit in two.
  while (true) {
    const std::size_t f = fat_count(m + difats + fats);
    const std::size_t d = difat_count(f);
    if (f == fats && d == difats) break;
    fats = f;
    difats = d;
  }
  // DIFAT sectors are numbered from m and FAT sectors from m + difats; the bytes are appended to
  // the output in this same order.
  for (std::size_t i = 0; i < difats; ++i) w.fat.push_back(kDifatSector);
  for (std::size_t i = 0; i < fats; ++i) w.fat.push_back(kFatSector);
  w.fat.resize(fats * kPerSector, kFreeSector);

  std::vector<std::uint32_t> fat_sectors(fats);
  for (std::size_t i = 0; i < fats; ++i) fat_sectors[i] = static_cast<std::uint32_t>(m + difats + i);
  Bytes difat_bytes(difats * kSector, 0);
  for (std::size_t i = 0; i < difats; ++i) {
    const std::size_t at = i * kSector;
    for (std::size_t k = 0; k < 127; ++k) {
      // The header lists FAT sectors 0 to 108, so the first DIFAT sector starts with number 109
      // and the second with 236.
      const std::size_t f = kHeaderDifatEntries + i * 127 + k;
      put32(difat_bytes, at + 4 * k, f < fats ? fat_sectors[f] : kFreeSector);
    }
    put32(difat_bytes, at + 508, i + 1 < difats ? static_cast<std::uint32_t>(m + i + 1) : kEndOfChain);
  }
  Bytes fat_bytes(fats * kSector);
  for (std::size_t i = 0; i < w.fat.size(); ++i) put32(fat_bytes, 4 * i, w.fat[i]);

  Bytes out(512, 0);
  std::copy(kSignature.begin(), kSignature.end(), out.begin());
  put16(out, 24, cf.minor_version);
  // Version 3 goes with the 512-byte sectors (shift 9) written here; the major version that was
  // read is not used.
  put16(out, 26, 3);
  put16(out, 28, 0xFFFE);
  put16(out, 30, 9);
  put16(out, 32, 6);
  put32(out, 44, static_cast<std::uint32_t>(fats));
  put32(out, 48, directory_start);
  put32(out, 52, cf.transaction_signature);
  put32(out, 56, kMiniCutoff);
  put32(out, 60, mini_fat_start);
  put32(out, 64, static_cast<std::uint32_t>(mini_fat.size() / kPerSector));
  put32(out, 68, difats ? static_cast<std::uint32_t>(m) : kEndOfChain);
  put32(out, 72, static_cast<std::uint32_t>(difats));
  for (std::size_t i = 0; i < kHeaderDifatEntries; ++i) put32(out, 76 + 4 * i, i < fats ? fat_sectors[i] : kFreeSector);
  out.insert(out.end(), w.sectors.begin(), w.sectors.end());
  out.insert(out.end(), difat_bytes.begin(), difat_bytes.end());
  out.insert(out.end(), fat_bytes.begin(), fat_bytes.end());
  return out;
}

}  // namespace

std::vector<BinaryRecord> binary_records_from_bytes(std::span<const std::uint8_t> bytes) {
  std::vector<BinaryRecord> records;
  for (std::size_t at = 0, i = 0; at < bytes.size(); at += kRecordSize, ++i) {
    const std::size_t n = std::min(kRecordSize, bytes.size() - at);
    records.push_back({static_cast<std::uint32_t>(i), Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                            bytes.begin() + static_cast<std::ptrdiff_t>(at + n))});
  }
  return records;
}

std::vector<std::uint8_t> concat_binary_records(const std::vector<BinaryRecord>& records) {
  // Pointers are sorted, so the chunks' bytes are copied once and the caller's list keeps its
  // order.
  std::vector<const BinaryRecord*> order;
  order.reserve(records.size());
  for (const BinaryRecord& r : records) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(),
                   [](const BinaryRecord* a, const BinaryRecord* b) { return a->sequence < b->sequence; });
  Bytes out;
  for (const BinaryRecord* r : order) out.insert(out.end(), r->data.begin(), r->data.end());
  return out;
}

bool CompoundStorage::operator==(const CompoundStorage& o) const {
  // The cast selects the comparison of the info fields; without it the expression would call this
  // same operator without end.
  return static_cast<const CompoundEntryInfo&>(*this) == o && entries == o.entries;
}

// Only the first signature in the bytes is tried. If the file there can not be read, all bytes are
// kept as leading records and compound_file stays empty.
StructuredStoragePayload CompoundFile::from_bytes(std::span<const std::uint8_t> bytes) {
  StructuredStoragePayload payload;
  const auto match = bytes.size() >= kSignature.size()
                         ? std::search(bytes.begin(), bytes.end(), kSignature.begin(), kSignature.end())
                         : bytes.end();
  if (match != bytes.end()) {
    const auto s = static_cast<std::size_t>(match - bytes.begin());
    std::size_t extent = 0;
    Reader reader(bytes.subspan(s));
    if (std::optional<CompoundFile> cf = reader.read(extent)) {
      payload.leading_records = binary_records_from_bytes(bytes.first(s));
      payload.compound_file = std::move(*cf);
      payload.trailing_records = binary_records_from_bytes(bytes.subspan(s + extent));
      return payload;
    }
  }
  payload.leading_records = binary_records_from_bytes(bytes);
  return payload;
}

// The compound file is laid out anew, so its bytes can differ from those read even when the tree
// is unchanged.
std::vector<std::uint8_t> CompoundFile::to_bytes(const StructuredStoragePayload& payload) {
  Bytes out = concat_binary_records(payload.leading_records);
  if (payload.compound_file) {
    const Bytes file = write_compound_file(*payload.compound_file);
    out.insert(out.end(), file.begin(), file.end());
  }
  const Bytes trailing = concat_binary_records(payload.trailing_records);
  out.insert(out.end(), trailing.begin(), trailing.end());
  return out;
}

namespace compound_file {

std::vector<std::uint8_t> stream_bytes(const CompoundStream& stream) {
  if (const auto* set = std::get_if<CompoundPropertySetStream>(&stream.content))
    return property_set::write_property_set_stream(*set);
  if (const auto* dir = std::get_if<VbaDirectoryStream>(&stream.content)) return vba::write_vba_dir_stream(*dir);
  if (const auto* module = std::get_if<VbaModuleStream>(&stream.content)) return vba::write_vba_module_stream(*module);
  return concat_binary_records(std::get<std::vector<BinaryRecord>>(stream.content));
}

int compare_entry_names(const std::string& a, const std::string& b) {
  // Shorter names come first, counted in UTF-16 units, and letters decide between equal lengths:
  // "ZZ" precedes "ABC".
  const std::size_t la = lumetra::base::Utf8ToUtf16(a).size(), lb = lumetra::base::Utf8ToUtf16(b).size();
  if (la != lb) return la < lb ? -1 : 1;
  return upper_key(a).compare(upper_key(b));
}

}  // namespace compound_file
}  // namespace dwgforge
