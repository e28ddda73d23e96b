#include "io/dwg/compression.h"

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

}  // namespace dwgforge::io::dwg
