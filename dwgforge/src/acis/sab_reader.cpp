// Binary modeler data (SAB): a stream of tagged tokens. Tokens are kept byte for byte
// as Raw values; three passes then give logical and enumeration tokens the words the
// text form uses, so that a document read from SAB writes out as SAT.
#include <utility>

#include "acis/acis.h"
#include "base/byte_reader.h"
#include "base/text.h"

namespace dwgforge::acis::sab {
namespace {

using Kind = AcisValue::Kind;
namespace lb = lumetra::base;
using Error = SabParseError;

// A cursor over a borrowed byte span: it copies nothing, so the data must outlive it. The read
// functions share its public pos and move it themselves; peek and here do no checking, so callers
// test at_end or has first.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : d_(data) {}
  std::size_t pos = 0;
  std::size_t size() const { return d_.size(); }
  bool at_end() const { return pos >= d_.size(); }
  std::uint8_t peek() const { return d_[pos]; }
  // Tests pos before subtracting, because the unsigned difference would wrap if pos lay past the
  // end. That can happen: the "ASM BinaryFile" magic has 14 bytes but reading starts at 15, so
  // data holding just the magic fails here and is reported as Truncated.
  bool has(std::size_t n) const { return pos <= d_.size() && n <= d_.size() - pos; }
  const std::uint8_t* here() const { return d_.data() + pos; }

  // Appends to out instead of replacing it, and leaves both out and pos unchanged when fewer than
  // n bytes remain.
  std::optional<Error> take(std::size_t n, std::vector<std::uint8_t>& out) {
    if (!has(n)) return Error{Error::Kind::Truncated};
    out.insert(out.end(), here(), here() + n);
    pos += n;
    return std::nullopt;
  }

 private:
  std::span<const std::uint8_t> d_;
};

// Width in bytes of the length field that follows a counted tag. A result of 0 means the tag has
// no such field; read_counted has no branch for that, so its callers pass only the tags listed
// here.
std::size_t length_field_size(std::uint8_t tag) {
  switch (tag) {
    case 7: case 13: case 14: return 1;
    case 8: return 2;
    case 9: case 18: return 4;
    default: return 0;
  }
}

// Reads a length field and the text after it; the payload keeps both.
std::optional<Error> read_counted(Reader& r, std::uint8_t tag, std::vector<std::uint8_t>& payload) {
  const std::size_t field = length_field_size(tag);
  if (!r.has(field)) return Error{Error::Kind::Truncated};
  // Held in 64 bits, so a 32-bit length near its maximum is compared without overflow. The
  // subtraction below cannot wrap, since has(field) has already succeeded.
  std::uint64_t length = 0;
  if (field == 1) length = *r.here();
  else if (field == 2) length = lb::LoadLE<std::uint16_t>(r.here());
  else length = lb::LoadLE<std::uint32_t>(r.here());
  if (length > r.size() - r.pos - field) return Error{Error::Kind::Truncated};
  // The length bytes go into the payload too: tag 7 followed by 03 'a' 'b' 'c' gives four payload
  // bytes. Whoever wants only the text must skip length_field_size(tag) bytes.
  return r.take(field + static_cast<std::size_t>(length), payload);
}

// Header texts may use any of the four counted tags accepted here, but not 13 or 14, which build
// record names. At the end of the data the error carries tag 0, as there is no byte to show.
std::variant<std::string, Error> read_header_string(Reader& r) {
  if (r.at_end()) return Error{Error::Kind::UnexpectedTag, 0, r.pos};
  const std::uint8_t tag = r.peek();
  if (tag != 7 && tag != 8 && tag != 9 && tag != 18) return Error{Error::Kind::UnexpectedTag, tag, r.pos};
  ++r.pos;
  std::vector<std::uint8_t> payload;
  if (auto e = read_counted(r, tag, payload)) return *e;
  std::string text(payload.begin() + static_cast<std::ptrdiff_t>(length_field_size(tag)), payload.end());
  if (!lb::IsValidUtf8(text)) return Error{Error::Kind::BadText};
  return text;
}

std::variant<double, Error> read_header_double(Reader& r) {
  if (r.at_end()) return Error{Error::Kind::UnexpectedTag, 0, r.pos};
  if (r.peek() != 6) return Error{Error::Kind::UnexpectedTag, r.peek(), r.pos};
  ++r.pos;
  if (!r.has(8)) return Error{Error::Kind::Truncated};
  const double d = lb::LoadLE<double>(r.here());
  r.pos += 8;
  return d;
}

// Payload size of the tags whose length is fixed. Zero doubles as "unknown tag" for
// read_record_at, so a token that has no payload at all must be handled in the switch there, as
// 10, 11, 15 and 16 are.
std::size_t fixed_payload(std::uint8_t tag) {
  switch (tag) {
    case 2: return 1;
    case 3: return 2;
    case 4: case 5: case 21: return 4;
    case 6: case 23: return 8;
    case 19: case 20: return 24;
    case 22: return 16;
    default: return 0;
  }
}

// Reads one record from start and returns it with the offset just past it, where the next record
// begins. Values come out unworded: logicals as True or False, enumerations as Raw. The word
// passes run later, from parse_sab.
std::variant<std::pair<AcisRecord, std::size_t>, Error> read_record_at(std::span<const std::uint8_t> data, std::size_t start,
                                                                       std::uint32_t index) {
  Reader r(data);
  r.pos = start;
  AcisRecord rec;
  rec.index = index;
  // The name: identifier parts (14) up to the last part (13).
  for (bool first = true;; first = false) {
    if (r.at_end()) return Error{Error::Kind::Truncated};
    const std::uint8_t tag = r.peek();
    if (tag != 13 && tag != 14) return Error{Error::Kind::UnexpectedTag, tag, r.pos};
    ++r.pos;
    std::vector<std::uint8_t> payload;
    if (auto e = read_counted(r, tag, payload)) return *e;
    // Skips the one length byte that both 13 and 14 have. Parts are joined by dashes: 14 "ellipse"
    // then 13 "curve" gives type_name "ellipse-curve" and, below, name_prefix "ellipse".
    const std::string part(payload.begin() + 1, payload.end());
    if (!lb::IsValidUtf8(part)) return Error{Error::Kind::BadText};
    if (!first) rec.type_name += '-';
    rec.type_name += part;
    if (tag == 13) break;
  }
  if (const auto dash = rec.type_name.find('-'); dash != std::string::npos) rec.name_prefix = rec.type_name.substr(0, dash);
  // The end marker is complete with its name. Returning here keeps the bytes that follow it from
  // being read as its values.
  if (rec.type_name == "End-of-ACIS-data" || rec.type_name == "End-of-ASM-data") return std::pair{std::move(rec), r.pos};
  // The attribute pointer and the integer after it, each when its tag stands there.
  if (!r.at_end() && r.peek() == 12) {
    if (!r.has(5)) return Error{Error::Kind::Truncated};
    rec.attribute = lb::LoadLE<std::int32_t>(r.here() + 1);
    r.pos += 5;
  }
  if (!r.at_end() && r.peek() == 4) {
    if (!r.has(5)) return Error{Error::Kind::Truncated};
    rec.lead_int = lb::LoadLE<std::int32_t>(r.here() + 1);
    r.pos += 5;
  }
  // A record ends at tag 17 or where the data ends between two tokens. Only a token cut off in the
  // middle gives Truncated.
  while (!r.at_end()) {
    // Keeps the offset of the tag itself for the error message, since r.pos has moved on by the
    // time an unknown tag is found.
    const std::size_t at = r.pos;
    const std::uint8_t tag = r.peek();
    ++r.pos;
    switch (tag) {
      case 17: return std::pair{std::move(rec), r.pos};
      case 10: rec.values.push_back(AcisValue::logical(false)); continue;
      case 11: rec.values.push_back(AcisValue::logical(true)); continue;
      case 12: {
        if (!r.has(4)) return Error{Error::Kind::Truncated};
        rec.values.push_back(AcisValue::pointer(lb::LoadLE<std::int32_t>(r.here())));
        r.pos += 4;
        continue;
      }
      case 15: case 16: rec.values.push_back(AcisValue::raw(tag, {})); continue;
      case 7: case 8: case 9: case 13: case 14: case 18: {
        std::vector<std::uint8_t> payload;
        if (auto e = read_counted(r, tag, payload)) return *e;
        rec.values.push_back(AcisValue::raw(tag, std::move(payload)));
        continue;
      }
      default: break;
    }
    const std::size_t n = fixed_payload(tag);
    if (n == 0) return Error{Error::Kind::UnexpectedTag, tag, at};
    std::vector<std::uint8_t> payload;
    if (auto e = r.take(n, payload)) return *e;
    rec.values.push_back(AcisValue::raw(tag, std::move(payload)));
  }
  return std::pair{std::move(rec), r.pos};
}

// Gives the truth value back from either form, because pass 3 meets logicals that pass 1 has
// already turned into words. Any other text counts as false, so logical_like is asked first.
bool truth(const AcisValue& v) {
  if (v.kind == Kind::True) return true;
  if (v.kind == Kind::False) return false;
  const auto t = v.read_text();
  return t && (*t == "I" || *t == "forward" || *t == "forward_v");
}

// Accepts the sense and I/F keywords that pass 1 writes as well as bare logicals. Without them
// pass 3 would miss the sense of a spline-surface, which by then reads "forward_v" or "reverse_v".
bool logical_like(const AcisValue& v) {
  if (v.kind == Kind::True || v.kind == Kind::False) return true;
  if (v.kind != Kind::Keyword) return false;
  return v.text == "I" || v.text == "F" || v.text == "forward" || v.text == "reversed" || v.text == "forward_v" ||
         v.text == "reverse_v";
}

// Matches only tokens still in Raw form with tag 21. Once a pass has replaced one by a keyword,
// later code no longer sees it as an enumeration.
std::optional<std::uint32_t> enum_value(const AcisValue& v) {
  if (v.kind != Kind::Raw || v.tag != 21 || v.bytes.size() < 4) return std::nullopt;
  return lb::LoadLE<std::uint32_t>(v.bytes.data());
}

bool ends_with(std::string_view s, std::string_view tail) { return s.size() >= tail.size() && s.ends_with(tail); }

// Pass 1: the record's logicals become the words of its kind.
void logical_words(AcisRecord& rec) {
  // Indexes of the logicals within values. The branches below choose words by a logical's rank in
  // this list, not by its position in the record.
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < rec.values.size(); ++i) {
    if (rec.values[i].kind == Kind::True || rec.values[i].kind == Kind::False) at.push_back(i);
  }
  if (at.empty()) return;
  auto set = [&](std::size_t pos, std::string_view yes, std::string_view no, bool as_word = false) {
    AcisValue& v = rec.values[pos];
    const std::string w(v.kind == Kind::True ? yes : no);
    v = as_word ? AcisValue::word(w) : AcisValue::keyword(w);
  };
  using Pair = std::pair<std::string_view, std::string_view>;
  // Words the last three logicals and leaves earlier ones as they are: with four, the first stays
  // a logical. With only two, they take the first two word pairs.
  auto last_three = [&](const std::array<Pair, 3>& words, bool as_word) {
    const std::size_t first = at.size() > 3 ? at.size() - 3 : 0;
    for (std::size_t k = first, w = 0; k < at.size(); ++k, ++w) set(at[k], words[w].first, words[w].second, as_word);
  };
  const std::string_view base = base_name(rec.type_name);
  const std::string& name = rec.type_name;
  if (base == "transform") {
    // Here true selects the "no_" word, so the logicals true, false, true become no_rotate,
    // reflect, no_shear.
    last_three({Pair{"no_rotate", "rotate"}, Pair{"no_reflect", "reflect"}, Pair{"no_shear", "shear"}}, true);
  } else if (base == "coedge" || base == "edge") {
    set(at.front(), "forward", "reversed");
  } else if (base == "face") {
    last_three({Pair{"forward", "reversed"}, Pair{"single", "double"}, Pair{"out", "in"}}, false);
  } else if (base == "wire") {
    set(at.back(), "out", "in");
  } else if (name == "cone-surface") {
    // On a cone the third logical is the sense. This branch has to stand before the general
    // "-surface" one, which would match the same name and take the first logical instead.
    for (std::size_t k = 0; k < at.size(); ++k) {
      if (k == 2) set(at[k], "forward", "reversed");
      else set(at[k], "I", "F");
    }
  } else if (ends_with(name, "-surface")) {
    for (std::size_t k = 0; k < at.size(); ++k) {
      if (k == 0) set(at[k], "forward_v", "reverse_v");
      else set(at[k], "I", "F");
    }
  } else if (name == "ellipse-curve" || name == "straight-curve") {
    for (std::size_t k : at) set(k, "I", "F");
  } else if (ends_with(name, "-curve")) {
    for (std::size_t k = 0; k < at.size(); ++k) {
      if (k == 0) set(at[k], "forward", "reversed");
      else set(at[k], "I", "F");
    }
  }
}

// Pass 2: the closure and extension enumerations of curve subtypes.
void curve_subtypes(AcisRecord& rec) {
  auto& v = rec.values;
  const std::size_t n = v.size();
  int depth = 0;
  bool counting = false, parcur = false;
  std::uint64_t position = 0;
  auto text = [&](std::size_t i) { return i < n ? v[i].read_text() : std::nullopt; };
  // Position 0 is the first enumeration, 2 the closure after nubs or nurbs, and higher ones the
  // extensions. A number that fits none of these stays Raw, so no value is lost.
  auto convert = [&](AcisValue& value) {
    const auto e = enum_value(value);
    if (!e) return;
    if (position == 0 && *e == 0) value = AcisValue::keyword("full");
    else if (position == 2 && *e <= 2) value = AcisValue::keyword(*e == 0 ? "open" : *e == 1 ? "closed" : "periodic");
    else if (position > 2 && *e == 0) value = AcisValue::keyword("UNEXTENDED");
  };
  auto close = [&](std::size_t i) {
    if (depth == 0) {
      counting = false;
      return;
    }
    --depth;
    if (depth == 0) {
      if (counting && parcur && i > 0 && v[i - 1].kind == Kind::Keyword && (v[i - 1].text == "F" || v[i - 1].text == "I")) {
        v[i - 1] = AcisValue::word(v[i - 1].text == "F" ? "surf1" : "surf2");
      }
      counting = false;
    }
  };
  for (std::size_t i = 0; i < n;) {
    const auto t = text(i);
    if (t && *t == "{") {
      if (depth == 0) {
        depth = 1;
        const auto next = text(i + 1);
        parcur = next && *next == "parcur";
        if (next && ends_with(*next, "cur")) {
          counting = true;
          position = 0;
        }
      } else {
        ++depth;
      }
      ++i;
      continue;
    }
    if (t && *t == "}") {
      close(i);
      ++i;
      continue;
    }
    if (counting && t && (*t == "nubs" || *t == "nurbs")) {
      // Position is still 0 until an enumeration has been handled, and then it must stay 0 so that
      // the next one counts as the first.
      if (position > 0) position = 2;
      ++i;
      continue;
    }
    // Trace for { exactcur 0 nubs 3 0 0 } with the zeros as enumerations: the first is at position
    // 0 and becomes "full", nubs sets position 2, the next becomes "open", and the last, at
    // position 3, "UNEXTENDED". Enumerations in nested subtypes are passed over.
    if (counting && depth == 1 && enum_value(v[i])) {
      convert(v[i]);
      std::size_t j = i + 1;
      for (; j < n; ++j) {
        ++position;
        if (enum_value(v[j])) {
          convert(v[j]);
          continue;
        }
        // The token that ends a run of enumerations is consumed here and never reaches the outer
        // loop, so braces and nubs or nurbs have to be handled here as well, or depth and position
        // would go wrong.
        const auto tj = text(j);
        if (tj && *tj == "{") depth = 2;
        else if (tj && *tj == "}") close(j);
        else if (tj && (*tj == "nubs" || *tj == "nurbs")) position = 2;
        ++j;
        break;
      }
      i = j;
      continue;
    }
    ++i;
  }
}

// Pass 3: sense words and enumerations inside the subtypes of B-spline records.
void subtype_senses(AcisRecord& rec) {
  const std::string& name = rec.type_name;
  if (name != "pcurve" && name != "intcurve-curve" && name != "spline-surface") return;
  struct Open {
    std::string name;
    // Stays 0 until nubs or nurbs is met, which sets it to 1; after that it goes up by one for
    // each enumeration.
    int counter = 0;
  };
  std::vector<Open> stack;
  // The word pair waiting for the next logical. A pcurve or spline-surface starts with one because
  // its first logical is the sense; for a spline-surface this replaces the "_v" word from pass 1.
  std::optional<std::pair<std::string_view, std::string_view>> pending;
  if (name != "intcurve-curve") pending.emplace("forward", "reversed");
  int skip = 0;
  auto& v = rec.values;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto t = v[i].read_text();
    if (t && *t == "{") {
      const auto next = i + 1 < v.size() ? v[i + 1].read_text() : std::nullopt;
      stack.push_back({std::string(next.value_or("")), 0});
      continue;
    }
    if (t && *t == "}") {
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    if (!stack.empty() && t) {
      if (*t == "nubs" || *t == "nurbs") stack.back().counter = 1;
      else if (*t == "cone") { pending.emplace("forward", "reversed"); skip = 2; }
      else if (*t == "plane" || *t == "torus" || *t == "sphere") pending.emplace("forward_v", "reverse_v");
      else if (*t == "spline") pending.emplace("forward", "reversed");
    }
    if (pending && logical_like(v[i])) {
      if (skip > 0) {
        --skip;
      } else {
        v[i] = AcisValue::keyword(std::string(truth(v[i]) ? pending->first : pending->second));
        pending.reset();
      }
      continue;
    }
    if (!stack.empty()) {
      if (const auto e = enum_value(v[i])) {
        Open& top = stack.back();
        if (top.name == "exppc" && top.counter == 1) {
          if (*e <= 2) v[i] = AcisValue::keyword(*e == 0 ? "open" : *e == 1 ? "closed" : "periodic");
        } else if (top.name == "exactsur") {
          if (top.counter == 0 && *e == 0) v[i] = AcisValue::keyword("full");
          else if ((top.counter == 1 || top.counter == 2) && *e <= 2) {
            v[i] = AcisValue::keyword(*e == 0 ? "open" : *e == 1 ? "closed" : "periodic");
          } else if ((top.counter == 3 || top.counter == 4) && *e == 0) {
            v[i] = AcisValue::keyword("none");
          }
        }
        // Counts enumerations that were left Raw too, so an unexpected number does not shift the
        // meaning of those after it.
        if (top.counter != 0) ++top.counter;
      }
    }
  }
  if (name == "pcurve") {
    for (AcisValue& x : v) {
      if (x.kind == Kind::True) x = AcisValue::keyword("I");
      else if (x.kind == Kind::False) x = AcisValue::keyword("F");
    }
  }
}

// Runs `read` on a reader at `pos`; on success `pos` moves past what it read.
template <typename T, typename Read>
std::variant<T, Error> read_at(std::span<const std::uint8_t> data, std::size_t& pos, Read read) {
  // Works on a reader of its own, so a failed read leaves the caller's pos where it was.
  Reader r(data);
  r.pos = pos;
  auto v = read(r);
  if (std::holds_alternative<T>(v)) pos = r.pos;
  return v;
}

}  // namespace

// Header integers are four bare little-endian bytes with no tag, unlike the header strings and
// doubles.
std::variant<std::uint32_t, SabParseError> read_int(std::span<const std::uint8_t> data, std::size_t& pos) {
  return read_at<std::uint32_t>(data, pos, [](Reader& r) -> std::variant<std::uint32_t, Error> {
    if (!r.has(4)) return Error{Error::Kind::Truncated};
    const auto v = lb::LoadLE<std::uint32_t>(r.here());
    r.pos += 4;
    return v;
  });
}

std::variant<std::string, SabParseError> read_string(std::span<const std::uint8_t> data, std::size_t& pos) {
  return read_at<std::string>(data, pos, read_header_string);
}

std::variant<double, SabParseError> read_double(std::span<const std::uint8_t> data, std::size_t& pos) {
  return read_at<double>(data, pos, read_header_double);
}

std::variant<std::pair<AcisRecord, std::size_t>, SabParseError> read_record(std::span<const std::uint8_t> data,
                                                                            std::size_t start, std::uint32_t index) {
  return read_record_at(data, start, index);
}

// Reads the header, then records up to an end marker or the end of the data, and last gives the
// tokens their words. The first error ends the parse and no partial document is returned.
std::variant<Parsed, SabParseError> parse_sab(std::span<const std::uint8_t> data) {
  const std::string_view head(reinterpret_cast<const char*>(data.data()), std::min<std::size_t>(data.size(), 15));
  if (!head.starts_with("ACIS BinaryFile") && !head.starts_with("ASM BinaryFile")) return Error{Error::Kind::NotBinary};
  // Reading goes on at byte 15 after either magic.
  std::size_t pos = 15;
  Parsed out;
  AcisDocument& doc = out.document;
  std::uint32_t header[4] = {};  // version, record count, body count, flags
  for (std::uint32_t& n : header) {
    auto v = read_int(data, pos);
    if (auto* e = std::get_if<Error>(&v)) return *e;
    n = std::get<std::uint32_t>(v);
  }
  const std::uint32_t version = header[0];
  doc.set_version_number(version);
  doc.record_count = header[1];
  doc.body_count = header[2];
  // Only the lowest bit of the flags counts: 3 means history, 2 does not.
  doc.has_history = (header[3] & 1) != 0;
  // The list order is the order in the data, so fields must not be rearranged here; the same holds
  // for the two numbers below.
  for (std::string* s : {&doc.product, &doc.acis_version, &doc.date}) {
    auto v = read_string(data, pos);
    if (auto* e = std::get_if<Error>(&v)) return *e;
    *s = std::move(std::get<std::string>(v));
  }
  for (double* d : {&doc.header_number_1, &doc.header_number_2}) {
    auto v = read_double(data, pos);
    if (auto* e = std::get_if<Error>(&v)) return *e;
    *d = std::get<double>(v);
  }
  // The third number is optional. Its tag 6 cannot be confused with the first record, which begins
  // with 13 or 14.
  if (pos < data.size() && data[pos] == 6) {
    auto v = read_double(data, pos);
    if (auto* e = std::get_if<Error>(&v)) return *e;
    doc.header_number_3 = std::get<double>(v);
  }
  Reader r(data);
  r.pos = pos;
  while (!r.at_end()) {
    if (r.peek() != 13 && r.peek() != 14) return Error{Error::Kind::UnexpectedTag, r.peek(), r.pos};
    // The index equals the record's place in doc.records, because each record read is stored
    // except the end marker, which stops the loop.
    auto v = read_record_at(data, r.pos, static_cast<std::uint32_t>(doc.records.size()));
    if (auto* e = std::get_if<Error>(&v)) return *e;
    auto& [rec, next] = std::get<0>(v);
    r.pos = next;
    if (rec.type_name == "End-of-ACIS-data" || rec.type_name == "End-of-ASM-data") break;
    doc.records.push_back(std::move(rec));
  }
  // Has to come before the word passes, which choose their words from the type name and values
  // handed over here.
  if (version < 700) {
    for (AcisRecord& rec : doc.records) AcisRecord::upgrade_legacy(rec.type_name, rec.values);
  }
  for (AcisRecord& rec : doc.records) {
    logical_words(rec);
    curve_subtypes(rec);
    subtype_senses(rec);
  }
  // Just past the end marker, or the data size if there was none. Bytes after the marker are not
  // looked at.
  out.end_offset = std::min(r.pos, data.size());
  return out;
}

}  // namespace dwgforge::acis::sab
