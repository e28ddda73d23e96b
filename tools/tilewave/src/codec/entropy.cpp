#include "entropy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12 warns inside its own AVX-512 intrinsics (their undefined vectors).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frequency_model.h"

namespace lumetra::tilewave {

namespace {
constexpr uint64_t kChunk = 16384;
constexpr uint32_t kLeafBit = 0x80000000u;
const char* kPastEnd = "coefficient stream runs past the end of its tile";
const char* kEndSymbol = "end-of-data symbol inside arithmetic-coded data";

// The negative and the zero values among v[0..n), added to the counts; eight at a
// time where the processor has 16-byte vectors.
void CountSignsAndZeros(const int16_t* v, size_t n, size_t& negatives, size_t& zeros) {
  size_t k = 0;
#if defined(__SSE2__)
  // Each lane counts down by one (adds all ones) per hit; fewer than 2^15 groups
  // of eight go into one sum, so no lane wraps.
  while (k + 8 <= n) {
    __m128i neg = _mm_setzero_si128(), zero = _mm_setzero_si128();
    const size_t end = k + std::min<size_t>((n - k) & ~size_t{7}, size_t{8} << 14);
    for (; k < end; k += 8) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k));
      neg = _mm_add_epi16(neg, _mm_srai_epi16(x, 15));
      zero = _mm_add_epi16(zero, _mm_cmpeq_epi16(x, _mm_setzero_si128()));
    }
    // Lane sums as 32-bit pairs (each lane is minus its count), then across.
    const __m128i ones = _mm_set1_epi16(1);
    __m128i a = _mm_madd_epi16(neg, ones), b = _mm_madd_epi16(zero, ones);
    a = _mm_add_epi32(a, _mm_shuffle_epi32(a, 0x4E));
    a = _mm_add_epi32(a, _mm_shuffle_epi32(a, 0xB1));
    b = _mm_add_epi32(b, _mm_shuffle_epi32(b, 0x4E));
    b = _mm_add_epi32(b, _mm_shuffle_epi32(b, 0xB1));
    negatives += static_cast<size_t>(-_mm_cvtsi128_si32(a));
    zeros += static_cast<size_t>(-_mm_cvtsi128_si32(b));
  }
#endif
  for (; k < n; ++k) {
    negatives += v[k] < 0;
    zeros += v[k] == 0;
  }
}
}  // namespace

struct RangeDecoderState {
  uint32_t low = 0;
  uint32_t range = 0;
  uint32_t buffer = 0;
  uint32_t help = 0;
  // In memory: the next byte to take (the one before it is the last taken) and
  // the furthest it goes, one past the end of the tile, where padding zeros lie.
  const uint8_t* next = nullptr;
  const uint8_t* limit = nullptr;
  FrequencyModel model;
};

StreamReader::StreamReader(std::vector<uint8_t> initial, const FileSource* source, uint64_t next_position,
                           uint64_t end_position)
    : buffer_(std::move(initial)), source_(source), next_(next_position), end_(end_position) {
  data_ = buffer_.data();
  size_ = buffer_.size();
}

StreamReader StreamReader::View(const uint8_t* data, size_t size) {
  StreamReader r;
  r.data_ = data;
  r.size_ = size;
  r.view_ = true;
  return r;
}

StreamReader& StreamReader::operator=(StreamReader&& other) noexcept {
  if (this == &other) return *this;
  const bool owned = !other.view_;
  buffer_ = std::move(other.buffer_);
  data_ = owned ? buffer_.data() : other.data_;
  size_ = other.size_;
  source_ = other.source_;
  next_ = other.next_;
  end_ = other.end_;
  index_ = other.index_;
  failed_ = other.failed_;
  ran_out_ = other.ran_out_;
  view_ = other.view_;
  other.data_ = nullptr;
  other.size_ = other.index_ = 0;
  return *this;
}

bool StreamReader::Refill() {
  if (view_ || failed_ || next_ >= end_ || source_ == nullptr) return false;
  uint64_t n = std::min(end_ - next_, kChunk);
  buffer_.assign(static_cast<size_t>(n), 0);
  data_ = buffer_.data();
  size_ = buffer_.size();
  index_ = 0;
  if (!source_->ReadAt(next_, buffer_.data(), n)) {
    failed_ = true;
    buffer_.clear();
    data_ = nullptr;
    size_ = 0;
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
  // The coder's state and its model's bounds; the look-up table behind them is
  // rebuilt at the model's next rescale or read where the symbols fall.
  const char* p = reinterpret_cast<const char*>(range_.get());
  const size_t hot = offsetof(RangeDecoderState, model) + offsetof(FrequencyModel, symbol_of);
  for (size_t off = 0; off < hot; off += 64) __builtin_prefetch(p + off);
  __builtin_prefetch(in_memory_ ? range_->next : reader_->next());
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
      if (!st) return st;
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
      if (d.reader_->is_view()) {
        // From here on the kernel takes the bytes itself (see InMemoryRangeKernel).
        d.in_memory_ = true;
        d.range_->limit = d.reader_->end() + 1;
        d.range_->next = d.reader_->ran_out() ? d.range_->limit : d.reader_->next();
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

// Range-coded streams whose bytes stay in memory, decoded G at a time with the
// coder states in registers. The coder is normalised right after each symbol
// instead of before the next, taking its 0, 1 or 2 bytes in one step without a
// branch; the stream's bytes run to the end of its tile and padding zeros follow
// (the read position stops one past that end), which is what the reader gives once
// a tile's bytes are spent. Taking the bytes early changes no symbol.
struct InMemoryRangeKernel {
  struct Lane {
    uint32_t low, range;
    const uint8_t* next;
    const uint8_t* limit;
    FrequencyModel* model;
    int16_t* dest;
    uint16_t running;
    uint16_t incr;  // the model's increment, for a run without rescales
    // For a run without rescales, the model's bounds that every step reads (see
    // Step), fixed while no rescale comes: cf[1], cf[255], the frequency of 255 and
    // cf[256]. Held here, they are not read again after each store of a coefficient
    // or a frequency, which the compiler cannot tell apart from the model's bounds.
    uint32_t top0, low255, freq255, end256;
    bool ended;     // an end-of-data symbol came
    size_t ended_at;  // at this coefficient of the call, the first time
  };

  static void Load(StreamDecoder& d, int16_t* dest, Lane& l) {
    RangeDecoderState& r = *d.range_;
    l.low = r.low;
    l.range = r.range;
    l.next = r.next;
    l.limit = r.limit;
    l.model = &r.model;
    l.dest = dest;
    l.running = d.running_;
    l.incr = 0;
    l.top0 = l.low255 = l.freq255 = l.end256 = 0;  // set for each run without rescales
    l.ended = false;
    l.ended_at = 0;
    while (l.range <= (1u << 23)) {  // only before the first symbols of a stream
      l.low = (l.low << 8) | ((uint32_t{l.next[-1]} << 7) & 0xFFu) | (l.next[0] >> 1);
      l.range <<= 8;
      l.next = std::min(l.next + 1, l.limit);
    }
  }

  static void Store(const Lane& l, StreamDecoder& d) {
    RangeDecoderState& r = *d.range_;
    r.low = l.low;
    r.range = l.range;
    r.next = l.next;
    d.running_ = l.running;
    if (l.ended) {
      d.end_symbol_ = true;
      d.ended_at_ = l.ended_at;
    }
  }

  // One symbol. With kChecked the model is updated as Update does it, rescaling
  // when due; without, the caller has made sure that no rescale falls due (the
  // model's `left` covers the symbol) and takes the count off `left` itself, and
  // the step adds the lane's copy of the increment and reads the lane's copies of
  // the bounds.
  //
  // Except with Ends::kNone the step first tells the two outer symbols, 0 and 255,
  // by comparing low with their bounds times help, without the division (low /
  // help is below cf[1] exactly when low is below help cf[1], and so on). They are
  // the high byte of nearly every word (a small coefficient, positive or
  // negative), so the test is nearly always right for the second symbol of a
  // word, and that step's chain is a multiplication instead of a division and two
  // look-ups. The symbol and the coder's new state are those of the division.
  // Which of the two it is follows the sign of the coefficient: kBranch guesses 0
  // (right while negative words are rare, and then the cheapest), kMask chooses
  // by a mask, all ones for 255, which the compiler is not shown to be a
  // comparison so that it does not branch on it.
  enum class Ends { kNone, kBranch, kMask };
  template <bool kChecked, Ends kEnds = Ends::kNone>
  [[gnu::always_inline]] static uint32_t Step(Lane& l, size_t i) {
    FrequencyModel& m = *l.model;
    const uint32_t help = l.range >> FrequencyModel::kTotalBits;
    if constexpr (kEnds == Ends::kBranch) {
      const uint32_t top0 = help * (kChecked ? static_cast<uint32_t>(m.cf[1]) : l.top0);
      const uint32_t low255 = help * (kChecked ? static_cast<uint32_t>(m.cf[255]) : l.low255);
      const uint32_t range255 = help * (kChecked ? static_cast<uint32_t>(m.cf[256] - m.cf[255]) : l.freq255);
      const bool is0 = l.low < top0;
      if (__builtin_expect(is0 | (l.low - low255 < range255), 1)) {
        const uint32_t s = is0 ? 0 : 255;
        l.low -= is0 ? 0 : low255;
        l.range = is0 ? top0 : range255;
        Finish<kChecked>(l, s);
        return s;
      }
    } else if constexpr (kEnds == Ends::kMask) {
      const uint32_t top0 = help * (kChecked ? static_cast<uint32_t>(m.cf[1]) : l.top0);
      const uint32_t low255 = help * (kChecked ? static_cast<uint32_t>(m.cf[255]) : l.low255);
      const uint32_t range255 = help * (kChecked ? static_cast<uint32_t>(m.cf[256] - m.cf[255]) : l.freq255);
      uint32_t is0 = l.low < top0;
      asm("" : "+r"(is0));
      if (__builtin_expect((is0 | (l.low - low255 < range255)) != 0, 1)) {
        const uint32_t mask = is0 - 1;
        l.low -= low255 & mask;
        l.range = (range255 & mask) | (top0 & ~mask);
        const uint32_t s = 255 & mask;
        Finish<kChecked>(l, s);
        return s;
      }
    }
    const uint32_t v = l.low / help;
    // As Find, with the end-of-data symbol (never in sound data) noted as it comes.
    // Its interval ends the total and is never empty, so cf[256] is below 4096 and
    // every value from there on, 4096 and above too, is that symbol: the table is
    // read only below it. The interval of a symbol below 256 therefore ends below
    // the total, and its range is help times its frequency.
    uint32_t s;
    const uint32_t end256 = kChecked ? static_cast<uint32_t>(m.cf[FrequencyModel::kSymbols - 1]) : l.end256;
    if (__builtin_expect(v >= end256, 0)) {
      s = FrequencyModel::kSymbols - 1;
      if (!l.ended) l.ended_at = i;
      l.ended = true;
      const uint32_t tmp = help * end256;
      l.low -= tmp;
      l.range -= tmp;
    } else {
      // Offsets folded into the addresses: no addition between the loads.
      s = (m.symbol_of + FrequencyModel::kSlack)[v];
      const uint32_t lt = static_cast<uint32_t>(m.cf[s]);
      const uint32_t hi = static_cast<uint32_t>((m.cf + 1)[s]);
      l.low -= help * lt;
      l.range = help * (hi - lt);
    }
    Finish<kChecked>(l, s);
    return s;
  }

  // The model's update for symbol s and the coder's renormalisation, after the
  // symbol's interval has been taken from low and range.
  template <bool kChecked>
  [[gnu::always_inline]] static void Finish(Lane& l, uint32_t s) {
    FrequencyModel& m = *l.model;
    if constexpr (kChecked)
      m.Update(static_cast<int>(s));
    else
      m.newf[s] = static_cast<uint16_t>(m.newf[s] + l.incr);
    // The range is now at least help (2^11) and at most 2^31: n = (range <= 2^23)
    // + (range <= 2^15) bytes restore it above 2^23, told by the leading zeros of
    // 2 (range - 1), one fewer than those of range - 1 (0 to 20 of them): up to 7
    // need no byte, 8 to 15 one, more two. 2 range - 2 is one address step and
    // wraps to 2^32 - 2 (no leading zero) at range 2^31.
    const uint32_t shift = static_cast<uint32_t>(__builtin_clz(2 * l.range - 2)) & ~7u;  // 8n
    // Each byte brings the last bit of the one before and seven of its own: bits
    // 9..24 of the four bytes from the last one taken, read big-endian, shifted in
    // below low by the same count.
    uint32_t w;
    std::memcpy(&w, l.next - 1, sizeof w);
    const uint64_t bits = (__builtin_bswap32(w) >> 9) & 0xFFFFu;
    l.low = static_cast<uint32_t>((((uint64_t{l.low} << 16) | bits) << shift) >> 16);
    l.range <<= shift;
    l.next += shift >> 3;  // kept within the padding by the caller (see Run)
  }

  // A step moves the read position by two bytes at most and reads the three after
  // it; brought back to the limit after every coefficient (two steps at most), it
  // never reads beyond the padding zeros, and reads only zeros past the limit, as
  // it would at the limit.
  static_assert(StreamReader::kViewPadding >= 6);
  [[gnu::always_inline]] static void Bound(Lane& l) { l.next = std::min(l.next, l.limit); }

  // Coefficient i of every lane; unrolled, so that every lane's state stays in
  // registers.
  template <StreamDecoder::Kind K, size_t G, bool kChecked, Ends kEnds = Ends::kMask, Ends kEndsLow = Ends::kNone>
  [[gnu::always_inline]] static void Coefficient(Lane* lanes, size_t i) {
    if constexpr (K == StreamDecoder::Kind::RangeWords) {
      uint32_t lo[G];
#pragma GCC unroll 4
      for (size_t g = 0; g < G; ++g) lo[g] = Step<kChecked, kEndsLow>(lanes[g], i);
#pragma GCC unroll 4
      for (size_t g = 0; g < G; ++g) {
        const uint32_t hi = Step<kChecked, kEnds>(lanes[g], i);
        lanes[g].dest[i] = static_cast<int16_t>(static_cast<uint16_t>(hi * 256 + lo[g]));
        Bound(lanes[g]);
      }
    } else {
#pragma GCC unroll 4
      for (size_t g = 0; g < G; ++g) {
        const uint32_t s = Step<kChecked>(lanes[g], i);
        lanes[g].running = static_cast<uint16_t>(lanes[g].running + static_cast<int8_t>(static_cast<uint8_t>(s)));
        lanes[g].dest[i] = static_cast<int16_t>(lanes[g].running);
        Bound(lanes[g]);
      }
    }
  }

  // The coefficients go in runs that no lane's model rescales inside (most of a
  // stream: a model rescales every 18 to 2000 symbols), stepped without the
  // rescale test; a coefficient at which some model rescales is stepped with it.
  // The models see the same updates in the same order either way.
  // Built twice and chosen when the program loads: for processors with BMI2 and
  // LZCNT (shifts by any register, one-step leading zeros), which take fewer
  // steps and registers a symbol, and for the baseline. Integer work only.
  template <StreamDecoder::Kind K, size_t G>
  [[gnu::target_clones("arch=x86-64-v3", "default")]]
  static void Run(StreamDecoder* const* d, int16_t* const* dests, size_t count) {
    constexpr uint32_t kSymbolsEach = K == StreamDecoder::Kind::RangeWords ? 2 : 1;
    Lane lanes[G];
    for (size_t g = 0; g < G; ++g) Load(*d[g], dests[g], lanes[g]);
    bool negatives_rare = false, zeros_common = false;  // until a run has shown it (see Step)
    for (size_t i = 0; i < count;) {
      size_t run = count - i;
      for (size_t g = 0; g < G; ++g) {
        const int32_t left = lanes[g].model->left;
        run = std::min(run, static_cast<size_t>(left > 0 ? left : 0) / kSymbolsEach);
      }
      if (run == 0) {
        Coefficient<K, G, true>(lanes, i++);
        continue;
      }
      for (size_t g = 0; g < G; ++g) {
        const FrequencyModel& m = *lanes[g].model;
        lanes[g].incr = m.incr;
        lanes[g].top0 = static_cast<uint32_t>(m.cf[1]);
        lanes[g].low255 = static_cast<uint32_t>(m.cf[255]);
        lanes[g].freq255 = static_cast<uint32_t>(m.cf[256] - m.cf[255]);
        lanes[g].end256 = static_cast<uint32_t>(m.cf[256]);
      }
      const size_t first = i;
      if (zeros_common)
        for (const size_t end = i + run; i < end; ++i)
          Coefficient<K, G, false, Ends::kBranch, Ends::kBranch>(lanes, i);
      else if (negatives_rare)
        for (const size_t end = i + run; i < end; ++i) Coefficient<K, G, false, Ends::kBranch>(lanes, i);
      else
        for (const size_t end = i + run; i < end; ++i) Coefficient<K, G, false, Ends::kMask>(lanes, i);
      for (size_t g = 0; g < G; ++g) lanes[g].model->left -= static_cast<int32_t>(run * kSymbolsEach);
      if constexpr (K == StreamDecoder::Kind::RangeWords) {
        // The next run guesses 0 for the high bytes if at most one word in 8 of
        // this one was negative, and for the low bytes too if 7 in 8 were 0 (the
        // low byte of other words is spread over many symbols: there the division
        // is cheaper than a wrong guess).
        size_t negatives = 0, zeros = 0;
        for (size_t g = 0; g < G; ++g) CountSignsAndZeros(lanes[g].dest + first, i - first, negatives, zeros);
        negatives_rare = 8 * negatives <= G * run;
        zeros_common = 8 * zeros >= 7 * G * run;
      }
    }
    for (size_t g = 0; g < G; ++g) Store(lanes[g], *d[g]);
  }

  template <StreamDecoder::Kind K>
  static void RunAny(StreamDecoder* const* d, int16_t* const* dests, size_t n, size_t count) {
    switch (n) {
      case 1: return Run<K, 1>(d, dests, count);
      case 2: return Run<K, 2>(d, dests, count);
      case 3: return Run<K, 3>(d, dests, count);
      default: return Run<K, 4>(d, dests, count);
    }
  }
  static constexpr size_t kGroup = 4;

#if defined(__x86_64__) && defined(__GNUC__)
  // Sixteen streams to one 512-bit vector, each lane a whole coder: where a group
  // holds that many streams, their chains run side by side instead of four at a
  // time. The quotient low / help comes from a single-precision estimate, within
  // a quarter of the true one (help below 2^20, low below range and so the
  // quotient below 4098, the reciprocal good to 2^-14), set right by one
  // comparison either way, so it is the division's. The tables are each lane's
  // own model, read through gathers; the model's updates are counted from the
  // decoded words when it falls due for a rescale (see Count), and it is
  // rescaled there by the model itself, as Update does it. The symbols, the
  // coders' states and the models are those of Step. Groups of up to three
  // vectors (48 streams) go together, so that their chains overlap.
#define LUMETRA_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512cd,avx512dq,avx512vl")))
#define LUMETRA_WIDE_INLINE __attribute__((target("avx512f,avx512bw,avx512cd,avx512dq,avx512vl"), always_inline)) inline
  struct Wide {
    __m512i low, range, left, incr, end256;
    __m512i cf1, cf255, freq255;  // the outer symbols' bounds (see Step)
    __m512i next, limit;          // the read positions, as offsets from `bytes`
    __m512i models;               // each lane's model, as an offset from `base`
    __m512i halves;               // the same offsets halved (they are even), for 16-bit entries
    const uint8_t* bytes;
    const char* base;
    FrequencyModel* model[16];
    int16_t* dest[16];
    // The lane's coefficients from row_first on, not yet in dest (see RunWide).
    const int16_t* row[16];
    size_t row_first;
    // The coefficients from this one on are not yet counted in the model's
    // frequencies (see Count).
    size_t counted[16];
    uint32_t ended_at[16];
    __mmask16 ended;
  };

  static bool WideAvailable() {
    static const bool can = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512vl");
    return can;
  }

  // The bounds of lane g's model that the steps keep in registers.
  struct WideBounds {
    alignas(64) uint32_t left[16], incr[16], end256[16], cf1[16], cf255[16], freq255[16];
    void Take(int g, const FrequencyModel& m) {
      left[g] = static_cast<uint32_t>(m.left);
      incr[g] = m.incr;
      end256[g] = static_cast<uint32_t>(m.cf[FrequencyModel::kSymbols - 1]);
      cf1[g] = static_cast<uint32_t>(m.cf[1]);
      cf255[g] = static_cast<uint32_t>(m.cf[255]);
      freq255[g] = static_cast<uint32_t>(m.cf[256] - m.cf[255]);
    }
    LUMETRA_WIDE_TARGET void Put(Wide& w) const {
      w.left = _mm512_load_si512(left);
      w.incr = _mm512_load_si512(incr);
      w.end256 = _mm512_load_si512(end256);
      w.cf1 = _mm512_load_si512(cf1);
      w.cf255 = _mm512_load_si512(cf255);
      w.freq255 = _mm512_load_si512(freq255);
    }
  };

  // Lane g of w from lanes[g]; false when the lanes' bytes or models lie too far
  // apart for 32-bit offsets (then nothing is changed).
  static LUMETRA_WIDE_TARGET bool WideLoad(const Lane* lanes, Wide& w) {
    alignas(64) int32_t low[16], range[16], next[16], limit[16], models[16];
    WideBounds bounds;
    w.bytes = lanes[0].next;
    w.base = reinterpret_cast<const char*>(lanes[0].model);
    constexpr int64_t kFar = int64_t{1} << 30;
    for (int g = 0; g < 16; ++g) {
      const Lane& l = lanes[g];
      const int64_t n = l.next - w.bytes, e = l.limit - w.bytes;
      const int64_t m = reinterpret_cast<const char*>(l.model) - w.base;
      if (n < -kFar || n > kFar || e < -kFar || e > kFar || m < -kFar || m > kFar || m % 2 != 0) return false;
      low[g] = static_cast<int32_t>(l.low);
      range[g] = static_cast<int32_t>(l.range);
      next[g] = static_cast<int32_t>(n);
      limit[g] = static_cast<int32_t>(e);
      models[g] = static_cast<int32_t>(m);
      bounds.Take(g, *l.model);
      w.model[g] = l.model;
      w.dest[g] = l.dest;
      w.counted[g] = 0;
      w.ended_at[g] = 0;
    }
    w.low = _mm512_load_si512(low);
    w.range = _mm512_load_si512(range);
    w.next = _mm512_load_si512(next);
    w.limit = _mm512_load_si512(limit);
    w.models = _mm512_load_si512(models);
    w.halves = _mm512_srai_epi32(w.models, 1);
    bounds.Put(w);
    w.ended = 0;
    return true;
  }

  static LUMETRA_WIDE_TARGET void WideStore(const Wide& w, Lane* lanes) {
    alignas(64) uint32_t low[16], range[16], left[16];
    alignas(64) int32_t next[16];
    _mm512_store_si512(low, w.low);
    _mm512_store_si512(range, w.range);
    _mm512_store_si512(left, w.left);
    _mm512_store_si512(next, w.next);
    for (int g = 0; g < 16; ++g) {
      Lane& l = lanes[g];
      l.low = low[g];
      l.range = range[g];
      l.next = w.bytes + next[g];
      l.model->left = static_cast<int32_t>(left[g]);
      l.ended = (w.ended >> g) & 1;
      l.ended_at = w.ended_at[g];
    }
  }

  // The model's updates of coefficients from..to - 1 of a lane, both symbols of
  // each, as Update adds them one at a time: the steps leave them to this count,
  // made before the model rescales and at the end. The symbols that most bytes
  // are (0 and 255, and 1 and 254 for the low bytes, those of the small values of
  // either sign) are counted 32 words at a time, the others one by one. An
  // end-of-data symbol is not told apart here; it ends the stream, whose model
  // then serves nothing.
  static LUMETRA_WIDE_TARGET void Count(FrequencyModel& m, const int16_t* dest, size_t from, size_t to, uint16_t incr) {
    uint32_t zeros = 0, ends = 0, ones = 0, twos = 0;
    const __m512i low_byte = _mm512_set1_epi16(0xFF);
    size_t c = from;
    auto others = [&](uint32_t mask, const uint16_t* words, int shift) {
      for (; mask != 0; mask &= mask - 1) {
        const uint32_t v = static_cast<uint32_t>(words[__builtin_ctz(mask)] >> shift) & 0xFFu;
        m.newf[v] = static_cast<uint16_t>(m.newf[v] + incr);
      }
    };
    for (; c < to; c += 32) {
      const __mmask32 valid = to - c >= 32 ? ~__mmask32{0} : (__mmask32{1} << (to - c)) - 1;
      const __m512i v = _mm512_maskz_loadu_epi16(valid, dest + c);
      const __m512i lo = _mm512_and_si512(v, low_byte);
      const __m512i hi = _mm512_srli_epi16(v, 8);
      const __mmask32 lo0 = _mm512_mask_cmpeq_epi16_mask(valid, lo, _mm512_setzero_si512());
      const __mmask32 lo255 = _mm512_mask_cmpeq_epi16_mask(valid, lo, low_byte);
      const __mmask32 lo1 = _mm512_mask_cmpeq_epi16_mask(valid, lo, _mm512_set1_epi16(1));
      const __mmask32 lo254 = _mm512_mask_cmpeq_epi16_mask(valid, lo, _mm512_set1_epi16(254));
      ones += static_cast<uint32_t>(__builtin_popcount(lo1));
      twos += static_cast<uint32_t>(__builtin_popcount(lo254));
      const __mmask32 hi0 = _mm512_mask_cmpeq_epi16_mask(valid, hi, _mm512_setzero_si512());
      const __mmask32 hi255 = _mm512_mask_cmpeq_epi16_mask(valid, hi, low_byte);
      zeros += static_cast<uint32_t>(__builtin_popcount(lo0) + __builtin_popcount(hi0));
      ends += static_cast<uint32_t>(__builtin_popcount(lo255) + __builtin_popcount(hi255));
      const uint16_t* words = reinterpret_cast<const uint16_t*>(dest + c);
      others(valid & ~(lo0 | lo255 | lo1 | lo254), words, 0);
      others(valid & ~(hi0 | hi255), words, 8);
    }
    m.newf[0] = static_cast<uint16_t>(m.newf[0] + zeros * incr);
    m.newf[255] = static_cast<uint16_t>(m.newf[255] + ends * incr);
    m.newf[1] = static_cast<uint16_t>(m.newf[1] + ones * incr);
    m.newf[254] = static_cast<uint16_t>(m.newf[254] + twos * incr);
  }

  // Lanes falling due for a rescale at a symbol of coefficient i (left at or below
  // zero): the symbols before it counted, the model rescaled, and the symbol
  // counted with the new increment (the high byte's at once, with the low byte's
  // before it counted at the old; the low byte's with its coefficient later).
  static LUMETRA_WIDE_TARGET __attribute__((noinline)) void WideRescale(Wide& w, __mmask16 due, size_t i,
                                                                        bool high, __m512i low_symbols,
                                                                        __m512i symbols) {
    WideBounds bounds;
    alignas(64) uint32_t lo[16], s[16];
    _mm512_store_si512(lo, low_symbols);
    _mm512_store_si512(s, symbols);
    _mm512_store_si512(bounds.left, w.left);
    _mm512_store_si512(bounds.incr, w.incr);
    _mm512_store_si512(bounds.end256, w.end256);
    _mm512_store_si512(bounds.cf1, w.cf1);
    _mm512_store_si512(bounds.cf255, w.cf255);
    _mm512_store_si512(bounds.freq255, w.freq255);
    for (unsigned m = due; m != 0; m &= m - 1) {
      const int g = __builtin_ctz(m);
      FrequencyModel& model = *w.model[g];
      const uint16_t incr = static_cast<uint16_t>(bounds.incr[g]);
      std::memcpy(w.dest[g] + w.row_first, w.row[g], (i - w.row_first) * sizeof(int16_t));
      Count(model, w.dest[g], w.counted[g], i, incr);
      if (high) model.newf[lo[g]] = static_cast<uint16_t>(model.newf[lo[g]] + incr);
      model.Rescale();
      bounds.Take(g, model);
      if (high) {
        model.newf[s[g]] = static_cast<uint16_t>(model.newf[s[g]] + model.incr);
        w.counted[g] = i + 1;
      } else {
        w.counted[g] = i;
      }
    }
    bounds.Put(w);
  }

  static LUMETRA_WIDE_TARGET __attribute__((noinline)) void WideEnded(Wide& w, __mmask16 end, size_t i) {
    for (unsigned m = end & ~w.ended; m != 0; m &= m - 1) w.ended_at[__builtin_ctz(m)] = static_cast<uint32_t>(i);
    w.ended |= end;
  }

  // The model's update and the coder's renormalisation (as Finish), once the
  // symbol's interval has been taken; `word` holds the four bytes from the last
  // one taken.
  template <bool kHigh>
  static LUMETRA_WIDE_INLINE void WideFinish(Wide& w, size_t i, __m512i lo, __m512i s, __m512i word) {
    const __mmask16 due = _mm512_cmple_epi32_mask(w.left, _mm512_setzero_si512());
    if (__builtin_expect(due != 0, 0)) WideRescale(w, due, i, kHigh, lo, s);
    w.left = _mm512_sub_epi32(w.left, _mm512_set1_epi32(1));
    const __m512i shift = _mm512_andnot_si512(
        _mm512_set1_epi32(7),
        _mm512_lzcnt_epi32(_mm512_sub_epi32(_mm512_add_epi32(w.range, w.range), _mm512_set1_epi32(2))));
    const __m512i reversed =
        _mm512_shuffle_epi8(word, _mm512_set4_epi32(0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203));
    const __m512i bits = _mm512_and_si512(_mm512_srli_epi32(reversed, 9), _mm512_set1_epi32(0xFFFF));
    w.low = _mm512_or_si512(_mm512_sllv_epi32(w.low, shift), _mm512_srli_epi32(_mm512_sllv_epi32(bits, shift), 16));
    w.range = _mm512_sllv_epi32(w.range, shift);
    w.next = _mm512_min_epi32(_mm512_add_epi32(w.next, _mm512_srli_epi32(shift, 3)), w.limit);
  }

  // One symbol of each lane, as Step<true>. With kEnds, when every lane's symbol
  // is one of the outer two (0 or 255), told as Step tells them, no quotient is
  // taken and no table read.
  template <bool kEnds>
  static LUMETRA_WIDE_INLINE __m512i WideStep(Wide& w, size_t i, __m512i lo) {
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i word = _mm512_i32gather_epi32(w.next, w.bytes - 1, 1);
    const __m512i help = _mm512_srli_epi32(w.range, FrequencyModel::kTotalBits);
    if constexpr (kEnds) {
      const __m512i top0 = _mm512_mullo_epi32(help, w.cf1);
      const __m512i low255 = _mm512_mullo_epi32(help, w.cf255);
      const __m512i range255 = _mm512_mullo_epi32(help, w.freq255);
      const __mmask16 is0 = _mm512_cmplt_epu32_mask(w.low, top0);
      const __mmask16 is255 = _mm512_cmplt_epu32_mask(_mm512_sub_epi32(w.low, low255), range255);
      if (__builtin_expect(static_cast<__mmask16>(is0 | is255) == 0xFFFF, 1)) {
        w.low = _mm512_mask_sub_epi32(w.low, static_cast<__mmask16>(~is0), w.low, low255);
        w.range = _mm512_mask_mov_epi32(range255, is0, top0);
        const __m512i s = _mm512_maskz_mov_epi32(static_cast<__mmask16>(~is0), _mm512_set1_epi32(255));
        WideFinish<kEnds>(w, i, lo, s, word);
        return s;
      }
    }
    const __m512 estimate = _mm512_mul_ps(_mm512_cvtepu32_ps(w.low), _mm512_rcp14_ps(_mm512_cvtepu32_ps(help)));
    __m512i v = _mm512_cvttps_epu32(estimate);
    const __m512i product = _mm512_mullo_epi32(v, help);
    const __mmask16 over = _mm512_cmpgt_epu32_mask(product, w.low);
    const __mmask16 under =
        _mm512_mask_cmpge_epu32_mask(static_cast<__mmask16>(~over), _mm512_sub_epi32(w.low, product), help);
    v = _mm512_mask_add_epi32(_mm512_mask_sub_epi32(v, over, v, one), under, v, one);
    // Values from cf[256] on are the end-of-data symbol (see Step).
    const __mmask16 end = _mm512_cmpge_epu32_mask(v, w.end256);
    if (__builtin_expect(end != 0, 0)) WideEnded(w, end, i);
    constexpr int kTable = offsetof(FrequencyModel, symbol_of) + FrequencyModel::kSlack;
    // low is below range, below (help + 1) kTotal, so the quotient is below
    // kTotal + 2 (help is 2^11 at least) and the read stays inside the table;
    // what it finds for the end-of-data symbol is not taken.
    static_assert(FrequencyModel::kTail >= 5);
    const __m512i found = _mm512_i32gather_epi32(_mm512_add_epi32(w.models, v), w.base + kTable, 1);
    const __m512i s = _mm512_mask_mov_epi32(_mm512_and_si512(found, _mm512_set1_epi32(0xFF)), end,
                                            _mm512_set1_epi32(FrequencyModel::kSymbols - 1));
    // cf[s] and cf[s + 1] in one 32-bit read.
    const __m512i bounds = _mm512_i32gather_epi32(_mm512_add_epi32(w.halves, s), w.base + offsetof(FrequencyModel, cf), 2);
    const __m512i lt = _mm512_and_si512(bounds, _mm512_set1_epi32(0xFFFF));
    const __m512i hi = _mm512_srli_epi32(bounds, 16);
    const __m512i taken = _mm512_mullo_epi32(help, lt);
    w.low = _mm512_sub_epi32(w.low, taken);
    const __mmask16 inside = _mm512_cmplt_epu32_mask(hi, _mm512_set1_epi32(FrequencyModel::kTotal));
    w.range = _mm512_mask_mullo_epi32(_mm512_sub_epi32(w.range, taken), inside, help, _mm512_sub_epi32(hi, lt));
    WideFinish<kEnds>(w, i, lo, s, word);
    return s;
  }

  // Exactly 16 V range-coded word streams, each lane's coefficients as Run's;
  // false, with nothing decoded, when their bytes or models lie too far apart.
  template <size_t V>
  static LUMETRA_WIDE_TARGET bool RunWide(StreamDecoder* const* d, int16_t* const* dests, size_t count) {
    Lane lanes[16 * V];
    for (size_t g = 0; g < 16 * V; ++g) Load(*d[g], dests[g], lanes[g]);
    Wide w[V];
    for (size_t k = 0; k < V; ++k)
      if (!WideLoad(lanes + 16 * k, w[k])) return false;
    // The coefficients go through a row of 32 for each lane: the streams'
    // destinations lie a power of two apart, more of them than a cache set holds.
    constexpr size_t kRow = 32;
    alignas(64) int16_t rows[16 * V][kRow];
    for (size_t k = 0; k < V; ++k)
      for (size_t g = 0; g < 16; ++g) w[k].row[g] = rows[16 * k + g];
    for (size_t i0 = 0; i0 < count; i0 += kRow) {
      const size_t n = std::min(kRow, count - i0);
      for (size_t k = 0; k < V; ++k) w[k].row_first = i0;
      for (size_t j = 0; j < n; ++j) {
        const size_t i = i0 + j;
        __m512i lo[V];
#pragma GCC unroll 4
        for (size_t k = 0; k < V; ++k) lo[k] = WideStep<false>(w[k], i, _mm512_setzero_si512());
#pragma GCC unroll 4
        for (size_t k = 0; k < V; ++k) {
          const __m512i hi = WideStep<true>(w[k], i, lo[k]);
          alignas(32) int16_t value[16];
          _mm256_store_si256(reinterpret_cast<__m256i*>(value),
                             _mm512_cvtepi32_epi16(_mm512_add_epi32(_mm512_slli_epi32(hi, 8), lo[k])));
          for (size_t g = 0; g < 16; ++g) rows[16 * k + g][j] = value[g];
        }
      }
      if (n == kRow)
        for (size_t g = 0; g < 16 * V; ++g) _mm512_storeu_si512(lanes[g].dest + i0, _mm512_load_si512(rows[g]));
      else
        for (size_t g = 0; g < 16 * V; ++g) std::memcpy(lanes[g].dest + i0, rows[g], n * sizeof(int16_t));
    }
    for (size_t k = 0; k < V; ++k) {
      alignas(64) uint32_t incr[16];
      _mm512_store_si512(incr, w[k].incr);
      for (size_t g = 0; g < 16; ++g)
        Count(*w[k].model[g], w[k].dest[g], w[k].counted[g], count, static_cast<uint16_t>(incr[g]));
      WideStore(w[k], lanes + 16 * k);
    }
    for (size_t g = 0; g < 16 * V; ++g) Store(lanes[g], *d[g]);
    return true;
  }
#undef LUMETRA_WIDE_TARGET
#undef LUMETRA_WIDE_INLINE
#else
  static bool WideAvailable() { return false; }
  template <size_t V>
  static bool RunWide(StreamDecoder* const*, int16_t* const*, size_t) { return false; }
#endif
};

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
  if (end_symbol_) return Corrupt(kEndSymbol);
  if (in_memory_) {
    StreamDecoder* self = this;
    if (kind_ == Kind::RangeWords)
      InMemoryRangeKernel::Run<Kind::RangeWords, 1>(&self, &dest, count);
    else
      InMemoryRangeKernel::Run<Kind::RangeDeltas, 1>(&self, &dest, count);
    return end_symbol_ ? Status(Corrupt(kEndSymbol)) : Ok();
  }
  for (size_t i = 0; i < count; ++i)
    if (!DecodeRangeValue(dest[i])) {
      end_symbol_ = true;
      return Corrupt(kEndSymbol);
    }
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

size_t StreamsSteppedTogether() { return InMemoryRangeKernel::WideAvailable() ? 48 : InMemoryRangeKernel::kGroup; }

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
          decoders[k]->end_symbol_ = true;
          --active;
        }
      }
    }
    for (size_t g = 0; g < grouped; ++g)
      if (decoders[group[g]]->reader_->failed()) statuses[group[g]] = IoError("I/O error while reading tile");
    grouped = 0;
  };
  // In-memory streams go to the kernel, in groups of one kind, as even in size as
  // can be (nine streams go as three groups of three, not four, four and one).
  using Kernel = InMemoryRangeKernel;
  constexpr size_t kBatch = 96;
  StreamDecoder* memory[2][kBatch];
  int16_t* memory_dests[2][kBatch];
  size_t memory_index[2][kBatch];
  size_t memory_count[2] = {0, 0};
  auto run_memory = [&](int words) {
    const size_t m = memory_count[words];
    size_t first = 0;
    if (words && Kernel::WideAvailable()) {
      while (m - first >= 48 && Kernel::RunWide<3>(memory[words] + first, memory_dests[words] + first, count))
        first += 48;
      while (m - first >= 32 && Kernel::RunWide<2>(memory[words] + first, memory_dests[words] + first, count))
        first += 32;
      while (m - first >= 16 && Kernel::RunWide<1>(memory[words] + first, memory_dests[words] + first, count))
        first += 16;
    }
    const size_t rest = m - first;
    const size_t groups = (rest + Kernel::kGroup - 1) / Kernel::kGroup;
    for (size_t g = 0; g < groups; ++g) {
      const size_t size = rest / groups + (g < rest % groups ? 1 : 0);
      if (words)
        Kernel::RunAny<Kind::RangeWords>(memory[words] + first, memory_dests[words] + first, size, count);
      else
        Kernel::RunAny<Kind::RangeDeltas>(memory[words] + first, memory_dests[words] + first, size, count);
      first += size;
    }
    for (size_t g = 0; g < m; ++g)
      if (memory[words][g]->end_symbol_) statuses[memory_index[words][g]] = Corrupt(kEndSymbol);
    memory_count[words] = 0;
  };
  for (size_t k = 0; k < n; ++k) {
    StreamDecoder& d = *decoders[k];
    if (d.in_memory_ && !d.end_symbol_) {
      const int words = d.kind_ == Kind::RangeWords ? 1 : 0;
      statuses[k] = Ok();
      const size_t m = memory_count[words]++;
      memory[words][m] = &d;
      memory_dests[words][m] = dests[k];
      memory_index[words][m] = k;
      if (m + 1 == kBatch) run_memory(words);
      continue;
    }
    if ((d.kind_ != Kind::RangeWords && d.kind_ != Kind::RangeDeltas) || d.end_symbol_) {
      statuses[k] = DecodeCoefficients(d, dests[k], count);
      continue;
    }
    statuses[k] = Ok();
    group[grouped++] = k;
    if (grouped == kGroup) run_group();
  }
  if (grouped > 0) run_group();
  run_memory(0);
  run_memory(1);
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
