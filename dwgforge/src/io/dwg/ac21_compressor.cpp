#include "io/dwg/ac21_compressor.h"

#include <algorithm>

namespace dwgforge::io::dwg {
namespace {

// The pieces of 1, 4 or 8 bytes a remainder of n literals is cut into, in stream
// order; the output holds them in reverse order, each keeping its own byte order.
constexpr std::uint8_t kPieces[32][8] = {
    {},           {1},          {1, 1},          {1, 1, 1},          {4},          {4, 1},
    {1, 4, 1},    {1, 4, 1, 1}, {8},             {8, 1},             {1, 8, 1},    {1, 8, 1, 1},
    {8, 4},       {8, 4, 1},    {1, 8, 4, 1},    {1, 8, 4, 1, 1},    {8, 8},       {8, 1, 8},
    {1, 8, 8, 1}, {8, 8, 1, 1, 1}, {8, 8, 4},    {8, 8, 4, 1},       {8, 8, 4, 1, 1}, {8, 8, 4, 1, 1, 1},
    {8, 8, 8},    {8, 8, 1, 8}, {8, 8, 1, 8, 1}, {8, 8, 1, 8, 1, 1}, {8, 8, 8, 4}, {8, 8, 8, 4, 1},
    {8, 8, 8, 4, 1, 1}, {1, 1, 8, 8, 8, 4, 1},
};

constexpr std::size_t kMaxLength = 65791;   // 0xFFFF + 256
constexpr std::size_t kMaxDistance = 65535;
constexpr int kChainSteps = 64;

class MatchFinder {
 public:
  MatchFinder(const std::uint8_t* d, std::size_t n) : d_(d), n_(n), head_(0x8000, -1), chain_(0x10000, -1) {}

  void insert(std::size_t i) {
    if (i + 2 >= n_) return;
    std::int32_t& head = head_[key(i)];
    chain_[i & 0xFFFF] = head;
    head = static_cast<std::int32_t>(i);
  }
  void insert(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) insert(i);
  }

  struct Match {
    std::size_t length = 0, distance = 0;
  };
  // The longest of the last 64 positions of the same key, the nearest among equals.
  Match find_longest(std::size_t i) const {
    Match best;
    if (i + 2 >= n_) return best;
    std::int32_t b = head_[key(i)];
    const std::size_t cap = std::min(n_ - i, kMaxLength);
    for (int step = 0; step < kChainSteps && b >= 0; ++step, b = chain_[static_cast<std::size_t>(b) & 0xFFFF]) {
      const auto at = static_cast<std::size_t>(b);
      if (at >= i || i - at > kMaxDistance) continue;
      if (best.length >= 3 && i + best.length < n_ && d_[at + best.length] != d_[i + best.length]) continue;
      std::size_t length = 0;
      while (length < cap && d_[at + length] == d_[i + length]) ++length;
      if (length > best.length) {
        best = {length, i - at};
        if (length == cap) break;
      }
    }
    if (best.length < 3) best = {};
    return best;
  }

 private:
  std::size_t key(std::size_t i) const { return (961u * d_[i] + 31u * d_[i + 1] + d_[i + 2]) & 0x7FFFu; }

  const std::uint8_t* d_;
  std::size_t n_;
  std::vector<std::int32_t> head_;
  std::vector<std::int32_t> chain_;
};

void put16(std::vector<std::uint8_t>& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void emit_literal_length(std::vector<std::uint8_t>& out, std::size_t m) {
  if (m <= 22) {
    out.push_back(static_cast<std::uint8_t>(m - 8));
  } else if (m <= 277) {
    out.push_back(0x0F);
    out.push_back(static_cast<std::uint8_t>(m - 23));
  } else {
    out.push_back(0x0F);
    out.push_back(0xFF);
    std::size_t rest = m - 278;
    for (; rest >= 0xFFFF; rest -= 0xFFFF) put16(out, 0xFFFF);
    put16(out, rest);
  }
}

// Literal bytes in stream order: 32-byte blocks with their 8-byte groups reversed,
// then the remainder by the literal order.
void emit_literals(std::vector<std::uint8_t>& out, const std::uint8_t* d, std::size_t m) {
  std::size_t i = 0;
  for (; i + 32 <= m; i += 32) {
    for (int g = 3; g >= 0; --g) out.insert(out.end(), d + i + 8 * g, d + i + 8 * g + 8);
  }
  const std::size_t r = m - i;
  if (r == 0) return;
  const auto& row = ac21_literal_order()[r];
  const std::size_t base = out.size();
  out.resize(base + r);
  for (std::size_t k = 0; k < r; ++k) out[base + row[k]] = d[i + k];
}

void emit_literal_run(std::vector<std::uint8_t>& out, const std::uint8_t* d, std::size_t m) {
  emit_literal_length(out, m);
  emit_literals(out, d, m);
}

// The first form that fits, its literal count bits left 0. After a match with no
// literals a first byte below 0x10 would read as a literal run: `after_match` then
// takes the four-byte form instead of the three-byte one of lengths 19 to 50.
void encode_match(std::vector<std::uint8_t>& out, std::size_t length, std::size_t distance, bool after_match) {
  const std::size_t c = distance - 1;
  auto byte = [&](std::size_t v) { out.push_back(static_cast<std::uint8_t>(v & 0xFF)); };
  if (length <= 14 && distance <= 512) {
    byte((length << 4) | (c & 0x0F));
    byte((c >> 1) & 0xF8);
  } else if (!after_match && length >= 19 && length <= 50 && distance <= 4096) {
    byte((length - 19) & 0x0F);
    byte(c);
    byte((((c >> 8) & 0x0F) << 3) | (length >= 35 ? 0x80 : 0));
  } else if (length <= 18 && distance <= 8192) {
    byte(0x10 | (length - 3));
    byte(c);
    byte(((c >> 8) & 0x1F) << 3);
  } else if (length <= 255) {
    byte(0x20 | (length & 7));
    byte(distance);
    byte(distance >> 8);
    byte(length & 0xF8);
  } else {
    byte(0x28 | (length & 7));
    byte(c);
    byte(c >> 8);
    byte((length - 256) >> 3);
    byte(((length - 256) >> 8) & 0xF8);
  }
}

// The literals that follow a match, counted in the low bits of its last byte.
void emit_trailing_literals(std::vector<std::uint8_t>& out, const std::uint8_t* d, std::size_t k) {
  out.back() = static_cast<std::uint8_t>(out.back() | k);
  emit_literals(out, d, k);
}

}  // namespace

const std::array<std::array<std::uint8_t, 32>, 32>& ac21_literal_order() {
  static const auto table = [] {
    std::array<std::array<std::uint8_t, 32>, 32> t{};
    for (std::size_t n = 1; n < 32; ++n) {
      std::size_t starts[8] = {};
      std::size_t count = 0;
      for (std::size_t at = 0; count < 8 && kPieces[n][count] != 0; ++count) {
        starts[count] = at;
        at += kPieces[n][count];
      }
      std::size_t k = 0;
      for (std::size_t p = count; p-- > 0;) {
        for (std::size_t b = 0; b < kPieces[n][p]; ++b) t[n][k++] = static_cast<std::uint8_t>(starts[p] + b);
      }
    }
    return t;
  }();
  return table;
}

std::vector<std::uint8_t> compress_ac21(const std::uint8_t* d, std::size_t n) {
  std::vector<std::uint8_t> out;
  if (n == 0) return {0x00};
  if (n <= 7) {
    out.push_back(0x00);
    out.insert(out.end(), d, d + n);
    out.resize(9, 0);
    return out;
  }
  out.reserve(n);
  MatchFinder finder(d, n);
  // The first literal run: at least eight bytes, up to the first position a match
  // starts at.
  finder.insert(0, 8);
  std::size_t f = n;
  if (n > 10) {
    for (std::size_t j = 8; j + 2 < n; ++j) {
      finder.insert(j);
      if (finder.find_longest(j).length != 0) {
        f = j;
        break;
      }
    }
  }
  emit_literal_run(out, d, f);
  while (f < n) {
    // After literals: a match, else (only when more than seven bytes are left after
    // a match) a literal run of at least eight bytes up to the next match.
    MatchFinder::Match m = finder.find_longest(f);
    if (m.length == 0) {
      finder.insert(f);
      std::size_t j = f + 1;
      for (; j < n; ++j) {
        if (j - f >= 8 && finder.find_longest(j).length != 0) break;
        finder.insert(j);
      }
      emit_literal_run(out, d + f, j - f);
      f = j;
      continue;
    }
    encode_match(out, m.length, m.distance, false);
    finder.insert(f, f + m.length);
    f += m.length;
    // After a match.
    while (f < n) {
      m = finder.find_longest(f);
      if (m.length != 0) {
        encode_match(out, m.length, m.distance, true);
        finder.insert(f, f + m.length);
        f += m.length;
        continue;
      }
      std::size_t k = 1;
      for (; k <= 7 && f + k < n; ++k) {
        m = finder.find_longest(f + k);
        if (m.length != 0) break;
      }
      if (k <= 7 && f + k < n) {
        emit_trailing_literals(out, d + f, k);
        finder.insert(f, f + k);
        f += k;
        encode_match(out, m.length, m.distance, false);
        finder.insert(f, f + m.length);
        f += m.length;
        continue;
      }
      if (n - f <= 7) {
        emit_trailing_literals(out, d + f, n - f);
        f = n;
      }
      break;  // more than seven bytes left: a literal run
    }
  }
  return out;
}

}  // namespace dwgforge::io::dwg
