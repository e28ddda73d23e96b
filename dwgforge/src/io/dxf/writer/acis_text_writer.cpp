#include "io/dxf/writer/acis_text_writer.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>

#include "acis/acis.h"

namespace dwgforge::io::dxf {
namespace {

constexpr std::size_t kLongLine = 256;  // a line this long is re-wrapped at spaces
constexpr std::size_t kWrapAt = 240;
constexpr std::size_t kGroupBytes = 2049;

// One line cut at spaces into pieces of about kWrapAt bytes, each piece after the
// first beginning with the space it was cut at. A string token ("@", its length, a
// space, its bytes) is stepped over whole, so a space inside it is never a cut.
void wrap_line(std::string_view line, std::string& out) {
  std::size_t start = 0, last_space = 0, last_cut = 0;
  bool space_seen = false;
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] == '@' && (at == 0 || line[at - 1] == ' ')) {
      std::size_t digits = 0;
      std::uint64_t length = 0;
      bool fits = true;
      while (at + 1 + digits < line.size() && line[at + 1 + digits] >= '0' && line[at + 1 + digits] <= '9') {
        const auto d = static_cast<std::uint64_t>(line[at + 1 + digits] - '0');
        if (length > (UINT64_MAX - d) / 10) fits = false;
        if (fits) length = length * 10 + d;
        ++digits;
      }
      if (!fits) length = 0;
      const std::size_t room = line.size() - at;
      if (digits + 2 >= room || length >= room - digits - 2) break;
      at += digits + 2 + static_cast<std::size_t>(length);
      continue;
    }
    if (line[at] == ' ') {
      last_space = at;
      space_seen = true;
    }
    if (at - start >= kWrapAt && space_seen && last_space > last_cut) {
      out.append(line.substr(start, last_space - start));
      out.push_back('\n');
      start = last_cut = last_space;
      space_seen = false;
    }
    ++at;
  }
  out.append(line.substr(start));
  out.push_back('\n');
}

// Lines of 256 bytes or more re-wrapped; a text without any kept as it is.
std::string wrapped(std::string text) {
  bool long_line = false;
  for (std::size_t at = 0; at < text.size() && !long_line;) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    long_line = end - at >= kLongLine;
    at = end + 1;
  }
  if (!long_line) return text;
  std::string out;
  out.reserve(text.size() + text.size() / kWrapAt + 1);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    wrap_line(std::string_view(text).substr(at, end - at), out);
    at = end + 1;
  }
  return out;
}

// The modeler-data cipher: tab, line ends and space kept, other control characters
// to 95 - c, the rest of ASCII to 159 - c, UTF-8 sequences as they are. The caret
// that "A" becomes is escaped by the pair writer ("^ "), as every caret is.
std::string enciphered(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c >= 128) out.push_back(ch);
    else if (c < 32) out.push_back(static_cast<char>(95 - c));
    else out.push_back(static_cast<char>(159 - c));
  }
  return out;
}

// Where a piece of at most kGroupBytes from `at` ends: moved back off UTF-8
// continuation bytes, but never to nothing.
std::size_t piece_end(std::string_view line, std::size_t at) {
  std::size_t end = std::min(line.size(), at + kGroupBytes);
  if (end == line.size()) return end;
  std::size_t back = end;
  while (back > at && (static_cast<unsigned char>(line[back]) & 0xC0) == 0x80) --back;
  return back > at ? back : end;
}

}  // namespace

std::vector<std::pair<std::int32_t, std::string>> acis_text_line_pairs(const AcisData& data, AcisLines form) {
  std::vector<std::pair<std::int32_t, std::string>> pairs;
  std::string sat = data.sat_data;
  if (sat.empty() && !data.sab_data.empty()) {
    const auto parsed = acis::sab::parse_sab(data.sab_data);
    if (const auto* p = std::get_if<acis::sab::Parsed>(&parsed)) sat = acis::writer::write_sat(p->document);
  }
  if (sat.empty()) {
    // A body without data, or whose binary data does not parse, still holds one line:
    // an empty one.
    pairs.emplace_back(1, "");
    return pairs;
  }
  std::string text = wrapped(acis::normalize_sat_text(sat) + "End-of-ACIS-data\n");
  // Enciphered whatever the data's version: the caller marks such lines as format 1,
  // and a reader deciphers format 1 (and only that).
  if (form == AcisLines::Enciphered) text = enciphered(text);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = std::string_view(text).substr(start, end - start);
    std::size_t at = 0;
    do {
      const std::size_t cut = piece_end(line, at);
      pairs.emplace_back(at == 0 ? 1 : 3, std::string(line.substr(at, cut - at)));
      at = cut;
    } while (at < line.size());
    start = end + 1;
  }
  return pairs;
}

void write_acis_text_lines(PairWriter& out, const AcisData& data, AcisLines form) {
  for (const auto& [code, text] : acis_text_line_pairs(data, form)) out.text(code, text);
}

}  // namespace dwgforge::io::dxf
