/*
 * Reads a DXF file through one refillable buffer and turns each text or binary pair into a code
 * and a string. open() fills the buffer once and settles the format from the first bytes; next()
 * then goes to the text or the binary reader. Both get their bytes by way of fill(), which keeps
 * buffer_start_ + pos_ equal to the file offset of the next unread byte, so offset() and seek()
 * work between pairs. A false result with an empty error means the data ended, and with a message
 * that the pair was malformed.
 */
#include "io/dxf/reader/raw_pair_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "base/byte_reader.h"
#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/dxf_stream.h"

namespace dwgforge::io::dxf {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

void trim_dxf_line_in_place(std::string& line) {
  std::size_t e = line.size();
  while (e > 0 && (line[e - 1] == '\r' || line[e - 1] == '\n' || line[e - 1] == ' ')) --e;
  std::size_t b = 0;
  while (b < e && is_space(line[b])) ++b;
  line.resize(e);
  if (b > 0) line.erase(0, b);
}

bool read_dxf_int32_prefix(const std::string& s, std::int32_t& out) {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Checking after each digit keeps v far from overflow however many digits follow. The bound is
    // one above INT32_MAX so that "-2147483648" gets through; the same digits without a minus fail
    // the range test below.
    if (v > 2147483648LL) return false;
  }
  v = neg ? -v : v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

RawPairReader::~RawPairReader() {
  if (file_) std::fclose(file_);
}

bool RawPairReader::open(const std::filesystem::path& path, std::string& error, std::size_t buffer_bytes) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) {
    error = "cannot open DXF: " + path.string();
    return false;
  }
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  // The size serves the progress fraction, so failing to get it is no error: 0 just turns the
  // progress calls off.
  size_ = ec ? 0 : size;
  // The sentinel and the first pair's code are looked at in one buffer.
  buffer_.resize(std::max<std::size_t>(buffer_bytes, kBinaryDxfSentinel.size() + 2));
  if (!fill()) {
    // Nothing to read: an empty file has no pair at all, but a directory or a
    // read error is no file to read.
    if (!std::ferror(file_)) return true;
    error = "cannot open DXF: " + path.string();
    return false;
  }
  constexpr std::size_t kTitle = 18;  // "AutoCAD Binary DXF" before the line end and the 0x1A 0x00
  // The title is compared on its own first, so a file that starts like a binary DXF but has a
  // damaged or short remainder is reported instead of being read as text.
  if (length_ >= kTitle && std::memcmp(buffer_.data(), kBinaryDxfSentinel.data(), kTitle) == 0) {
    if (length_ < kBinaryDxfSentinel.size() + 2 ||
        std::memcmp(buffer_.data(), kBinaryDxfSentinel.data(), kBinaryDxfSentinel.size()) != 0) {
      error = "damaged binary DXF sentinel";
      return false;
    }
    binary_ = true;
    pos_ = kBinaryDxfSentinel.size();
    // R12 and older write one-byte group codes: the first pair is then the byte 0
    // and the text "SECTION", where two-byte codes give two zero bytes.
    const auto second = static_cast<unsigned char>(buffer_[pos_ + 1]);
    // The bytes 00 53 (0 and "S") mean one-byte codes, while 00 00 means two-byte codes. The
    // length test above guarantees that both bytes are in the buffer.
    one_byte_codes_ = buffer_[pos_] == 0 && second >= 32 && second <= 126;
  }
  return true;
}

bool RawPairReader::fill() {
  if (pos_ < length_) return true;
  // The used-up block is added before length_ is replaced, so offset() does not jump: with start 0
  // and 4096 bytes all read it is 4096 before and after. The refill overwrites the buffer, so
  // pointers into it must not be kept across a call.
  buffer_start_ += length_;
  pos_ = 0;
  length_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  return length_ > 0;
}

bool RawPairReader::seek(std::uint64_t offset) {
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  buffer_start_ = offset;
  // Equal positions mark the buffer as used up, so the next fill() reads from the new place. The
  // format flags and the progress count stay as they were.
  pos_ = length_ = 0;
  return true;
}

// One line up to a line feed (which is not kept); false at the end of the file
// when no byte is left.
bool RawPairReader::read_line(std::string& line) {
  line.clear();
  // Tells a last line without a line feed, which is still returned, from the end of the file,
  // where no byte was left.
  bool any = false;
  while (fill()) {
    any = true;
    const char* begin = buffer_.data() + pos_;
    const void* nl = std::memchr(begin, '\n', length_ - pos_);
    if (nl) {
      const std::size_t n = static_cast<const char*>(nl) - begin;
      line.append(begin, n);
      pos_ += n + 1;
      return true;
    }
    line.append(begin, length_ - pos_);
    pos_ = length_;
  }
  return any;
}

bool RawPairReader::read_bytes(void* out, std::size_t count) {
  char* to = static_cast<char*>(out);
  while (count > 0) {
    if (!fill()) return false;
    // A value may span buffers: for 8 bytes with 3 left in the buffer, the first round copies 3
    // and the next one 5.
    const std::size_t n = std::min(count, length_ - pos_);
    std::memcpy(to, buffer_.data() + pos_, n);
    pos_ += n;
    to += n;
    count -= n;
  }
  return true;
}

void RawPairReader::count_for_progress() {
  // The counter stands last in the condition, so pairs read before a progress function is set are
  // not counted.
  if (progress_ && size_ > 0 && (++counted_ % 65536) == 0)
    progress_(static_cast<double>(offset()) / static_cast<double>(size_));
}

bool RawPairReader::read_text_pair(std::int32_t& code, std::string& value, std::string& error) {
  for (;;) {
    // Running out of lines here is a normal end, so error stays empty; running out at the value
    // line below is a truncated pair.
    if (!read_line(line_)) return false;
    count_for_progress();
    trim_dxf_line_in_place(line_);
    if (line_.empty() && !rules_.blank_code_is_error) continue;
    if (!read_dxf_int32_prefix(line_, code)) {
      error = "invalid DXF group code";
      return false;
    }
    last_code_ = code;
    if (!read_line(value)) {
      error = "truncated DXF pair";
      return false;
    }
    if (!rules_.exact_values) {
      trim_dxf_line_in_place(value);
    } else if (!value.empty() && value.back() == '\r') {
      value.pop_back();
    }
    return true;
  }
}

bool RawPairReader::read_binary_pair(std::int32_t& code, std::string& value, std::string& error) {
  // No byte left before a pair is the normal end. Once the first byte of a code has been read,
  // each shortage counts as truncation.
  if (!fill()) return false;
  count_for_progress();
  auto truncated = [&] {
    error = "truncated DXF pair";
    return false;
  };
  std::uint8_t head[2] = {0, 0};
  if (one_byte_codes_) {
    if (!read_bytes(head, 1)) return truncated();
    code = head[0];
    // For example FF E8 03 gives code 1000, from the low byte E8 and the high byte 03.
    if (head[0] == 255) {  // a code beyond one byte follows in two
      if (!read_bytes(head, 2)) return truncated();
      code = static_cast<std::int16_t>(lumetra::base::LoadLE<std::uint16_t>(head));
    }
  } else {
    if (!read_bytes(head, 2)) return truncated();
    code = static_cast<std::int16_t>(lumetra::base::LoadLE<std::uint16_t>(head));
  }
  std::uint8_t raw[8];
  char text[40];
  switch (group_code_value_type(code)) {
    case GroupValueType::Boolean:
      if (!read_bytes(raw, 1)) return truncated();
      value = raw[0] != 0 ? "1" : "0";
      return true;
    case GroupValueType::Byte:
    // Byte values also take up two bytes here; reading one would shift all the pairs that follow.
    case GroupValueType::Int16:
      if (!read_bytes(raw, 2)) return truncated();
      value = std::to_string(static_cast<std::int16_t>(lumetra::base::LoadLE<std::uint16_t>(raw)));
      return true;
    case GroupValueType::Int32:
      if (!read_bytes(raw, 4)) return truncated();
      value = std::to_string(static_cast<std::int32_t>(lumetra::base::LoadLE<std::uint32_t>(raw)));
      return true;
    case GroupValueType::Int64:
      if (!read_bytes(raw, 8)) return truncated();
      value = std::to_string(static_cast<std::int64_t>(lumetra::base::LoadLE<std::uint64_t>(raw)));
      return true;
    case GroupValueType::Real: {
      if (!read_bytes(raw, 8)) return truncated();
      const std::uint64_t bits = lumetra::base::LoadLE<std::uint64_t>(raw);
      double v;
      // The bits are put together from little-endian bytes and then copied, so the result does not
      // depend on the byte order of the machine. 17 significant digits bring back the same double
      // when parsed.
      std::memcpy(&v, &bits, sizeof v);
      std::snprintf(text, sizeof text, "%.17g", v);
      value = text;
      return true;
    }
    case GroupValueType::Binary: {
      if (!read_bytes(raw, 1)) return truncated();
      // The length is a single byte, so 255 is the longest chunk there can be and the array holds
      // it.
      std::uint8_t chunk[255];
      if (!read_bytes(chunk, raw[0])) return truncated();
      static constexpr char kHex[] = "0123456789ABCDEF";
      value.clear();
      for (std::size_t i = 0; i < raw[0]; ++i) {
        value.push_back(kHex[chunk[i] >> 4]);
        value.push_back(kHex[chunk[i] & 15]);
      }
      return true;
    }
    default: {  // text, handles and codes of no known type: bytes up to a zero byte
      value.clear();
      // Text may run over several buffers, so parts are appended until the zero byte, which is
      // skipped and not kept.
      while (fill()) {
        const char* begin = buffer_.data() + pos_;
        const void* zero = std::memchr(begin, 0, length_ - pos_);
        const std::size_t n = zero ? static_cast<const char*>(zero) - begin : length_ - pos_;
        value.append(begin, n);
        pos_ += n;
        if (zero) {
          ++pos_;
          return true;
        }
      }
      return truncated();
    }
  }
}

bool RawPairReader::next(std::int32_t& code, std::string& value, std::string& error) {
  error.clear();
  if (!file_) return false;
  return binary_ ? read_binary_pair(code, value, error) : read_text_pair(code, value, error);
}

}  // namespace dwgforge::io::dxf
