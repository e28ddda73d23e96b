/*
 * Walks one cursor through the section: the texts in a fixed order, the 24 bytes of times, then
 * counted name and value pairs. Each text read moves the shared cursor on, so the order of the
 * reads decides which field gets which text.
 */
#include "io/dwg/summary_info.h"

#include <algorithm>

#include "base/text.h"

namespace dwgforge::io::dwg {

std::string read_summary_text(const std::vector<std::uint8_t>& b, std::size_t& at, bool utf16,
                              io::dxf::code_page::CodePage code_page) {
  // Testing at first keeps the subtraction from wrapping; putting the cursor at the end makes
  // later reads come back empty too.
  if (at > b.size() || b.size() - at < 2) {
    at = b.size();
    return {};
  }
  const std::size_t n = static_cast<std::size_t>(b[at] | (b[at + 1] << 8));
  at += 2;
  const std::size_t remaining = b.size() - at;
  if (utf16) {
    // The length counts units, not bytes: 5 units with 7 bytes left take 6 bytes, so no unit is
    // read in half.
    const std::size_t take = std::min(2 * n, remaining) & ~std::size_t{1};
    std::u16string units(take / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
      units[i] = static_cast<char16_t>(b[at + 2 * i] | (b[at + 2 * i + 1] << 8));
    }
    at += take;
    while (!units.empty() && units.back() == 0) units.pop_back();
    return lumetra::base::Utf16ToUtf8(units);
  }
  const std::size_t take = std::min(n, remaining);
  std::string raw(reinterpret_cast<const char*>(b.data() + at), take);
  at += take;
  std::string text = io::dxf::code_page::decode_bytes(code_page, raw).text;
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return io::dxf::code_page::decode_unicode_escapes(io::dxf::code_page::decode_mbcs_escapes(text));
}

SummaryInfo read_summary_info(const std::vector<std::uint8_t>& b, bool utf16, io::dxf::code_page::CodePage code_page) {
  SummaryInfo s;
  std::size_t at = 0;
  for (std::string* field : {&s.title, &s.subject, &s.author, &s.keywords, &s.comments, &s.last_saved_by,
                             &s.revision_number, &s.hyperlink_base}) {
    *field = read_summary_text(b, at, utf16, code_page);
  }
  if (b.size() - at > 23) at += 24;
  if (b.size() - at > 1) {
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(b[at] | (b[at + 1] << 8)), 256);
    at += 2;
    for (std::size_t i = 0; i < count; ++i) {
      std::string name = read_summary_text(b, at, utf16, code_page);
      std::string value = read_summary_text(b, at, utf16, code_page);
      // Exhausted data also read as an empty pair, so a count that is too large stops here.
      if (name.empty() && value.empty()) break;
      s.custom_properties.emplace_back(std::move(name), std::move(value));
    }
  }
  return s;
}

}  // namespace dwgforge::io::dwg
