/*
 * Turns the text of an RPC file into the fields of a pg::RpcModel. ParseRpcText decides between
 * XML and key lines from the first meaningful character, has the matching tokenizer cut the text
 * into key and value pairs, and then walks the alias table field by field, looking for a token
 * under each accepted name. Token values stay raw text until ScanNumbers pulls the numbers out of
 * them, which in turn leans on ReadDecimal. The order of the alias table is shared knowledge:
 * ParseRpcText maps a table position straight to a model member. Pixel origin and an open term
 * order are left as read, for a later step to settle.
 */
#include "pg/import/rpc_text.h"

#include <array>
#include <cctype>
#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string_view>

#include "pg/import/recognition_records.h"
#include "pg/import/satellite_text.h"

namespace lumetra::importers {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }


// What may stand just before a number. It holds '=', ':' and '>', which EndSeparator lacks, so
// "a=3" and "<A>7" begin a number while the 12 of "12:30" is not accepted as one.
bool StartSeparator(char c) {
  switch (c) {
    case ' ': case '\t': case '\r': case '\n': case ',': case ';': case '(': case ')': case '[': case ']':
    case '{': case '}': case '=': case ':': case '"': case '\'': case '<': case '>':
      return true;
    default:
      return false;
  }
}

bool EndSeparator(char c) {
  switch (c) {
    case ' ': case '\t': case '\r': case '\n': case ',': case ';': case '(': case ')': case '[': case ']':
    case '{': case '}': case '"': case '\'': case '<':
      return true;
    default:
      return false;
  }
}

// Where the scan resumes after a rejected start. Quotes, '=', ':' and angle brackets do not stop
// it, so a spoiled word is dropped whole: "12:30" yields neither 12 nor 30.
bool SkipStop(char c) {
  switch (c) {
    case ' ': case '\t': case '\r': case '\n': case ',': case ';': case '(': case ')': case '[': case ']':
    case '{': case '}':
      return true;
    default:
      return false;
  }
}

// Classic-locale decimal conversion of text[pos...]; the count of characters
// read in *used (0: none).
double ReadDouble(const std::string& text, std::size_t pos, std::size_t* used) {
  return ReadDecimal(text, pos, used);
}

std::vector<double> NumbersOf(const RpcToken& token) { return ScanNumbers(token.value); }

// Whether an unsigned decimal number ("12.5e-3", ".5", "0.001E+2") is below
// one in magnitude: the place of its first significant digit plus its
// exponent. Huge exponents saturate.
bool BelowOne(std::string_view number) {
  // Works on the digits alone, since the value itself cannot be held in a double. For "12345e-330"
  // there are 5 integer digits, so the place is 4 and 4 - 330 is negative: below one. For "0.0002"
  // the three zeros after the point give place -4.
  std::size_t i = 0;
  long long integerDigits = 0, leadingZeros = 0;
  bool point = false, significant = false;
  for (; i < number.size() && (IsDigit(number[i]) || (number[i] == '.' && !point)); ++i) {
    if (number[i] == '.') {
      point = true;
    } else if (!significant && number[i] == '0') {
      if (point) ++leadingZeros;
    } else {
      significant = true;
      if (!point) ++integerDigits;
    }
  }
  // Only zeros were seen, so the number is zero whatever exponent follows.
  if (!significant) return true;
  long long exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negative = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
    // The cap is applied at each digit, so a long run of exponent digits cannot overflow the
    // integer.
    for (; i < number.size() && IsDigit(number[i]); ++i)
      exponent = std::min<long long>(exponent * 10 + (number[i] - '0'), 1000000000LL);
    if (negative) exponent = -exponent;
  }
  // The first significant digit stands at 10^(integerDigits - 1), or at
  // 10^-(leadingZeros + 1) without integer digits.
  const long long place = integerDigits > 0 ? integerDigits - 1 : -(leadingZeros + 1);
  return place + exponent < 0;
}

}  // namespace

double ReadDecimal(const std::string& text, std::size_t pos, std::size_t* used) {
  *used = 0;
  if (pos >= text.size()) return 0;
  std::size_t p = pos;
  // One sign at most: "+-5" is no number, as the classic conversion reads it.
  const bool plus = text[p] == '+';
  if (plus) ++p;
  // Index of the first character after the sign. After a '+' no second sign is skipped, so "+-5"
  // leaves '-' here and the digit test below refuses it.
  const std::size_t digits = !plus && text[p] == '-' ? p + 1 : p;
  // Only decimal numbers: no "inf", "nan" or hexadecimal forms.
  if (digits >= text.size() || !(IsDigit(text[digits]) || text[digits] == '.')) return 0;
  // Only the sign and the zero count as read. The caller then finds the 'x' right after them,
  // which is no end separator, and ScanNumbers drops the word.
  if (text.compare(digits, 2, "0x") == 0 || text.compare(digits, 2, "0X") == 0) {
    *used = digits + 1 - pos;
    return 0;
  }
  double v = 0;
  // from_chars ignores the locale, so a decimal comma setting cannot change the result. It takes a
  // leading '-' but no '+', which is why p has already passed the plus.
  const auto r = std::from_chars(text.data() + p, text.data() + text.size(), v, std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) return 0;
  *used = static_cast<std::size_t>(r.ptr - (text.data() + pos));
  // Overflow and underflow arrive as the same error and v keeps its initial value, so the digits
  // have to tell which of the two happened. *used is already set, because from_chars still reports
  // where the number ended.
  if (r.ec == std::errc::result_out_of_range) {
    // Too small for a double reads as zero with its sign, as the classic
    // conversion gives; too large is no usable value.
    if (BelowOne(std::string_view(text).substr(digits, static_cast<std::size_t>(r.ptr - (text.data() + digits)))))
      return digits > p ? -0.0 : 0.0;
    // *used stays above zero, so ScanNumbers keeps this NaN as an entry and the later values of a
    // list hold their places.
    return std::numeric_limits<double>::quiet_NaN();
  }
  return v;
}

std::string ReadFileHead(const std::filesystem::path& path, std::size_t limit) {
  return photoimport::ReadFileHead(path, limit);
}

// ParseRpcText relies on the order: positions 0 to 9 are the single values, 10 to 13 the
// coefficient lists, and the optional error fields come last. Aliases are compared as they stand,
// so a new one must already be in the form NormalizeRpcKey gives.
const std::vector<RpcFieldAlias>& RpcFieldAliases() {
  static const std::vector<RpcFieldAlias> table = {
      {"LINE_OFF", false, {"LINEOFF", "LINEOFFSET", "ROWOFF", "ROWOFFSET", "LINEOFFS"}},
      {"SAMP_OFF", false, {"SAMPOFF", "SAMPOFFSET", "SAMPLEOFF", "SAMPLEOFFSET", "COLOFF", "COLOFFSET", "COLUMNOFFSET"}},
      {"LAT_OFF", false, {"LATOFF", "LATOFFSET", "LATITUDEOFFSET"}},
      {"LONG_OFF", false, {"LONGOFF", "LONOFF", "LONGOFFSET", "LONOFFSET", "LONGITUDEOFFSET"}},
      {"HEIGHT_OFF", false, {"HEIGHTOFF", "HEIGHTOFFSET", "HEIOFF", "HOFF", "ALTOFF", "ALTITUDEOFFSET"}},
      {"LINE_SCALE", false, {"LINESCALE", "ROWSCALE"}},
      {"SAMP_SCALE", false, {"SAMPSCALE", "SAMPLESCALE", "COLSCALE", "COLUMNSCALE"}},
      {"LAT_SCALE", false, {"LATSCALE", "LATITUDESCALE"}},
      {"LONG_SCALE", false, {"LONGSCALE", "LONSCALE", "LONGITUDESCALE"}},
      {"HEIGHT_SCALE", false, {"HEIGHTSCALE", "HEISCALE", "HSCALE", "ALTSCALE", "ALTITUDESCALE"}},
      {"LINE_NUM_COEFF", true,
       {"LINENUMCOEFF", "LINENUMCOEF", "LINENUMERATORCOEFF", "LINENUMERATORCOEFFICIENTS", "ROWNUMCOEFF", "LNUM"}},
      {"LINE_DEN_COEFF", true,
       {"LINEDENCOEFF", "LINEDENCOEF", "LINEDENOMINATORCOEFF", "LINEDENOMINATORCOEFFICIENTS", "ROWDENCOEFF", "LDEN"}},
      {"SAMP_NUM_COEFF", true,
       {"SAMPNUMCOEFF", "SAMPNUMCOEF", "SAMPLENUMCOEFF", "SAMPLENUMERATORCOEFFICIENTS", "COLNUMCOEFF", "SNUM"}},
      {"SAMP_DEN_COEFF", true,
       {"SAMPDENCOEFF", "SAMPDENCOEF", "SAMPLEDENCOEFF", "SAMPLEDENOMINATORCOEFFICIENTS", "COLDENCOEFF", "SDEN"}},
      {"ERR_BIAS", false, {"ERRBIAS", "ERRORBIAS"}},
      {"ERR_RAND", false, {"ERRRAND", "ERRORRANDOM"}},
  };
  return table;
}

// Makes "line_num_coeff_1" and "LineNumCoeff1" the same key, LINENUMCOEFF1. Digits are kept
// because numbered coefficient keys carry their index in them.
std::string NormalizeRpcKey(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') out.push_back(static_cast<char>(c - 'a' + 'A'));
    else if ((c >= 'A' && c <= 'Z') || IsDigit(c)) out.push_back(c);
  }
  return out;
}

std::vector<double> ScanNumbers(const std::string& input) {
  std::string text = input;
  // Rewrites a Fortran exponent letter so that from_chars understands it: "1.5D+02" becomes
  // "1.5E+02". The letter must follow a digit and precede a digit or sign, which leaves the d of
  // ordinary words alone. The bounds guarantee both neighbours exist.
  for (std::size_t i = 1; i + 1 < text.size(); ++i)
    if ((text[i] == 'D' || text[i] == 'd') && IsDigit(text[i - 1]) &&
        (IsDigit(text[i + 1]) || text[i + 1] == '+' || text[i + 1] == '-'))
      text[i] = 'E';
  std::vector<double> numbers;
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto skipToStop = [&] {
    while (i < n && !SkipStop(text[i])) ++i;
  };
  while (i < n) {
    const char c = text[i];
    const bool signOrPoint = (c == '+' || c == '-' || c == '.') && i + 1 < n;
    if (!IsDigit(c) && !signOrPoint) {
      ++i;
      continue;
    }
    // A digit inside a word is no number: the 12 of "x12" follows a letter, so the rest of that
    // word is skipped.
    if (i > 0 && !StartSeparator(text[i - 1])) {
      skipToStop();
      continue;
    }
    std::size_t used = 0;
    const double v = ReadDouble(text, i, &used);
    // The number must also end cleanly. "12px" stops at 'p' and "1e" at 'e', so both are refused
    // rather than read as 12 and 1.
    if (used > 0 && (i + used == n || EndSeparator(text[i + used]))) {
      numbers.push_back(v);
      i += used;
      continue;
    }
    // The current character is a digit, sign or point and none of these is a stop, so the skip
    // moves forward by at least one. A long run such as "-----1" is crossed once instead of being
    // retried at each sign.
    skipToStop();
  }
  return numbers;
}

std::vector<RpcToken> TokenizeRpcLines(const std::string& text) {
  std::vector<std::string> lines;
  {
    std::size_t start = 0;
    // The bound includes text.size(), so a text ending in a newline gives a last empty line, which
    // the token loop below passes over.
    while (start <= text.size()) {
      const std::size_t end = text.find('\n', start);
      if (end == std::string::npos) {
        lines.push_back(text.substr(start));
        break;
      }
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  std::vector<RpcToken> tokens;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const std::string& line = lines[li];
    std::size_t p = 0;
    // Also passes an opening brace and commas, so a JSON-like line such as {, "latOffset": 1.5
    // begins at its key.
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\r' || line[p] == '{' || line[p] == ','))
      ++p;
    if (p >= line.size()) continue;
    RpcToken token;
    const std::size_t sep = line.find_first_of("=:", p);
    bool split = false;
    if (sep != std::string::npos) {
      const std::string before = line.substr(p, sep - p);
      // A separator after a parenthesis does not end the key, or "LINE_OFF (pixels) = 5" would
      // normalize to LINEOFFPIXELS and match nothing. Such a line is split at its first blank
      // instead, giving LINE_OFF.
      if (!NormalizeRpcKey(before).empty() && before.find_first_of("()") == std::string::npos) {
        token.key = before;
        token.value = line.substr(sep + 1);
        split = true;
      }
    }
    if (!split) {
      const std::size_t blank = line.find_first_of(" \t", p);
      if (blank == std::string::npos) continue;
      token.key = line.substr(p, blank - p);
      token.value = line.substr(blank + 1);
    }
    // A list opened on the key's line takes in the following lines up to the one with the closing
    // bracket, or to the end of the text if none comes. Advancing li here keeps those lines from
    // becoming tokens of their own, and the added space keeps numbers on both sides of a line
    // break apart.
    for (const auto& [open, close] : {std::pair<char, char>{'(', ')'}, std::pair<char, char>{'[', ']'}}) {
      if (token.value.find(open) != std::string::npos && token.value.find(close) == std::string::npos) {
        while (li + 1 < lines.size()) {
          ++li;
          token.value += ' ';
          token.value += lines[li];
          if (lines[li].find(close) != std::string::npos) break;
        }
      }
    }
    token.normalizedKey = NormalizeRpcKey(token.key);
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// A leaf is recognized without building a tree: the first '<' after an opening tag must start the
// end tag of the same name. A parent element fails this because its next '<' opens a child.
// Attributes are dropped from the key and the value is the text between the tags, unchanged.
std::vector<RpcToken> TokenizeXmlLeaves(const std::string& text) {
  std::vector<RpcToken> tokens;
  std::size_t i = 0;
  std::size_t gt = std::string::npos, ltAfter = std::string::npos;
  while ((i = text.find('<', i)) != std::string::npos) {
    if (i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '?' || text[i + 1] == '!')) {
      ++i;
      continue;
    }
    std::size_t nameEnd = i + 1;
    while (nameEnd < text.size() && !std::isspace(static_cast<unsigned char>(text[nameEnd])) && text[nameEnd] != '>' &&
           text[nameEnd] != '/' && text[nameEnd] != '<')
      ++nameEnd;
    const std::string name = text.substr(i + 1, nameEnd - i - 1);
    // The next '>' and the '<' after it are remembered, so that a text of many
    // '<' without a '>' nearby costs one pass and not one per '<'.
    if (gt == std::string::npos || gt < i) gt = text.find('>', i);
    const std::size_t close = gt;
    // Without a further '>' no later tag can be complete, so the scan ends.
    if (close == std::string::npos) break;
    const std::size_t next = i + 1;
    if (text[close - 1] != '/') {
      if (ltAfter == std::string::npos || ltAfter <= close) ltAfter = text.find('<', close);
      const std::size_t lt = ltAfter;
      // The order of the tests matters: compare throws when its position lies past the end of the
      // text, and the match of "</" proves that lt + 2 does not.
      if (lt != std::string::npos && text.compare(lt, 2, "</") == 0 && text.compare(lt + 2, name.size(), name) == 0 &&
          !name.empty()) {
        RpcToken token;
        token.key = name;
        token.normalizedKey = NormalizeRpcKey(name);
        token.value = text.substr(close + 1, lt - close - 1);
        tokens.push_back(std::move(token));
      }
    }
    i = next;
  }
  return tokens;
}

// Positions found in the upper-cased copy are applied to the original, so ToUpperBytes must keep
// the byte count. The result begins with the start tag, which keeps it recognizable as XML.
// Without an end tag it runs to the end of the text.
std::string ExtractRpcSection(const std::string& text, const std::string& section) {
  if (section.empty()) return text;
  const std::string upper = ToUpperBytes(text);
  const std::string name = ToUpperBytes(section);
  const std::size_t start = upper.find("<" + name);
  if (start == std::string::npos) return {};
  const std::size_t end = upper.find("</" + name, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Fields are filled in table order and the first one missing ends the parse, so after a failure
// out.model may be partly filled. The result is reset first, which lets a caller reuse the same
// object.
bool ParseRpcText(const std::string& text, const RpcFormatDescription& description, RpcParseResult& out) {
  out = RpcParseResult{};
  std::size_t first = 0;
  while (first < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[first]);
    // The three byte values are the UTF-8 byte order mark. They are passed just for the choice
    // between XML and key lines; the tokenizers still get the whole text.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xEF || c == 0xBB || c == 0xBF) ++first;
    else break;
  }
  const bool xml = first < text.size() && text[first] == '<';
  const auto tokenize = [xml](const std::string& t) { return xml ? TokenizeXmlLeaves(t) : TokenizeRpcLines(t); };
  const std::vector<RpcToken> whole = tokenize(text);
  std::string section = description.section;
  // Such a file can hold a direct and an inverse model whose coefficients have the same names.
  // Without this choice the first one in the text would be taken.
  if (section.empty() && xml && ToUpperBytes(text).find("<INVERSE_MODEL") != std::string::npos) section = "Inverse_Model";
  // Lists come from the section but single values from the whole text, because offsets and scales
  // may stand outside the section.
  const std::vector<RpcToken> sectionTokens = section.empty() ? whole : tokenize(ExtractRpcSection(text, section));

  pg::RpcModel& m = out.model;
  m = pg::RpcModel{};
  // Minus one marks an error figure the file does not give. These two fields are optional, and no
  // failure reports their absence.
  m.errBias = -1;
  m.errRand = -1;
  // An automatic order is entered as B for now; a later step may change it.
  m.orderB = description.order != RpcTermOrder::A;
  double* singles[] = {&m.lineOff,   &m.sampOff,   &m.latOff,   &m.longOff,   &m.heightOff,
                       &m.lineScale, &m.sampScale, &m.latScale, &m.longScale, &m.heightScale};
  std::array<double, 20>* lists[] = {&m.lineNum, &m.lineDen, &m.sampNum, &m.sampDen};

  const auto& table = RpcFieldAliases();
  for (std::size_t f = 0; f < table.size(); ++f) {
    const RpcFieldAlias& field = table[f];
    std::vector<std::string> names;
    // Later entries of the description are tried before earlier ones, then the canonical name,
    // then the built-in aliases. This ranking, and not the position in the text, decides when
    // several names are present.
    for (auto it = description.names.rbegin(); it != description.names.rend(); ++it) {
      if (it->first != field.canonical) continue;
      for (auto e = it->second.rbegin(); e != it->second.rend(); ++e) names.push_back(NormalizeRpcKey(*e));
    }
    names.push_back(NormalizeRpcKey(field.canonical));
    names.insert(names.end(), field.aliases.begin(), field.aliases.end());

    const std::vector<RpcToken>& tokens = field.list ? sectionTokens : whole;
    std::vector<double> values;
    bool found = false;
    for (const std::string& name : names) {
      if (name.empty()) continue;
      std::vector<double> direct;
      for (const RpcToken& t : tokens)
        if (t.normalizedKey == name) {
          direct = NumbersOf(t);
          break;
        }
      // A single value takes the first number of the first token with this key. If that token
      // holds no number, the next name is tried.
      if (!field.list) {
        if (!direct.empty()) {
          values = std::move(direct);
          found = true;
          break;
        }
        continue;
      }
      if (direct.size() >= 2) {
        values = std::move(direct);
        found = true;
        break;
      }
      // One number under the key suggests a key repeated once per coefficient, so the values are
      // gathered in file order. Two such lines give 2 values, which the count check below reports.
      if (direct.size() == 1) {
        for (const RpcToken& t : tokens) {
          if (t.normalizedKey != name) continue;
          const std::vector<double> one = NumbersOf(t);
          if (one.size() == 1) values.push_back(one[0]);
        }
        found = true;
        break;
      }
      // Last layout: one key per coefficient, as in LINENUMCOEFF7 for slot 6. Slots make the order
      // of the lines irrelevant, and the first value for an index is kept.
      std::array<std::optional<double>, 20> slots{};
      for (const RpcToken& t : tokens) {
        if (t.normalizedKey.size() <= name.size() || t.normalizedKey.compare(0, name.size(), name) != 0) continue;
        std::string digits = t.normalizedKey.substr(name.size());
        // The rest of the key must be digits, so that LINENUMCOEFF1 does not count as a numbered
        // form of the shorter alias LINENUMCOEF.
        if (!std::all_of(digits.begin(), digits.end(), IsDigit)) continue;
        // Leading zeros do not change the index ("_001" is 1); a longer number is out of range.
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        // An all-zero suffix keeps one digit, so "0000" is now "0" and fails the range test. The
        // length limit also keeps atoi within an int.
        if (digits.size() > 3) continue;
        const int index = std::atoi(digits.c_str());
        if (index < 1 || index > 20 || slots[static_cast<std::size_t>(index - 1)]) continue;
        const std::vector<double> one = NumbersOf(t);
        if (one.size() == 1) slots[static_cast<std::size_t>(index - 1)] = one[0];
      }
      // One missing index discards the slots of this name, and the next name is tried.
      if (std::all_of(slots.begin(), slots.end(), [](const auto& s) { return s.has_value(); })) {
        for (const auto& s : slots) values.push_back(*s);
        found = true;
        break;
      }
    }
    if (!found) {
      if (field.canonical == "ERR_BIAS" || field.canonical == "ERR_RAND") continue;
      out.failure = field.canonical;
      return false;
    }
    if (field.list) {
      if (values.size() != 20) {
        out.failure = field.canonical + " (" + std::to_string(values.size()) + " values instead of 20)";
        return false;
      }
      // The first list stands at table position 10, so LINE_DEN_COEFF at 11 goes to lists[1].
      std::copy(values.begin(), values.end(), lists[f - 10]->begin());
    } else if (f < 10) {
      *singles[f] = values.front();
    } else if (field.canonical == "ERR_BIAS") {
      m.errBias = values.front();
    } else {
      m.errRand = values.front();
    }
  }
  return true;
}

}  // namespace lumetra::importers
