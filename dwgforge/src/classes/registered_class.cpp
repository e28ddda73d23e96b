/*
 * Packs the names, typed properties and inner proxy payload of a registered class into one
 * self-describing byte record, and reads such a record back. Encoding appends fields in a fixed
 * order through a growing little-endian writer; decoding takes them in the same order through a
 * bounds-checked cursor, so a change to one side needs the same change to the other. Before
 * parsing, the decoder checks that the proxy holds the bytes it declares, then the marker and
 * version. A failure at any later step yields no result rather than a partial one.
 */
#include "classes/registered_class.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "model/utf8.h"

namespace dwgforge {

// Compares the kind first and then just the field that kind uses, so stale data in the other
// fields does not matter. The default branch covers Bool and the integer kinds. A NaN double is
// unequal to itself.
bool SemanticValue::operator==(const SemanticValue& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Text: return text == o.text;
    case Kind::Double: return real == o.real;
    case Kind::Handle: return handle == o.handle;
    case Kind::Binary: return bytes == o.bytes;
    default: return integer == o.integer;
  }
}

namespace registered_class {
namespace {

// The explicit length 26 keeps the final zero byte (25 characters plus the zero) as part of the
// marker; without it the view would stop before that byte.
constexpr std::string_view kMarker{"DWGFORGE-REGISTERED-CLASS\0", 26};
constexpr std::uint8_t kVersion = 1;
constexpr std::uint32_t kMaxProperties = 1000000;
// Largest length or count that the four-byte fields of the record can hold.
constexpr std::uint64_t kCap = std::numeric_limits<std::uint32_t>::max();

class Writer {
 public:
  std::vector<std::uint8_t> bytes;
  void u8(std::uint8_t v) { bytes.push_back(v); }
  // Emits the low size bytes, least significant first. A value of 0x0102 with size 2 becomes 02
  // 01.
  void le(std::uint64_t v, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // u32 length (capped) and that many bytes.
  void run(const void* data, std::size_t size) {
    // The prefix and the copied bytes use the same capped length, which keeps a reader in step
    // with the fields that follow.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, kCap));
    le(n, 4);
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
  }
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
  bool at_end() const { return pos_ == b_.size(); }
  bool le(std::uint64_t& v, int size) {
    // pos_ never exceeds the size, so this subtraction cannot wrap, whereas adding size to pos_
    // could for a huge length. A failed read leaves pos_ where it was.
    if (b_.size() - pos_ < static_cast<std::size_t>(size)) return false;
    v = 0;
    for (int i = 0; i < size; ++i) v |= std::uint64_t{b_[pos_ + i]} << (8 * i);
    pos_ += static_cast<std::size_t>(size);
    return true;
  }
  bool run(std::vector<std::uint8_t>& out) {
    std::uint64_t n;
    if (!le(n, 4) || b_.size() - pos_ < n) return false;
    out.assign(b_.begin() + static_cast<std::ptrdiff_t>(pos_), b_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += static_cast<std::size_t>(n);
    return true;
  }
  bool text(std::string& out) {
    std::vector<std::uint8_t> raw;
    if (!run(raw)) return false;
    out.assign(raw.begin(), raw.end());
    bool bad = false;
    // The bytes are stored first and then checked; the decoded code points are dropped because
    // only the error flag matters here.
    utf8_to_code_points(out, &bad);
    return !bad;
  }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
};

void write_value(Writer& w, const RegisteredClassValue& v) {
  using K = RegisteredClassValue::Kind;
  switch (v.kind) {
    case K::Text: w.run(v.text.data(), v.text.size()); break;
    case K::Bool: w.u8(v.integer != 0 ? 1 : 0); break;
    case K::Byte: w.le(static_cast<std::uint64_t>(v.integer), 1); break;
    // Conversion to unsigned keeps the two's complement bits, so -5 is stored as FB FF.
    case K::Int16: w.le(static_cast<std::uint64_t>(v.integer), 2); break;
    case K::Int32: w.le(static_cast<std::uint64_t>(v.integer), 4); break;
    case K::Int64: w.le(static_cast<std::uint64_t>(v.integer), 8); break;
    case K::Double: {
      std::uint64_t bits;
      std::memcpy(&bits, &v.real, 8);
      w.le(bits, 8);
      break;
    }
    case K::Handle: w.le(v.handle, 8); break;
    case K::Binary: w.run(v.bytes.data(), v.bytes.size()); break;
  }
}

bool read_value(Reader& r, RegisteredClassValue::Kind kind, RegisteredClassValue& v) {
  using K = RegisteredClassValue::Kind;
  v.kind = kind;
  std::uint64_t raw = 0;
  switch (kind) {
    case K::Text: return r.text(v.text);
    case K::Binary: return r.run(v.bytes);
    case K::Bool:
      if (!r.le(raw, 1)) return false;
      v.integer = raw != 0 ? 1 : 0;
      return true;
    case K::Byte:
      if (!r.le(raw, 1)) return false;
      v.integer = static_cast<std::int64_t>(raw);
      return true;
    case K::Int16:
      if (!r.le(raw, 2)) return false;
      // Narrowing to the signed type before widening restores the sign: FB FF reads as 65531 and
      // becomes -5.
      v.integer = static_cast<std::int16_t>(raw);
      return true;
    case K::Int32:
      if (!r.le(raw, 4)) return false;
      v.integer = static_cast<std::int32_t>(raw);
      return true;
    case K::Int64:
      if (!r.le(raw, 8)) return false;
      v.integer = static_cast<std::int64_t>(raw);
      return true;
    case K::Double:
      if (!r.le(raw, 8)) return false;
      std::memcpy(&v.real, &raw, 8);
      return true;
    case K::Handle:
      if (!r.le(raw, 8)) return false;
      v.handle = raw;
      return true;
  }
  return false;
}

// True when ProxyPayload::to_bytes would be longer than the bytes the records place
// in it, the rest being zero filler.
bool declares_more_than_it_holds(const ProxyPayload& payload) {
  // Rounds bits up to whole bytes, so 13 bits need 2. Widening to size_t before adding 7 keeps a
  // count near the 32-bit maximum from wrapping on 64-bit platforms.
  const std::size_t n = (std::size_t{payload.bit_count} + 7) / 8;
  std::size_t held = 0;
  for (const ProxyPayloadRecord& r : payload.records) {
    const std::size_t p = r.bit_offset / 8;
    if (p >= n || r.bit_count == 0) continue;
    // Tracks the furthest byte end that a record reaches, limited by its data, its own bit count
    // and the declared size n.
    held = std::max(held, p + std::min({r.data.size(), (std::size_t{r.bit_count} + 7) / 8, n - p}));
  }
  return held < n;
}

}  // namespace

// The layout is marker, version, two length-prefixed names, encoding, bit count, length-prefixed
// payload bytes, property count and then the properties. Object references are not part of the
// record.
ProxyPayload encode_payload(const std::string& dxf_name, const std::string& cpp_class_name,
                            const std::vector<RegisteredClassProperty>& properties, const ProxyPayload& payload) {
  Writer w;
  w.bytes.assign(kMarker.begin(), kMarker.end());
  w.u8(kVersion);
  w.run(dxf_name.data(), dxf_name.size());
  w.run(cpp_class_name.data(), cpp_class_name.size());
  w.u8(static_cast<std::uint8_t>(payload.encoding));
  w.le(payload.bit_count, 4);
  const std::vector<std::uint8_t> data = ProxyPayload::to_bytes(payload);
  w.run(data.data(), data.size());
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(properties.size(), kCap));
  w.le(count, 4);
  for (std::size_t i = 0; i < count; ++i) {
    const RegisteredClassProperty& p = properties[i];
    w.run(p.subclass.data(), p.subclass.size());
    w.le(static_cast<std::uint32_t>(p.code), 4);
    w.u8(static_cast<std::uint8_t>(p.value.kind));
    write_value(w, p.value);
  }
  const auto bits = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{8} * w.bytes.size(), kCap));
  return ProxyPayload::from_bytes(w.bytes, bits, ProxyEncoding::Bytes);
}

std::optional<RegisteredClassEntityData> decode_payload(const ProxyPayload& payload) {
  // A packed record carries every byte it declares. A proxy whose bit count runs
  // past the bytes its records hold (a damaged or hostile count read from a file) is
  // an ordinary proxy: its missing bytes are never widened into a zero-filled buffer.
  if (declares_more_than_it_holds(payload)) return std::nullopt;
  const std::vector<std::uint8_t> bytes = ProxyPayload::to_bytes(payload);
  // Guarantees that the marker comparison and the version index below stay inside the buffer.
  if (bytes.size() < kMarker.size() + 1) return std::nullopt;
  if (std::memcmp(bytes.data(), kMarker.data(), kMarker.size()) != 0 || bytes[kMarker.size()] != kVersion) {
    return std::nullopt;
  }
  // The reader starts after the marker and the version.
  Reader r(std::span<const std::uint8_t>(bytes).subspan(kMarker.size() + 1));
  RegisteredClassEntityData out;
  if (!r.text(out.dxf_name) || !r.text(out.cpp_class_name)) return std::nullopt;
  std::uint64_t encoding, bit_count;
  std::vector<std::uint8_t> data;
  if (!r.le(encoding, 1) || !r.le(bit_count, 4) || !r.run(data)) return std::nullopt;
  // 13 bits in 2 bytes are fine for encoding 1, but encoding 0 needs exactly 16.
  if (bit_count > 8 * std::uint64_t{data.size()}) return std::nullopt;
  if (encoding == 0) {
    if (bit_count != 8 * std::uint64_t{data.size()}) return std::nullopt;
  } else if (encoding != 1) {
    return std::nullopt;
  }
  out.payload = ProxyPayload::from_bytes(data, static_cast<std::uint32_t>(bit_count),
                                         encoding == 0 ? ProxyEncoding::Bytes : ProxyEncoding::Bits);
  std::uint64_t count;
  if (!r.le(count, 4) || count > kMaxProperties) return std::nullopt;
  // An entry takes ten bytes at least: a hostile count reserves no more than the record can hold.
  out.properties.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes.size() / 10)));
  for (std::uint64_t i = 0; i < count; ++i) {
    RegisteredClassProperty p;
    std::uint64_t code, kind;
    // The ten-byte minimum is 4 for the subclass length, 4 for the code, 1 for the kind and 1 for
    // the smallest value. Kinds above 8, the number of Binary, are refused before the cast.
    if (!r.text(p.subclass) || !r.le(code, 4) || !r.le(kind, 1) || kind > 8) return std::nullopt;
    p.code = static_cast<std::int32_t>(code);
    if (!read_value(r, static_cast<RegisteredClassValue::Kind>(kind), p.value)) return std::nullopt;
    out.properties.push_back(std::move(p));
  }
  // Leftover bytes mean that this is not exactly one record.
  if (!r.at_end()) return std::nullopt;
  return out;
}

}  // namespace registered_class
}  // namespace dwgforge
