#include "entropy.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "frequency_model.h"

namespace lumetra::tilewave {

namespace {
constexpr uint64_t kChunk = 16384;
constexpr uint32_t kLeafBit = 0x80000000u;
const char* kPastEnd = "coefficient stream runs past the end of its tile";
const char* kEndSymbol = "end-of-data symbol inside arithmetic-coded data";
}  // namespace

struct RangeDecoderState {
  uint32_t low = 0;
  uint32_t range = 0;
  uint32_t buffer = 0;
  uint32_t help = 0;
  FrequencyModel model;
};

StreamReader::StreamReader(std::vector<uint8_t> initial, const FileSource* source, uint64_t next_position,
                           uint64_t end_position)
    : buffer_(std::move(initial)), source_(source), next_(next_position), end_(end_position) {}

bool StreamReader::Refill() {
  if (failed_ || next_ >= end_ || source_ == nullptr) return false;
  uint64_t n = std::min(end_ - next_, kChunk);
  buffer_.assign(static_cast<size_t>(n), 0);
  index_ = 0;
  if (!source_->ReadAt(next_, buffer_.data(), n)) {
    failed_ = true;
    buffer_.clear();
    return false;
  }
  next_ += n;
  return true;
}

StreamDecoder::StreamDecoder() = default;
StreamDecoder::StreamDecoder(StreamDecoder&&) noexcept = default;
StreamDecoder& StreamDecoder::operator=(StreamDecoder&&) noexcept = default;
StreamDecoder::~StreamDecoder() = default;

StreamDecoder StreamDecoder::Zero() { return StreamDecoder(); }

void StreamDecoder::Prefetch() const {
  if (range_ == nullptr) return;
  const char* p = reinterpret_cast<const char*>(range_.get());
  for (size_t off = 0; off < sizeof(RangeDecoderState); off += 64) __builtin_prefetch(p + off);
  __builtin_prefetch(reader_->next());
}

Result<uint64_t> StreamStart(const uint8_t* table, uint64_t table_size, uint64_t tile_bytes, uint64_t k) {
  uint64_t offset = table_size;
  if (k >= 1) {
    const uint8_t* e = table + 4 * (k - 1);
    offset += (uint64_t{e[0]} << 24) | (uint64_t{e[1]} << 16) | (uint64_t{e[2]} << 8) | e[3];
  }
  if (offset > tile_bytes) return Corrupt("stream starts beyond its tile");
  return offset;
}

Status StreamDecoder::ReadPrefixTree() {
  uint8_t lo, hi;
  if (!reader_->Fetch(lo) || !reader_->Fetch(hi)) return Corrupt(kPastEnd);
  const uint32_t limit = static_cast<uint32_t>(lo | (hi << 8));
  struct Open {
    uint32_t node;
    uint32_t filled;
  };
  std::vector<Open> stack;
  bool have_root = false;
  for (uint32_t items = 0;; ++items) {
    if (items >= limit) return Corrupt("prefix code tree has too many nodes");
    uint8_t c;
    if (!reader_->Fetch(c)) return Corrupt(kPastEnd);
    uint32_t ref;
    bool is_node = false;
    if (c == 0) {
      ref = static_cast<uint32_t>(nodes_.size() / 2);
      nodes_.push_back(kLeafBit);
      nodes_.push_back(kLeafBit);
      is_node = true;
    } else if (c & 0x40) {
      uint32_t symbol = (c & 0x0Fu) | ((c & 0x10u) << 10) | ((c & 0x20u) << 10);
      ref = kLeafBit | symbol;
    } else {
      uint8_t a, b;
      if (!reader_->Fetch(a) || !reader_->Fetch(b)) return Corrupt(kPastEnd);
      ref = kLeafBit | static_cast<uint32_t>(a | (b << 8));
    }
    if (!have_root) {
      have_root = true;
      root_ = ref;
      if (!is_node) return Ok();
      stack.push_back({ref, 0});
      continue;
    }
    Open& top = stack.back();
    nodes_[2 * top.node + top.filled] = ref;
    ++top.filled;
    if (is_node) {
      stack.push_back({ref, 0});
      continue;
    }
    while (!stack.empty() && stack.back().filled == 2) stack.pop_back();
    if (stack.empty()) return Ok();
  }
}

Result<StreamDecoder> OpenStream(StreamReader reader) {
  StreamDecoder d;
  d.reader_ = std::make_unique<StreamReader>(std::move(reader));
  uint8_t encoding;
  if (!d.reader_->Fetch(encoding)) {
    if (d.reader_->failed()) return IoError("I/O error while reading tile");
    return Corrupt("stream has no encoding byte");
  }
  switch (encoding) {
    case 1:
      d.kind_ = StreamDecoder::Kind::Raw;
      break;
    case 2: {
      d.kind_ = StreamDecoder::Kind::Prefix;
      Status st = d.ReadPrefixTree();
      if (!st) return st.error();
      break;
    }
    case 3:
    case 4: {
      d.kind_ = encoding == 3 ? StreamDecoder::Kind::RangeWords : StreamDecoder::Kind::RangeDeltas;
      try {
        d.range_ = std::make_unique<RangeDecoderState>();
      } catch (const std::bad_alloc&) {
        return IoError("out of memory");
      }
      uint8_t skipped, b = 0;
      if (d.reader_->Fetch(skipped)) {
        if (!d.reader_->Fetch(b)) b = 0;
      }
      d.range_->low = b >> 1;
      d.range_->range = 128;
      d.range_->buffer = b;
      if (d.kind_ == StreamDecoder::Kind::RangeDeltas) {
        const int a = d.DecodeSymbol();
        const int c = d.DecodeSymbol();
        if (a == 256 || c == 256) return Corrupt(kEndSymbol);
        d.running_ = static_cast<uint16_t>(a * 256 + c);
      }
      break;
    }
    case 5:
      d.kind_ = StreamDecoder::Kind::Zero;
      d.reader_.reset();
      break;
    case 6:
      d.kind_ = StreamDecoder::Kind::RunLength;
      break;
    default:
      return Unsupported("unknown stream encoding " + std::to_string(encoding));
  }
  return d;
}

// Inlined into the decode loops: it runs once per symbol, and with the call gone the
// compiler keeps the coder's state in registers across the steps of a group.
[[gnu::always_inline]] inline int StreamDecoder::DecodeSymbol() {
  RangeDecoderState& r = *range_;
  while (r.range <= (1u << 23)) {
    uint8_t b = 0;
    if (!reader_->Fetch(b)) b = 0;
    r.low = (r.low << 8) | ((r.buffer << 7) & 0xFFu) | (b >> 1);
    r.buffer = b;
    r.range <<= 8;
  }
  const uint32_t help = r.range >> FrequencyModel::kTotalBits;
  uint32_t v = r.low / help;
  if (v > 4095) v = 4095;
  const int s = r.model.Find(v);
  const uint32_t lt = static_cast<uint32_t>(r.model.cf[s]);
  const uint32_t hi = static_cast<uint32_t>(r.model.cf[s + 1]);
  const uint32_t tmp = help * lt;
  r.low -= tmp;
  if (hi < FrequencyModel::kTotal)
    r.range = help * (hi - lt);
  else
    r.range -= tmp;
  r.model.Update(s);
  return s;
}

Status StreamDecoder::ApplySymbol(uint16_t symbol, int16_t* dest, size_t count, size_t& i) {
  if (symbol & 0x8000u) {
    uint32_t run = symbol & 0x7FFFu;
    if (run == 0) return Corrupt("zero run of length 0");
    size_t n = std::min<size_t>(run, count - i);
    std::memset(dest + i, 0, n * sizeof(int16_t));
    i += n;
    pending_run_ = run - static_cast<uint32_t>(n);
  } else if (symbol < 0x4000u) {
    dest[i++] = static_cast<int16_t>(symbol);
  } else {
    dest[i++] = static_cast<int16_t>(-static_cast<int>(symbol & 0x3FFFu));
  }
  return Ok();
}

Status StreamDecoder::DecodeRaw(int16_t* dest, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint16_t w;
    if (!reader_->FetchWord(w)) return Corrupt(kPastEnd);
    dest[i] = static_cast<int16_t>(w);
  }
  return Ok();
}

Status StreamDecoder::DecodeRunLength(int16_t* dest, size_t count) {
  size_t i = std::min<size_t>(count, pending_run_);
  std::memset(dest, 0, i * sizeof(int16_t));
  pending_run_ -= static_cast<uint32_t>(i);
  while (i < count) {
    uint16_t w;
    if (!reader_->FetchWord(w)) return Corrupt(kPastEnd);
    Status st = ApplySymbol(w, dest, count, i);
    if (!st) return st;
  }
  return Ok();
}

Status StreamDecoder::DecodePrefix(int16_t* dest, size_t count) {
  size_t i = std::min<size_t>(count, pending_run_);
  std::memset(dest, 0, i * sizeof(int16_t));
  pending_run_ -= static_cast<uint32_t>(i);
  if (root_ & kLeafBit) {
    const uint16_t symbol = static_cast<uint16_t>(root_);
    if (!(symbol & 0x8000u)) {
      const int16_t v = symbol < 0x4000u ? static_cast<int16_t>(symbol)
                                         : static_cast<int16_t>(-static_cast<int>(symbol & 0x3FFFu));
      std::fill(dest + i, dest + count, v);
      return Ok();
    }
    while (i < count) {
      Status st = ApplySymbol(symbol, dest, count, i);
      if (!st) return st;
    }
    return Ok();
  }
  while (i < count) {
    uint32_t ref = root_;
    while (!(ref & kLeafBit)) {
      if (bits_left_ == 0) {
        uint8_t b = 0;
        if (!reader_->Fetch(b)) b = 0;
        bits_ = b;
        bits_left_ = 8;
      }
      const uint32_t bit = bits_ & 1u;
      bits_ >>= 1;
      --bits_left_;
      ref = nodes_[2 * ref + bit];
    }
    Status st = ApplySymbol(static_cast<uint16_t>(ref), dest, count, i);
    if (!st) return st;
  }
  return Ok();
}

Status StreamDecoder::DecodeRange(int16_t* dest, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (!DecodeRangeValue(dest[i])) return Corrupt(kEndSymbol);
  return Ok();
}

[[gnu::always_inline]] inline bool StreamDecoder::DecodeRangeValue(int16_t& value) {
  if (kind_ == Kind::RangeWords) {
    const int lo = DecodeSymbol();
    if (lo == 256) return false;
    const int hi = DecodeSymbol();
    if (hi == 256) return false;
    value = static_cast<int16_t>(static_cast<uint16_t>(hi * 256 + lo));
    return true;
  }
  const int s = DecodeSymbol();
  if (s == 256) return false;
  running_ = static_cast<uint16_t>(running_ + static_cast<int8_t>(static_cast<uint8_t>(s)));
  value = static_cast<int16_t>(running_);
  return true;
}

void DecodeCoefficientsTogether(StreamDecoder* const* decoders, int16_t* const* dests, size_t n, size_t count,
                                Status* statuses) {
  using Kind = StreamDecoder::Kind;
  constexpr size_t kGroup = 4;  // enough chains to fill the processor, few enough models for its cache
  size_t group[kGroup];
  size_t grouped = 0;
  auto run_group = [&] {
    size_t active = grouped;
    for (size_t i = 0; i < count && active > 0; ++i) {
      for (size_t g = 0; g < grouped; ++g) {
        const size_t k = group[g];
        if (!statuses[k]) continue;
        if (!decoders[k]->DecodeRangeValue(dests[k][i])) {
          statuses[k] = Corrupt(kEndSymbol);
          --active;
        }
      }
    }
    for (size_t g = 0; g < grouped; ++g)
      if (decoders[group[g]]->reader_->failed()) statuses[group[g]] = IoError("I/O error while reading tile");
    grouped = 0;
  };
  for (size_t k = 0; k < n; ++k) {
    StreamDecoder& d = *decoders[k];
    if (d.kind_ != Kind::RangeWords && d.kind_ != Kind::RangeDeltas) {
      statuses[k] = DecodeCoefficients(d, dests[k], count);
      continue;
    }
    statuses[k] = Ok();
    group[grouped++] = k;
    if (grouped == kGroup) run_group();
  }
  if (grouped > 0) run_group();
}

Status DecodeCoefficients(StreamDecoder& d, int16_t* dest, size_t count) {
  using Kind = StreamDecoder::Kind;
  if (d.kind_ == Kind::Zero) {
    std::memset(dest, 0, count * sizeof(int16_t));
    return Ok();
  }
  Status st = Ok();
  switch (d.kind_) {
    case Kind::Raw:
      st = d.DecodeRaw(dest, count);
      if (!st) return st;  // running out of bytes is reported as such, even after a failed read
      break;
    case Kind::RunLength:
      st = d.DecodeRunLength(dest, count);
      break;
    case Kind::Prefix:
      st = d.DecodePrefix(dest, count);
      break;
    default:
      st = d.DecodeRange(dest, count);
      break;
  }
  if (d.reader_->failed()) return IoError("I/O error while reading tile");
  return st;
}

}  // namespace lumetra::tilewave
