// Modeler data in text form (SAT). Tolerant of what writers vary in: missing second
// and third header lines, records wrapped over lines, record numbers in front of
// records, "#" inside counted strings, and either end marker.
#include <charconv>
#include <cstdlib>

#include "acis/acis.h"
#include "base/text.h"

namespace dwgforge::acis::parser {
namespace {

using Kind = AcisValue::Kind;
namespace lb = lumetra::base;

// The length in bytes of the white-space character (Unicode's White_Space set, as
// UTF-8) that starts at `at`; 0 when none does. Texts are trimmed and header lines
// split at these; inside a record only tab, line feed, carriage return and blank
// count (record_ws).
std::size_t space_at(std::string_view s, std::size_t at) {
  // An index at or past the end gives 0, so the loops that call this stop at the end of the text
  // without a check of their own.
  if (at >= s.size()) return 0;
  // The cast matters where char is signed: the byte 0xC2 would otherwise compare as a negative
  // number and match none of the constants below.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
  const unsigned char c = b(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && at + 1 < s.size() && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (at + 2 >= s.size()) return 0;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;  // U+2000 to U+200A, U+2028, U+2029, U+202F
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The length of the white-space character that ends `s`, 0 when none does.
std::size_t space_before_end(std::string_view s) {
  // Tries the last one, two and three bytes and accepts a length only when the character found
  // there fills it exactly. For a text ending in E2 80 89 the tails 89 and 80 89 start no white
  // space, and the full three bytes give 3.
  for (std::size_t k = 1; k <= 3 && k <= s.size(); ++k) {
    if (space_at(s, s.size() - k) == k) return k;
  }
  return 0;
}

bool record_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The result is a view into the same characters, so it lives no longer than the text passed in. A
// text of nothing but white space gives an empty view.
std::string_view trim(std::string_view s) {
  for (std::size_t n = space_at(s, 0); n != 0; n = space_at(s, 0)) s.remove_prefix(n);
  for (std::size_t n = space_before_end(s); n != 0; n = space_before_end(s)) s.remove_suffix(n);
  return s;
}

// The words are views into `s`, and a run of separators gives no empty words. Stepping byte by
// byte inside a word cannot stop in the middle of a character, because UTF-8 continuation bytes
// (80 to BF) start none of the sequences space_at knows.
std::vector<std::string_view> words_of(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    for (std::size_t n = space_at(s, i); n != 0; n = space_at(s, i)) i += n;
    std::size_t j = i;
    while (j < s.size() && space_at(s, j) == 0) ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

template <typename T>
std::optional<T> parse_unsigned(std::string_view w) {
  // from_chars refuses a leading plus, so it is taken off first: "+700" gives 700. An empty word,
  // a lone "+", trailing characters and a number too large for T all give no value.
  if (w.starts_with('+')) w.remove_prefix(1);
  T v{};
  const auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc() || p != w.data() + w.size() || w.empty() || w.front() == '-') return std::nullopt;
  return v;
}

// A decimal integer with an optional sign that fits 64 bits.
std::optional<std::int64_t> parse_integer(std::string_view w) {
  std::string_view d = w;
  if (!d.empty() && (d.front() == '+' || d.front() == '-')) d.remove_prefix(1);
  if (d.empty()) return std::nullopt;
  // Checking the digits first keeps "+-5" out: once the plus is removed below, from_chars would
  // read the rest as -5.
  for (char c : d) {
    if (!digit(c)) return std::nullopt;
  }
  if (w.front() == '+') w.remove_prefix(1);
  std::int64_t v = 0;
  const auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc() || p != w.data() + w.size()) return std::nullopt;
  return v;
}

std::optional<double> parse_double(std::string_view w) {
  // from_chars takes no plus sign. It is left in place before a second sign so that "+-1.5" is
  // still refused.
  if (w.size() > 1 && w.front() == '+' && w[1] != '-' && w[1] != '+') w.remove_prefix(1);
  double v = 0;
  const auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  // The whole word must be used up; "1.5x" is no number and ends as a plain word in classify.
  if (p != w.data() + w.size() || w.empty()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Keep what strtod makes of it (infinity or zero) rather than refusing the word.
    const std::string copy(w);
    return std::strtod(copy.c_str(), nullptr);
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

// Gives a bare word its kind by trying the narrowest reading first. Integers come before doubles,
// since parse_double would accept "5" as well; what fits no case is kept unchanged as a word.
AcisValue classify(std::string_view w) {
  if (const auto i = parse_integer(w)) {
    // An integer cannot hold the sign of "-0", so this becomes a real. It is also the form the
    // writer gives a negative zero.
    if (*i == 0 && w.front() == '-') return AcisValue::real(-0.0);
    return AcisValue::integer_value_of(*i);
  }
  if (const auto d = parse_double(w)) return AcisValue::real(*d);
  if (w == "F") return AcisValue::logical(false);
  if (w == "T") return AcisValue::logical(true);
  if (lb::EqualsIgnoreCaseAscii(w, "false")) return AcisValue::logical(false);
  if (lb::EqualsIgnoreCaseAscii(w, "true")) return AcisValue::logical(true);
  // The value holds the lower-case spelling from this list, whatever case the text used: "FORWARD"
  // becomes "forward".
  for (const char* k : {"in", "out", "single", "double", "forward", "unknown", "reversed"}) {
    if (lb::EqualsIgnoreCaseAscii(w, k)) return AcisValue::keyword(k);
  }
  return AcisValue::word(std::string(w));
}

// A counted string of the second header line ("@" form or plain); none when it
// cannot be read.
std::optional<std::string> header_string(std::string_view line, std::size_t& at, bool at_form) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at_form) {
    if (at >= line.size() || line[at] != '@') return std::nullopt;
    ++at;
  }
  // `at` belongs to the caller and moves even when the result is none, so a later call continues
  // from where this one gave up.
  const std::size_t digits = at;
  while (at < line.size() && digit(line[at])) ++at;
  if (at == digits) return std::nullopt;
  std::uint64_t count = 0;
  const auto [p, ec] = std::from_chars(line.data() + digits, line.data() + at, count);
  if (ec != std::errc()) return std::nullopt;
  // Exactly one blank separates the count from the text; further blanks belong to the string. "8
  // ACIS 7.0" thus yields the eight bytes "ACIS 7.0".
  if (at < line.size() && line[at] == ' ') ++at;
  std::string_view taken;
  if (count <= line.size() - at) {
    taken = line.substr(at, count);
    at += count;
  } else {
    // A count larger than what is left takes the rest of the line, trimmed, instead of failing.
    taken = trim(line.substr(at));
    at = line.size();
  }
  if (!lb::IsValidUtf8(taken)) return std::nullopt;
  return std::string(taken);
}

// Whether a piece between two "#" begins a record: an optional record number, a type
// name word, then a pointer or an integer.
bool starts_record(std::string_view piece) {
  std::string_view t = trim(piece);
  // Removes a record number such as "-12" in "-12 face $3". White space must follow the digits, so
  // "-12face" begins no record.
  if (t.starts_with('-')) {
    std::size_t j = 1;
    while (j < t.size() && digit(t[j])) ++j;
    if (j == 1 || j == t.size() || space_at(t, j) == 0) return false;
    t = trim(t.substr(j));
  }
  const auto words = words_of(t);
  if (words.size() < 2) return false;
  const std::string_view name = words[0];
  if (!ascii_letter(name.front())) return false;
  for (char c : name) {
    if (!ascii_letter(c) && !digit(c) && c != '-' && c != '_') return false;
  }
  // The second word decides: "body $-1" and "body 4" begin a record, while "b" alone or "b c" is
  // taken for the tail of a string that held a "#".
  return words[1].starts_with('$') || parse_integer(words[1]).has_value();
}

void skip_record_ws(ValueCursor& c) {
  while (c.position < c.text.size() && record_ws(c.text[c.position])) ++c.position;
}

std::string_view next_word(ValueCursor& c) {
  // Ends at record white space only, so a "#" or "$" in the middle of a word stays part of it. At
  // the end of the text the result is empty.
  const std::size_t start = c.position;
  while (c.position < c.text.size() && !record_ws(c.text[c.position])) ++c.position;
  return c.text.substr(start, c.position - start);
}

}  // namespace

// Returns the line without its line end and moves the cursor past it. An empty line gives an empty
// view, while none means the text is used up; a line feed at the very end adds no further line.
std::optional<std::string_view> next_line(LineCursor& cursor) {
  if (cursor.position >= cursor.text.size()) return std::nullopt;
  const std::size_t start = cursor.position;
  std::size_t end = cursor.text.find('\n', start);
  if (end == std::string_view::npos) {
    end = cursor.text.size();
    cursor.position = end;
  } else {
    cursor.position = end + 1;
  }
  std::string_view line = cursor.text.substr(start, end - start);
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Reads one value and leaves the cursor just behind it; none means the text ended. The first
// character picks the form, and everything not marked by "@", "#" or "$" goes to classify as a
// bare word.
std::optional<AcisValue> next_value(ValueCursor& c) {
  skip_record_ws(c);
  if (c.position >= c.text.size()) return std::nullopt;
  const char first = c.text[c.position];
  // The "@" form exists from format 7 on. In older formats the character simply starts an ordinary
  // word.
  if (first == '@' && c.format7) {
    ++c.position;
    skip_record_ws(c);
    if (c.position >= c.text.size()) return std::nullopt;
    const std::size_t digits = c.position;
    while (c.position < c.text.size() && digit(c.text[c.position])) ++c.position;
    std::uint64_t count = 0;
    // Missing digits or a count beyond 64 bits read as 0, which gives an empty string and leaves
    // the following characters to be read as values.
    if (std::from_chars(c.text.data() + digits, c.text.data() + c.position, count).ec != std::errc()) count = 0;
    skip_record_ws(c);
    const std::size_t left = c.text.size() - c.position;
    std::string_view s;
    // The count is in bytes and the string may hold blanks, "#" or "$", so it is cut by length and
    // not by words. If the count exceeds the rest, the trimmed rest is taken.
    if (count <= left) {
      s = c.text.substr(c.position, count);
      c.position += count;
    } else {
      s = trim(c.text.substr(c.position));
      c.position = c.text.size();
    }
    return AcisValue::text_value(std::string(s));
  }
  if (first == '#') {
    ++c.position;
    return AcisValue::of(Kind::Terminator);
  }
  if (first == '$') {
    ++c.position;
    skip_record_ws(c);
    if (c.position >= c.text.size()) return std::nullopt;
    const std::string_view w = next_word(c);
    // -1 stands for every pointer that cannot be read, including one too large for 32 bits, since
    // from_chars leaves the variable unchanged on overflow.
    std::int32_t p = -1;
    std::string_view d = w.starts_with('+') ? w.substr(1) : w;
    if (std::from_chars(d.data(), d.data() + d.size(), p).ptr != d.data() + d.size() || d.empty()) p = -1;
    return AcisValue::pointer(p);
  }
  return classify(next_word(c));
}

// Reads number, type name, attribute pointer, leading integer and then the remaining values, in
// that order. `counter` holds the index for the next unnumbered record and is shared by all calls
// for one document.
std::variant<AcisRecord, SatParseError> parse_record(std::string_view text, std::uint32_t version_major,
                                                     std::uint32_t& counter) {
  const bool format7 = version_major >= 7;
  ValueCursor c{text, 0, format7};
  AcisRecord rec;
  skip_record_ws(c);
  std::string_view name = next_word(c);
  bool numbered = false;
  if (format7 && name.starts_with('-')) {
    bool all_digits = true;
    for (char ch : name.substr(1)) all_digits = all_digits && digit(ch);
    if (all_digits) {
      numbered = true;
      std::int32_t n = 0;
      const auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
      if (name.size() > 1 && ec == std::errc() && p == name.data() + name.size()) {
        // The number is written with a minus sign: "-12" gives index 12 and sets the counter to
        // 13, so a following record without a number becomes 13. The 64-bit step allows the lowest
        // 32-bit value to be negated.
        const std::uint32_t index = static_cast<std::uint32_t>(-static_cast<std::int64_t>(n));
        rec.index = index;
        counter = index + 1;
      } else {
        // A bare "-" or a number beyond 32 bits is still consumed, but the index comes from the
        // counter.
        rec.index = counter++;
      }
      skip_record_ws(c);
      name = next_word(c);
    }
  }
  if (!numbered) rec.index = counter++;
  if (name.empty()) {
    return SatParseError{SatParseError::Kind::BadRecord, "missing entity type in: " + std::string(text), 0};
  }
  rec.type_name = std::string(name);
  if (auto first = next_value(c)) {
    if (first->kind == Kind::Pointer || first->kind == Kind::Integer) {
      // Keeps the low 32 bits, so an attribute given as 4294967295 becomes -1.
      rec.attribute = static_cast<std::int32_t>(static_cast<std::uint32_t>(first->integer));
    }
  }
  if (format7) {
    skip_record_ws(c);
    // Looks at the next word on a copy of the cursor. If it is no integer, `c` has not moved and
    // the word becomes the first entry of `values`.
    ValueCursor peek = c;
    const std::string_view w = next_word(peek);
    if (!w.empty() && w.front() != '#' && w.front() != '$' && w.front() != '@' && parse_integer(w) &&
        w.find_first_of(".eE") == std::string_view::npos) {
      if (auto v = next_value(c); v && v->kind == Kind::Integer) {
        rec.lead_int = static_cast<std::int32_t>(static_cast<std::uint32_t>(v->integer));
      }
    }
  }
  while (auto v = next_value(c)) {
    // parse_sat cuts records at their "#", so there the values normally end with the text; the
    // terminator matters for text passed in with its "#" still on.
    if (v->kind == Kind::Terminator) break;
    rec.values.push_back(std::move(*v));
  }
  if (format7) {
    if (rec.type_name == "transform" && (rec.values.empty() || rec.values.front().kind != Kind::Pointer)) {
      // Gives a format 7 transform the leading pointer it may lack, so that its numbers start at
      // the same position either way. The writer drops leading pointers of a transform again.
      rec.values.insert(rec.values.begin(), AcisValue::pointer(-1));
    }
  } else {
    AcisRecord::upgrade_legacy(rec.type_name, rec.values);
  }
  rec.source_text = std::string(text);
  return rec;
}

std::variant<AcisDocument, SatParseError> parse_sat(std::string_view input) {
  const std::string_view text = trim(input);
  if (text.empty()) return SatParseError{SatParseError::Kind::EmptyInput, "", 0};
  LineCursor lines{text, 0};
  // The text is trimmed and not empty, so a first line exists and can be taken without a test.
  const std::string_view first = *next_line(lines);
  const auto head = words_of(first);
  if (head.empty()) return SatParseError{SatParseError::Kind::BadHeader, "empty header line"};
  const auto version = parse_unsigned<std::uint32_t>(head[0]);
  if (!version) return SatParseError{SatParseError::Kind::BadHeader, "invalid version: " + std::string(head[0])};
  AcisDocument doc;
  doc.set_version_number(*version);
  // The words are version number, record count, body count and history flag, as in "700 0 1 0".
  // The record count is passed over here and set at the end from the records actually read.
  doc.body_count = head.size() > 2 ? parse_unsigned<std::uint64_t>(head[2]).value_or(0) : 0;
  doc.has_history = head.size() > 3 && parse_unsigned<std::uint32_t>(head[3]).value_or(0) != 0;
  doc.header_number_1 = 1e-6;
  doc.header_number_2 = 1e-10;

  // Looks ahead on a copy. A "$" in the next line means that records begin there, so `lines` stays
  // put and the header values set above remain.
  LineCursor look = lines;
  const auto following = next_line(look);
  if (!following) return doc;
  if (following->find('$') == std::string_view::npos) {
    const auto second = next_line(lines);
    if (!second) return SatParseError{SatParseError::Kind::MissingSecondLine, "missing"};
    const bool at_form = trim(*second).starts_with('@');
    // One position runs through all three strings, so the calls must keep the order product,
    // version, date.
    std::size_t at = 0;
    doc.product = header_string(*second, at, at_form).value_or("");
    doc.acis_version = header_string(*second, at, at_form).value_or("");
    if (auto d = header_string(*second, at, at_form)) {
      doc.date = std::move(*d);
    } else {
      // A date without a readable count is taken as the rest of the line from where header_string
      // stopped.
      doc.date = std::string(trim(second->substr(std::min(at, second->size()))));
    }
    const auto third = next_line(lines);
    if (!third) return SatParseError{SatParseError::Kind::MissingThirdLine, "missing"};
    const auto numbers = words_of(*third);
    doc.header_number_1 = numbers.size() > 0 ? parse_double(numbers[0]).value_or(1e-6) : 1e-6;
    doc.header_number_2 = numbers.size() > 1 ? parse_double(numbers[1]).value_or(1e-6) : 1e-6;
    if (numbers.size() > 2) doc.header_number_3 = parse_double(numbers[2]);
  }

  // Wrapped records join without a blank: the writers cut lines inside words.
  std::string body;
  body.reserve(text.size() - lines.position);
  for (char ch : text.substr(lines.position)) {
    if (ch != '\n' && ch != '\r') body.push_back(ch);
  }
  std::vector<std::string> list;
  for (std::size_t at = 0;;) {
    const std::size_t hash = body.find('#', at);
    const std::string_view piece = std::string_view(body).substr(at, hash == std::string::npos ? std::string::npos : hash - at);
    const std::string_view t = trim(piece);
    // A "#" either ends a record or stands inside a string. A piece that begins no record is glued
    // back on: "x $-1 @3 a#b #" is first cut into "x $-1 @3 a" and "b", and becomes one item again
    // with its "#".
    if (t.empty() || t.starts_with("End-of-") || starts_record(piece) || list.empty()) {
      list.emplace_back(piece);
    } else {
      list.back() += '#';
      list.back() += piece;
    }
    if (hash == std::string::npos) break;
    at = hash + 1;
  }
  std::uint32_t counter = 0;
  for (const std::string& item : list) {
    std::string_view t = trim(item);
    if (t.empty()) continue;
    if (t.starts_with("End-of-ACIS-data") || t.starts_with("End-of-ASM-data")) break;
    // find gives npos, the largest value, for a marker that is absent, so the smaller result is
    // the one present.
    const std::size_t marker = std::min(t.find("End-of-ACIS-data"), t.find("End-of-ASM-data"));
    const bool last = marker != std::string_view::npos;
    // The last record may run into the end marker without a "#". What stands before the marker is
    // still parsed, and then the loop ends.
    if (last) t = trim(t.substr(0, t.find("End-of-")));
    if (!t.empty()) {
      auto r = parse_record(t, doc.version_major, counter);
      // One record that cannot be read fails the whole document; the records read so far are
      // dropped.
      if (auto* e = std::get_if<SatParseError>(&r)) return *e;
      doc.records.push_back(std::move(std::get<AcisRecord>(r)));
    }
    if (last) break;
  }
  doc.record_count = doc.records.size();
  return doc;
}

}  // namespace dwgforge::acis::parser
