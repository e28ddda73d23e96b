/*
 * Turns DXF bytes, text or binary, into group pairs and tracks the position, record name and
 * handle that go with the pair last tokenized. open_dxf_stream_over inspects the first bytes,
 * picks a tokenizer and wraps it in RecordingReader, so callers see one interface. Both tokenizers
 * bring a value to text, pass it to parse_group_value and then update the context from the result.
 * An encoding set midway applies to pairs tokenized afterwards, not to one already peeked or given
 * back. The readers only view the bytes, which must outlive them.
 */
#include "io/dxf/reader/dxf_stream.h"

#include <algorithm>
#include <cstring>

#include "model/utf8.h"

namespace dwgforge::io::dxf {
namespace {

bool valid_utf8(std::string_view bytes) {
  // Most lines are ASCII, valid as they stand.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return true;
  // The flag is the whole verdict and the code points are dropped. An empty value never gets here:
  // all_of is true for it, so it counts as valid.
  bool errors = false;
  (void)utf8_to_code_points(bytes, &errors);
  return !errors;
}

std::string utf8_replacing(std::string_view bytes) {
  if (valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (char32_t cp : utf8_to_code_points(bytes)) append_utf8(out, cp);
  return out;
}

std::string latin1(std::string_view bytes) {
  std::string out;
  // Where char is signed, bytes from 0x80 up would turn negative without the cast. Byte E9 becomes
  // U+00E9, stored as C3 A9.
  for (char ch : bytes) append_utf8(out, static_cast<unsigned char>(ch));
  return out;
}

// A code page, once set, decides. With no encoding set, text DXF takes a value that is not valid
// UTF-8 as Latin-1, judged value by value. With UTF-8 set explicitly, or in binary DXF without a
// page, the same bytes are replaced instead.
std::string decode_with(const std::optional<TextEncoding>& enc, std::string_view bytes, bool latin1_fallback) {
  if (enc && !enc->utf8) return code_page::decode_bytes(enc->page, bytes).text;
  if (!enc && latin1_fallback && !valid_utf8(bytes)) return latin1(bytes);
  return utf8_replacing(bytes);
}

// Runs as soon as a pair is tokenized, so the context already describes a pair that was only
// peeked. Before the first code 0 the name is empty, which differs from "DIMSTYLE", so a code 5
// counts as a handle there.
void update_context(ReadContext& ctx, const DxfPair& pair) {
  if (pair.code == 0) {
    ctx.object_name = pair.text;
    // Without the reset, a record that has no handle would report the one before it.
    ctx.handle.reset();
  } else if (pair.code == 105 || (pair.code == 5 && ctx.object_name != std::optional<std::string>("DIMSTYLE"))) {
    ctx.handle = parse_handle_text(pair.text);
  }
}

CadError parse_error(std::string text) { return CadError::make(CadErrorKind::Parse, std::move(text)); }
CadError io_error(std::string text) { return CadError::make(CadErrorKind::Io, std::move(text)); }

// The 22-byte sentinel and the two bytes that tell the width of the group codes: the
// same check when the stream is opened and when it is read again from the start.
DxfStatus binary_head_status(std::string_view data) {
  // Size is tested before content, so a 10-byte input is reported as short, not as wrong. Success
  // means at least 24 bytes, which lets the caller index 22 and 23.
  if (data.size() < kBinaryDxfSentinel.size()) return io_error("failed to fill whole buffer");
  if (data.substr(0, kBinaryDxfSentinel.size()) != kBinaryDxfSentinel) return parse_error("Invalid binary DXF sentinel");
  if (data.size() < kBinaryDxfSentinel.size() + 2) return io_error("failed to fill whole buffer");
  return std::nullopt;
}

// Shared by both tokenizers: the one-pair slot, the context and the encoding.
class TokenizerBase : public DxfStreamReader {
 public:
  PairRead read_pair() override {
    if (pending_) {
      PairRead r{std::move(pending_), std::nullopt};
      // Moving from an optional leaves it engaged; without this the emptied pair would be served
      // again.
      pending_.reset();
      return r;
    }
    return read_new();
  }
  CodePeek peek_code() override {
    if (!pending_) {
      PairRead r = read_new();
      // Errors and the end are not kept in the slot, so the next call goes back to the data.
      if (r.error) return {std::nullopt, std::move(r.error)};
      if (!r.pair) return {};
      pending_ = std::move(r.pair);
    }
    return {pending_->code, std::nullopt};
  }
  // There is one slot, and a pair already in it is replaced. RecordingReader keeps its own stack
  // and leaves this slot to peek_code.
  void push_back(DxfPair pair) override { pending_ = std::move(pair); }
  void set_encoding(TextEncoding encoding) override { encoding_ = encoding; }
  ReadContext context() const override { return ctx_; }
  void set_recording(bool) override {}
  std::pair<std::optional<std::string>, std::vector<DxfPair>> take_recorded() override { return {}; }

 protected:
  virtual PairRead read_new() = 0;
  std::optional<DxfPair> pending_;
  ReadContext ctx_;
  // Both rewinds leave this alone, so a second pass decodes with the encoding set during the
  // first.
  std::optional<TextEncoding> encoding_;
};

class TextReader final : public TokenizerBase {
 public:
  explicit TextReader(std::string_view data) : data_(data) {}

  DxfStatus rewind() override {
    pos_ = 0;
    lines_ = 0;
    bytes_ = 0;
    pending_.reset();
    ctx_ = {};
    return std::nullopt;
  }

 private:
  // The next line without its ending; none at the end of the data.
  std::optional<std::string_view> next_line() {
    if (pos_ >= data_.size()) return std::nullopt;
    const std::size_t nl = data_.find('\n', pos_);
    // A last line without a newline is still returned. Data that ends in a newline gives no extra
    // empty line, since pos_ then equals the size.
    const std::size_t end = nl == std::string_view::npos ? data_.size() : nl + 1;
    std::string_view line = data_.substr(pos_, end - pos_);
    pos_ = end;
    ++lines_;
    // The ending counts too: "0\r\n" adds 3 although "0" is returned, which keeps offsets true to
    // the data. The sum saturates instead of wrapping.
    bytes_ = bytes_ > UINT64_MAX - line.size() ? UINT64_MAX : bytes_ + line.size();
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  // The pair's position is taken before anything is read: a pair that fails is
  // reported where it stands, and the end of the data where the data ends (its size,
  // and the line after the last one).
  PairRead read_new() override {
    const std::uint64_t line_no = lines_ + 1;
    ctx_.offset = bytes_;
    ctx_.line = line_no;
    const auto code_line = next_line();
    if (!code_line) return {};
    if (!valid_utf8(*code_line)) return {std::nullopt, parse_error("Invalid UTF-8 in code at line " + std::to_string(line_no))};
    // Codes may be padded, as in "  0". The value line is not trimmed here, because its spaces may
    // belong to the text.
    const std::string_view code_text = str_trim(*code_line);
    const auto code = parse_decimal(code_text, 32);
    if (!code) {
      return {std::nullopt, parse_error("Invalid DXF code at line " + std::to_string(line_no) + ": '" +
                                        std::string(code_text) + "'")};
    }
    const auto value_line = next_line();
    if (!value_line) {
      return {std::nullopt, parse_error("Unexpected EOF after code " + std::to_string(*code) + " at line " +
                                        std::to_string(line_no))};
    }
    // Bytes are decoded before escapes are sought: in a page such as Shift-JIS a backslash byte
    // can be the second half of a character. Carets come last, and only in text DXF.
    std::string text = decode_with(encoding_, *value_line, true);
    if (has_text_escapes(text)) text = decode_text_escapes(text);
    text = caret_unescaped(std::move(text));
    DxfPair pair = parse_group_value(static_cast<std::int32_t>(*code), std::move(text));
    update_context(ctx_, pair);
    return {std::move(pair), std::nullopt};
  }

  std::string_view data_;
  std::size_t pos_ = 0;
  std::uint64_t lines_ = 0;
  std::uint64_t bytes_ = 0;
};

class BinaryReader final : public TokenizerBase {
 public:
  BinaryReader(std::string_view data, bool one_byte_codes) : data_(data), one_byte_(one_byte_codes) {}

  DxfStatus rewind() override {
    pending_.reset();
    ctx_ = {};
    pos_ = 0;
    if (DxfStatus failed = binary_head_status(data_)) return failed;
    pos_ = kBinaryDxfSentinel.size();
    return std::nullopt;
  }

 private:
  bool take(std::size_t n, std::string_view& out) {
    // The subtraction cannot overflow for a large n, but relies on pos_ never passing the size. A
    // failed take moves nothing.
    if (data_.size() - pos_ < n) return false;
    out = data_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  template <typename T>
  bool take_le(T& out) {
    std::string_view b;
    if (!take(sizeof(T), b)) return false;
    std::memcpy(&out, b.data(), sizeof(T));  // the machine is little-endian, as the format
    return true;
  }

  // The pair's position is its code's first byte, taken before anything is read. A
  // code cut short ends the stream as the end before a code does; a value cut short
  // fails, and what is left of it is never read as pairs: the stream is at its end.
  PairRead read_new() override {
    ctx_.offset = pos_;
    std::int32_t code = 0;
    const std::size_t left = data_.size() - pos_;
    if (one_byte_) {
      if (left < 1) return {};
      const auto b = static_cast<unsigned char>(data_[pos_++]);
      // 255 announces a two-byte code: FF E9 03 is 1001, since 0x03E9 is 1001. Other byte values
      // are the code themselves.
      if (b == 255) {
        std::int16_t wide = 0;
        if (!take_le(wide)) {
          pos_ = data_.size();
          return {};
        }
        code = wide;
      } else {
        code = b;
      }
    } else {
      if (left < 2) {
        pos_ = data_.size();
        return {};
      }
      std::int16_t wide = 0;
      // The result can be ignored because two bytes are known to be left.
      take_le(wide);
      code = wide;
    }
    const auto ends = [this] {
      pos_ = data_.size();
      return PairRead{std::nullopt, io_error("binary DXF ends inside a value")};
    };
    DxfPair pair;
    switch (group_code_value_type(code)) {
      case GroupValueType::Boolean: {
        std::uint8_t b = 0;
        if (!take_le(b)) return ends();
        pair = parse_group_value(code, b != 0 ? "1" : "0");
        break;
      }
      case GroupValueType::Byte:
      case GroupValueType::Int16: {
        // Codes of type Byte also occupy two bytes here; taking one would put the following pairs
        // out of step.
        std::int16_t v = 0;
        if (!take_le(v)) return ends();
        pair = parse_group_value(code, std::to_string(v));
        break;
      }
      case GroupValueType::Int32: {
        std::int32_t v = 0;
        if (!take_le(v)) return ends();
        pair = parse_group_value(code, std::to_string(v));
        break;
      }
      case GroupValueType::Int64: {
        std::int64_t v = 0;
        if (!take_le(v)) return ends();
        pair = parse_group_value(code, std::to_string(v));
        break;
      }
      case GroupValueType::Real: {
        double v = 0;
        if (!take_le(v)) return ends();
        pair = parse_group_value(code, format_real(v));
        pair.kind = DxfValueKind::Real;  // "NaN" and the like keep their value too
        // The double is stored as read, so nothing depends on how format_real printed it.
        pair.real = v;
        break;
      }
      case GroupValueType::Binary: {
        // One length byte limits a chunk to 255 bytes, or 510 hex digits; zero gives an empty
        // value.
        std::uint8_t n = 0;
        std::string_view bytes;
        if (!take_le(n) || !take(n, bytes)) return ends();
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string hex;
        for (char ch : bytes) {
          // The cast keeps the table index within 0 to 15 where char is signed. Byte 1F gives "1"
          // and then "F".
          hex += kHex[static_cast<unsigned char>(ch) >> 4];
          hex += kHex[static_cast<unsigned char>(ch) & 15];
        }
        pair = parse_group_value(code, std::move(hex));
        break;
      }
      default: {
        // Text runs to its zero byte. If there is none, the rest of the data becomes the value and
        // the read succeeds, unlike a number cut short.
        const std::size_t zero = data_.find('\0', pos_);
        const std::size_t end = zero == std::string_view::npos ? data_.size() : zero;
        std::string text = decode_with(encoding_, data_.substr(pos_, end - pos_), false);
        pos_ = zero == std::string_view::npos ? data_.size() : zero + 1;
        if (has_text_escapes(text)) text = decode_text_escapes(text);
        pair = parse_group_value(code, std::move(text));
        break;
      }
    }
    update_context(ctx_, pair);
    return {std::move(pair), std::nullopt};
  }

  std::string_view data_;
  bool one_byte_;
  // Nothing is checked on construction: the data must already hold the whole sentinel, or the
  // unsigned count of bytes left would wrap.
  std::size_t pos_ = kBinaryDxfSentinel.size();
};

class RecordingReader final : public DxfStreamReader {
 public:
  explicit RecordingReader(std::unique_ptr<DxfStreamReader> inner) : inner_(std::move(inner)) {}

  PairRead read_pair() override {
    if (!stack_.empty()) {
      PairRead r{std::move(stack_.back()), std::nullopt};
      stack_.pop_back();
      return r;
    }
    PairRead r = inner_->read_pair();
    // Pairs are recorded only on leaving the inner reader, so one that is peeked, or given back
    // and read again, is recorded once.
    if (recording_ && r.pair) record(*r.pair);
    return r;
  }
  CodePeek peek_code() override {
    if (!stack_.empty()) return {stack_.back().code, std::nullopt};
    return inner_->peek_code();
  }
  // Last in, first out: to restore A then B, push B first. Stacked pairs come before one the inner
  // reader holds from a peek.
  void push_back(DxfPair pair) override { stack_.push_back(std::move(pair)); }
  DxfStatus rewind() override {
    stack_.clear();
    return inner_->rewind();
  }
  void set_encoding(TextEncoding encoding) override { inner_->set_encoding(encoding); }
  ReadContext context() const override { return inner_->context(); }
  void set_recording(bool on) override {
    // Switching either way discards what was gathered, so take_recorded must be called before
    // recording is turned off.
    recording_ = on;
    in_xdata_ = false;
    handle_text_.reset();
    recorded_.clear();
  }
  std::pair<std::optional<std::string>, std::vector<DxfPair>> take_recorded() override {
    std::pair<std::optional<std::string>, std::vector<DxfPair>> out{std::move(handle_text_), std::move(recorded_)};
    // A moved-from optional stays engaged, and record would then ignore the next handle.
    handle_text_.reset();
    recorded_.clear();
    return out;
  }

 private:
  void record(const DxfPair& pair) {
    // A 1001 opens extended data, and codes 1000 to 1071 are kept only after one. Reading 1001,
    // 1000, 1070, 40, 1000 records the first three: the 40 closes the run.
    if (pair.code == 1001) {
      in_xdata_ = true;
      recorded_.push_back(pair);
    } else if (pair.code >= 1000 && pair.code <= 1071) {
      if (in_xdata_) recorded_.push_back(pair);
    } else {
      in_xdata_ = false;
      // The first handle text wins here, whereas the context's handle follows the latest one.
      if ((pair.code == 5 || pair.code == 105) && !handle_text_) handle_text_ = std::string(str_trim(pair.text));
    }
  }

  std::unique_ptr<DxfStreamReader> inner_;
  std::vector<DxfPair> stack_;
  bool recording_ = false;
  bool in_xdata_ = false;
  std::vector<DxfPair> recorded_;
  std::optional<std::string> handle_text_;
};

}  // namespace

bool has_text_escapes(std::string_view text) {
  // The match is case-sensitive, and it spares values without escapes the two decoding passes.
  return text.find("\\U+") != std::string_view::npos || text.find("\\M+") != std::string_view::npos;
}

std::string decode_text_escapes(std::string_view text) {
  return code_page::decode_unicode_escapes(code_page::decode_mbcs_escapes(text));
}

std::unique_ptr<DxfStreamReader> make_text_reader(std::string_view data) { return std::make_unique<TextReader>(data); }

std::unique_ptr<DxfStreamReader> make_binary_reader(std::string_view data, bool one_byte_codes) {
  return std::make_unique<BinaryReader>(data, one_byte_codes);
}

PairRead read_record_pair(DxfStreamReader& reader, bool extended_data_ends) {
  PairRead r = reader.read_pair();
  // The record's own opening code 0 must already have been read. Until the pair given back is
  // taken with read_pair, further calls keep returning no pair.
  if (r.pair && (r.pair->code == 0 || (extended_data_ends && r.pair->code >= 1000))) {
    reader.push_back(std::move(*r.pair));
    r.pair.reset();
  }
  return r;
}

PairRead read_pair_if(DxfStreamReader& reader, std::int32_t code) {
  PairRead r = reader.read_pair();
  // No pair can also mean the end of the data, and an error passes through unchanged.
  if (r.pair && r.pair->code != code) {
    reader.push_back(std::move(*r.pair));
    r.pair.reset();
  }
  return r;
}

std::unique_ptr<DxfStreamReader> make_recording_reader(std::unique_ptr<DxfStreamReader> inner) {
  return std::make_unique<RecordingReader>(std::move(inner));
}

std::variant<DxfStream, CadError> open_dxf_stream_over(std::string_view data) {
  DxfStream stream;
  // A guess of one item per 300 bytes: 3,000,000 bytes give 10,000, and anything under 4,800 gives
  // the minimum of 16.
  stream.capacity_hint = std::max<std::uint64_t>(16, data.size() / 300);
  constexpr std::size_t kTitle = 18;  // "AutoCAD Binary DXF"
  // Only the title is compared at this point, so data with a damaged or cut sentinel tail is
  // reported as an error and not read as text.
  if (data.size() >= kTitle && data.substr(0, kTitle) == kBinaryDxfSentinel.substr(0, kTitle)) {
    if (DxfStatus failed = binary_head_status(data)) return *failed;
    const auto first = static_cast<unsigned char>(data[22]);
    const auto second = static_cast<unsigned char>(data[23]);
    // Tells the code width from an opening code 0. With one-byte codes its value follows at once,
    // as in 00 53 for the "S" of SECTION; with two-byte codes the second byte is 00.
    const bool one_byte = first == 0 && second >= 32 && second <= 126;
    stream.reader = make_recording_reader(make_binary_reader(data, one_byte));
  } else {
    stream.reader = make_recording_reader(make_text_reader(data));
  }
  return stream;
}

std::variant<DxfStream, CadError> open_dxf_stream(std::string bytes) {
  // The string gets a fixed home before it is viewed. Moving a short string can move its
  // characters and leave the reader's view dangling.
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  auto opened = open_dxf_stream_over(*owned);
  // Shared ownership keeps the bytes alive when the stream is moved. A reader taken out of the
  // stream still needs them.
  if (auto* stream = std::get_if<DxfStream>(&opened)) stream->bytes = std::move(owned);
  return opened;
}

}  // namespace dwgforge::io::dxf
