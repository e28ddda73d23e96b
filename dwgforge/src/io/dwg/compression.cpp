#include "io/dwg/compression.h"

#include <algorithm>

namespace dwgforge::io::dwg {
namespace {

struct Decoder {
  const std::uint8_t* in;
  std::size_t size;
  std::size_t pos = 0;
  std::vector<std::uint8_t> out;
  std::size_t expected;

  bool more() const { return pos < size; }
  std::uint8_t next() { return pos < size ? in[pos++] : 0; }
  bool full() const { return out.size() >= expected; }

  // Zero bytes add 255 each; the first non-zero byte ends the count.
  std::size_t extended_count() {
    std::size_t n = 0;
    while (more()) {
      const std::uint8_t b = next();
      if (b != 0) return n + b;
      n += 255;
    }
    return n;
  }

  void literals(std::size_t n) {
    for (std::size_t i = 0; i < n && more() && !full(); ++i) out.push_back(next());
  }

  void copy(std::size_t distance, std::size_t length) {
    const std::size_t have = out.size();
    const std::size_t start = distance > have ? 0 : have - distance;
    for (std::size_t j = 0; j < length && !full(); ++j) {
      const std::size_t from = start + j;
      out.push_back(from < out.size() && from < have + j ? out[from] : 0);
    }
  }
};

}  // namespace

std::vector<std::uint8_t> decompress_ac18(const std::uint8_t* input, std::size_t size, std::size_t expected) {
  Decoder d{input, size, 0, {}, expected};
  if (expected == 0 || size == 0) return {};
  d.out.reserve(expected);
  auto literal_opcode = [&](std::uint8_t op) {
    if (op == 0) {
      d.literals(18 + d.extended_count());
    } else {
      d.literals(op + 3u);
    }
  };
  std::uint8_t op = d.next();
  if (op < 0x10) {
    literal_opcode(op);
    op = d.more() ? d.next() : 0x11;
  }
  while (!d.full()) {
    std::size_t length = 0;
    std::size_t distance = 0;
    std::size_t literal_count = 0;
    if (op == 0x11) break;
    if (op < 0x10) {
      literal_opcode(op);
      if (!d.more()) break;
      op = d.next();
      continue;
    }
    if (op >= 0x40) {
      if (!d.more()) break;
      const std::uint8_t b = d.next();
      length = (op >> 4) - 1u;
      distance = ((op >> 2) & 3u) + (static_cast<std::size_t>(b) << 2) + 1;
      literal_count = op & 3u;
    } else {
      if (op >= 0x20) {
        length = op == 0x20 ? 33 + d.extended_count() : (op & 0x1Fu) + 2;
      } else {
        length = (op & 7u) == 0 ? 9 + d.extended_count() : (op & 7u) + 2;
      }
      if (d.pos + 2 > d.size) break;
      const std::uint8_t b1 = d.next();
      const std::uint8_t b2 = d.next();
      const std::size_t field = (static_cast<std::size_t>(b2) << 6) | (b1 >> 2);
      literal_count = b1 & 3u;
      if (op >= 0x20) {
        distance = field + 1;
      } else {
        distance = field + 0x4000 + ((op & 8u) != 0 ? 0x4000 : 0);
      }
    }
    d.copy(distance, length);
    if (literal_count != 0) d.literals(literal_count);
    if (!d.more()) break;
    op = d.next();
  }
  return std::move(d.out);
}

namespace {

// A count above a base: zero bytes of 255 each, then the rest (1..255).
void put_extended(std::vector<std::uint8_t>& out, std::size_t value) {
  while (value > 255) {
    out.push_back(0);
    value -= 255;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

// A run of four or more literals with its length opcode.
void put_literal_run(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t n) {
  if (n <= 18) {
    out.push_back(static_cast<std::uint8_t>(n - 3));
  } else {
    out.push_back(0);
    put_extended(out, n - 18);
  }
  out.insert(out.end(), data, data + n);
}

constexpr std::size_t kMaxDistance = 0x4000;
constexpr std::size_t kMaxLength = 0x10000;

}  // namespace

std::vector<std::uint8_t> compress_ac18(const std::uint8_t* input, std::size_t size) {
  std::vector<std::uint8_t> padded;
  if (size < 4) {
    padded.assign(input, input + size);
    padded.resize(4, 0);
    input = padded.data();
    size = 4;
  }
  std::vector<std::uint8_t> out;
  out.reserve(size / 2 + 16);
  std::vector<std::int32_t> table(1u << 15, -1);
  auto hash = [&](std::size_t i) {
    const std::uint32_t v = input[i] | (input[i + 1] << 8) | (static_cast<std::uint32_t>(input[i + 2]) << 16);
    return (v * 2654435761u) >> 17;
  };
  std::size_t literal_start = 0;
  std::size_t i = 4;  // the first run holds at least four literals
  for (std::size_t k = 0; k < std::min<std::size_t>(4, size) && k + 2 < size; ++k) table[hash(k)] = static_cast<std::int32_t>(k);
  std::size_t last_op = 0;  // position of the last copy's literal-count byte
  bool first = true;
  while (i + 2 < size) {
    const std::uint32_t h = hash(i);
    const std::int32_t candidate = table[h];
    table[h] = static_cast<std::int32_t>(i);
    std::size_t length = 0;
    if (candidate >= 0 && i - static_cast<std::size_t>(candidate) <= kMaxDistance) {
      const std::size_t c = static_cast<std::size_t>(candidate);
      const std::size_t limit = std::min(size - i, kMaxLength);
      while (length < limit && input[c + length] == input[i + length]) ++length;
    }
    if (length < 3) {
      ++i;
      continue;
    }
    // Literals before the match: in the copy opcode before (1..3) or as a run.
    const std::size_t literals = i - literal_start;
    if (first) {
      put_literal_run(out, input, literals);
      first = false;
    } else if (literals > 0 && literals <= 3) {
      out[last_op] = static_cast<std::uint8_t>(out[last_op] | literals);
      out.insert(out.end(), input + literal_start, input + i);
    } else if (literals > 3) {
      put_literal_run(out, input + literal_start, literals);
    }
    const std::size_t distance = i - static_cast<std::size_t>(candidate);
    if (length <= 14 && distance <= 0x400) {
      const std::size_t d = distance - 1;
      out.push_back(static_cast<std::uint8_t>(((length + 1) << 4) | ((d & 3) << 2)));
      last_op = out.size() - 1;
      out.push_back(static_cast<std::uint8_t>(d >> 2));
    } else {
      if (length <= 33) {
        out.push_back(static_cast<std::uint8_t>(0x20 | (length - 2)));
      } else {
        out.push_back(0x20);
        put_extended(out, length - 33);
      }
      const std::size_t field = distance - 1;
      out.push_back(static_cast<std::uint8_t>((field & 0x3F) << 2));
      last_op = out.size() - 1;
      out.push_back(static_cast<std::uint8_t>(field >> 6));
    }
    for (std::size_t k = i + 1; k < i + length && k + 2 < size; ++k) table[hash(k)] = static_cast<std::int32_t>(k);
    i += length;
    literal_start = i;
  }
  const std::size_t rest = size - literal_start;
  if (first) {
    put_literal_run(out, input, rest);
  } else if (rest > 0 && rest <= 3) {
    out[last_op] = static_cast<std::uint8_t>(out[last_op] | rest);
    out.insert(out.end(), input + literal_start, input + size);
  } else if (rest > 3) {
    put_literal_run(out, input + literal_start, rest);
  }
  out.push_back(0x11);
  return out;
}

}  // namespace dwgforge::io::dwg
