/*
 * Decodes and encodes streams that share one opcode layout, so a length bias or distance range
 * changed on one side must change on the other. The decoder takes one opcode at a time and appends
 * to an output that is also the window its matches copy from. The compressor scans forward through
 * a hash table of earlier positions. It holds each match back until the next match or the end of
 * input, because the match's own bytes carry the count of up to three literals after it.
 */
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
  // Gives 0 past the end without moving pos, so a caller that must tell a stored zero from the end
  // asks more() first.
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

  // Goes byte by byte because source and target may overlap: distance 1 and length 5 repeat the
  // last byte five times. A distance beyond the output starts at its first byte, and with no
  // output yet the copy gives zeros.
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
  // An input byte gives at most 255 bytes of a match length: a claimed size beyond
  // what the stream can produce reserves nothing it cannot fill.
  d.out.reserve(std::min(expected, size * 256 + 64));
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
    // Short match of 3 to 14 bytes, at most 0x400 back. Opcode 0x4D followed by 0x02 gives length
    // 3, distance 3 + 8 + 1 = 12 and one literal.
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
      // The offset bytes come after any extended length, so this check has to follow
      // extended_count.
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
  // The vector is a member of a local, so returning it without the move would copy it.
  return std::move(d.out);
}

// The value must be at least 3, since 2 would give the bare base, which announces the extended
// form. With threshold 33, length 33 fits in the opcode as 0x3F, while 34 becomes 0x20 0x01.
void emit_ac18_length(std::vector<std::uint8_t>& out, std::uint8_t base, std::size_t value, std::size_t threshold) {
  if (value <= threshold) {
    out.push_back(static_cast<std::uint8_t>(base | (value - 2)));
    return;
  }
  out.push_back(base);
  std::size_t rest = value - threshold;
  // Stopping at 255 rather than 0 keeps the last byte non-zero, which is what ends the decoder's
  // count.
  while (rest > 255) {
    out.push_back(0);
    rest -= 255;
  }
  out.push_back(static_cast<std::uint8_t>(rest));
}

void emit_ac18_match(std::vector<std::uint8_t>& out, std::size_t distance, std::size_t length, std::size_t literals) {
  // More than three literals leave these bits zero and get an opcode of their own from
  // emit_literals.
  const std::uint8_t low = literals >= 1 && literals <= 3 ? static_cast<std::uint8_t>(literals) : 0;
  if (length < 15 && distance <= 0x400) {
    const std::size_t f = distance - 1;
    out.push_back(static_cast<std::uint8_t>(((length + 1) << 4) | ((f & 3) << 2) | low));
    out.push_back(static_cast<std::uint8_t>(f >> 2));
    return;
  }
  std::size_t f = 0;
  if (distance <= 0x4000) {
    emit_ac18_length(out, 0x20, length, 33);
    f = distance - 1;
  } else {
    f = distance - 0x4000;
    // Bit 14 of the field travels in bit 3 of the opcode.
    emit_ac18_length(out, static_cast<std::uint8_t>(0x10 | ((f >> 11) & 8)), length, 9);
  }
  out.push_back(static_cast<std::uint8_t>(((f & 0x3F) << 2) | low));
  out.push_back(static_cast<std::uint8_t>((f >> 6) & 0xFF));
}

namespace {

// The literals from `from` up to `to`: a run of more than three bytes behind its
// length opcode; shorter ones ride in the low bits of the match before them.
void emit_literals(std::vector<std::uint8_t>& out, const std::uint8_t* input, std::size_t from, std::size_t to) {
  if (to <= from) return;
  // One less than the count is passed so that four literals become opcode 0x01, which decodes as 1
  // + 3.
  if (to - from > 3) emit_ac18_length(out, 0x00, to - from - 1, 17);
  out.insert(out.end(), input + from, input + to);
}

}  // namespace

std::vector<std::uint8_t> compress_ac18(std::int32_t* table, const std::uint8_t* input, std::size_t size) {
  std::fill(table, table + kAc18HashSlots, -1);
  std::vector<std::uint8_t> out;
  if (size > 0 && size < 4) {
    out.push_back(0x01);
    out.insert(out.end(), input, input + size);
    out.resize(5, 0);
    out.insert(out.end(), {0x11, 0x00, 0x00});
    return out;
  }
  out.reserve(size);
  const std::size_t limit = size < 19 ? 0 : size - 19;
  // Starting at 4 makes the first run long enough for an opcode, as no match precedes it to carry
  // a shorter count.
  std::size_t n = 4;
  std::size_t literal_start = 0;
  std::size_t pending_distance = 0;
  std::size_t pending_length = 0;
  while (n < limit) {
    const std::uint32_t b0 = input[n], b1 = input[n + 1], b2 = input[n + 2], b3 = input[n + 3];
    const std::uint32_t h = ((((b3 << 11) ^ (b2 << 5) ^ b1) << 5) ^ b0);
    std::uint32_t slot = (h + (h >> 5)) & 0x7FFF;
    std::int32_t c = table[slot];
    const auto position = static_cast<std::int32_t>(n);
    bool candidate = c >= 0 && n - static_cast<std::size_t>(c) < 0xC000;
    // Beyond 0x400 the fourth byte must agree too: a three-byte match 0x4000 back would be written
    // with opcode 0x11, which the decoder takes as the end. If it differs, a second slot is tried
    // and the first keeps its entry.
    if (!candidate) {
      table[slot] = position;
    } else if (n - static_cast<std::size_t>(c) > 0x400 && input[static_cast<std::size_t>(c) + 3] != b3) {
      slot = (slot & 0x7FF) ^ 0x401F;
      c = table[slot];
      const std::size_t d = c >= 0 ? n - static_cast<std::size_t>(c) : 0;
      candidate = c >= 0 && d <= 0xBFFF && (d <= 0x400 || input[static_cast<std::size_t>(c) + 3] == b3);
      if (!candidate) table[slot] = position;
    }
    std::size_t length = 0;
    if (candidate) {
      const auto from = static_cast<std::size_t>(c);
      if (input[from] == b0 && input[from + 1] == b1 && input[from + 2] == b2) {
        // The match may run past n into the bytes it is itself producing, and up to the last input
        // byte.
        length = 3;
        while (length < size - n && input[from + length] == input[n + length]) ++length;
      }
      table[slot] = position;
    }
    if (length == 0) {
      ++n;
      continue;
    }
    if (pending_length != 0) emit_ac18_match(out, pending_distance, pending_length, n - literal_start);
    emit_literals(out, input, literal_start, n);
    pending_distance = n - static_cast<std::size_t>(c);
    pending_length = length;
    n += length;
    literal_start = n;
  }
  // Without any match, literal_start is still 0 and the whole input goes out as one run.
  if (pending_length != 0) emit_ac18_match(out, pending_distance, pending_length, size - literal_start);
  emit_literals(out, input, literal_start, size);
  out.insert(out.end(), {0x11, 0x00, 0x00});
  return out;
}

}  // namespace dwgforge::io::dwg
