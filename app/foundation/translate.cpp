/*
 * Turns text keys into texts of the active language, by way of a table parsed once from a built-in
 * string. SetUiLanguage stores the preference, resolves it to a language and ends in
 * LoadTranslationTables, which moves the column that Translate reads. The formatting functions and
 * TranslateChildText go through Translate, so one switch reaches them too. TranslateChildText
 * first works backwards: it finds the row whose Italian or English text fits a finished line, then
 * fills that row's translation. Languages are handled as indices into one code list, and three
 * atomics hold the current choice for all threads.
 */
#include "app/foundation/translate.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "app/foundation/log.h"
#include "app/foundation/translation_table.h"
#include "base/text.h"

extern const char kTranslationTableText[];

// A code's position here is its text column. kLanguageCodes lists the same codes one place later,
// so both lists must keep the same order.
const char* const kTranslationLanguageCodes[kTranslationLanguages] = {"en", "it", "fr", "de", "es", "pt"};

namespace {

// Index 0 is the preference "auto", 1..6 the table's columns 0..5.
const std::string kLanguageCodes[] = {"auto", "en", "it", "fr", "de", "es", "pt"};
constexpr int kAutoIndex = 0;
constexpr int kEnglishIndex = 1;

// Language switches only move these indices; the table itself is built once and
// never changes, so a lookup racing with a switch sees the old or the new
// language, and every text it returned stays valid.
std::atomic<int> g_preferenceIndex{kAutoIndex};
std::atomic<int> g_activeIndex{kEnglishIndex};
std::atomic<int> g_lookupColumn{0};

// byKey holds views of the keys and pointers into rows, so rows must not grow or shrink once the
// map is filled. Moving the whole struct leaves the elements where they are.
struct Tables {
  std::vector<TranslationRow> rows;
  std::unordered_map<std::string_view, const TranslationRow*> byKey;  // the first row of a key
};

Tables BuildTables() {
  Tables t;
  std::vector<std::string> problems;
  t.rows = ParseTranslationTable(kTranslationTableText, &problems);
  for (const std::string& p : problems) LogError("ui", "translation table: %s", p.c_str());
  for (TranslationRow& row : t.rows) {
    // A translation whose placeholders differ from the English text would
    // make the formatted call read the wrong arguments: show English instead.
    const std::vector<std::string> english = PrintfConversions(row.text[0]);
    for (int c = 1; c < kTranslationLanguages; ++c) {
      if (row.text[c].empty() || PrintfConversions(row.text[c]) != english) {
        if (!row.text[c].empty())
          LogError("ui", "translation table: %s (%s) placeholders differ from English; English shown",
                   row.key.c_str(), kTranslationLanguageCodes[c]);
        // Empty cells get the English text as well, without a log line, so Translate needs no
        // fallback of its own.
        row.text[c] = row.text[0];
      }
    }
  }
  t.byKey.reserve(t.rows.size());
  for (const TranslationRow& row : t.rows) t.byKey.emplace(row.key, &row);
  return t;
}

// The static is built by the first caller, and threads arriving meanwhile wait for it.
const Tables& GetTables() {
  static const Tables tables = BuildTables();
  return tables;
}

int IndexOfCode(const std::string& code) {
  const auto* end = std::end(kLanguageCodes);
  const auto* it = std::find(std::begin(kLanguageCodes), end, code);
  return it == end ? kAutoIndex : static_cast<int>(it - std::begin(kLanguageCodes));
}

bool IsConversionChar(char c) { return std::strchr("diouxXeEfFgGaAcspn", c) != nullptr; }

std::string Unescape(std::string_view cell) {
  std::string out;
  out.reserve(cell.size());
  for (size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] == '\\' && i + 1 < cell.size()) {
      const char n = cell[i + 1];
      // Other pairs stay as written, backslash included. Two backslashes followed by n give one
      // backslash and an n, because the pair is consumed together.
      if (n == 'n' || n == 't' || n == '\\') {
        out.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : '\\');
        ++i;
        continue;
      }
    }
    out.push_back(cell[i]);
  }
  return out;
}

}  // namespace

std::vector<TranslationRow> ParseTranslationTable(std::string_view text, std::vector<std::string>* problems) {
  std::vector<TranslationRow> rows;
  lumetra::base::ForEachTableLine(text, [&](size_t lineNo, std::string_view line) {
    const std::vector<std::string_view> cells = lumetra::base::SplitFields(line, '\t');
    // Only the key and the English text must be filled; other empty cells pass here and are
    // replaced in BuildTables.
    if (cells.size() != 1 + kTranslationLanguages || cells[0].empty() || cells[1].empty()) {
      if (problems)
        problems->push_back("line " + std::to_string(lineNo) + ": expected a key and six texts, found " +
                            std::to_string(cells.size()) + " cells");
      return;
    }
    TranslationRow row;
    row.key = std::string(cells[0]);
    row.text[0] = Unescape(cells[1]);
    for (int c = 1; c < kTranslationLanguages; ++c) {
      if (cells[1 + c] == "=") {
        row.text[c] = row.text[0];
        // Bit c stands for text column c, so "=" for German (column 3) sets 8. Only a cell of
        // exactly "=" counts.
        row.sameAsEnglish |= 1u << c;
      } else {
        row.text[c] = Unescape(cells[1 + c]);
      }
    }
    rows.push_back(std::move(row));
  });
  return rows;
}

std::vector<std::string> PrintfConversions(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    // Flags, width, precision and length letters are skipped until a conversion letter comes, so
    // "%.2f" is returned whole. Without such a letter the rest of the text becomes one entry.
    size_t j = i + 1;
    while (j < text.size() && !IsConversionChar(text[j])) ++j;
    out.emplace_back(text.substr(i, j < text.size() ? j - i + 1 : std::string_view::npos));
    i = j;
  }
  return out;
}

const std::vector<TranslationRow>& BuiltInTranslationRows() { return GetTables().rows; }

namespace {

// A pattern of a child text: its literal pieces between the placeholders
// ("%s" any part, "%d" a part of decimal digits; "%%" stands for "%").
struct ChildPattern {
  // One more than the placeholders, with empty strings where two of them meet or one stands at an
  // end: "%d images" gives "" and " images".
  std::vector<std::string> pieces;
  std::vector<bool> digits;  // per placeholder: a "%d"
};

ChildPattern PatternPieces(const std::string& pattern) {
  ChildPattern p;
  p.pieces.emplace_back();
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (pattern[i] == '%' && (next == 's' || next == 'd' || next == '%')) {
      if (next == '%') {
        p.pieces.back().push_back('%');
      } else {
        p.pieces.emplace_back();
        p.digits.push_back(next == 'd');
      }
      ++i;
    } else {
      p.pieces.back().push_back(pattern[i]);
    }
  }
  return p;
}

bool AllDigits(const std::string& part) {
  return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The parts of the text that the placeholders of the pattern stand for, or
// nothing when the text does not follow the pattern. Each part is the
// shortest that lets the next literal piece follow; the last part runs to the
// end; a "%d" part holds digits only.
std::optional<std::vector<std::string>> MatchPattern(const ChildPattern& pattern, const std::string& text) {
  // For "%s: %d of %d" the pieces are "", ": ", " of " and "". The text "A: 3 of 9" then gives
  // "A", found before position 1, "3" at position 3, and "9" from position 8 to the end.
  const std::vector<std::string>& pieces = pattern.pieces;
  if (text.compare(0, pieces[0].size(), pieces[0]) != 0) return std::nullopt;
  if (pieces.size() == 1) {
    if (text.size() != pieces[0].size()) return std::nullopt;
    return std::vector<std::string>{};
  }
  std::vector<std::string> parts;
  size_t at = pieces[0].size();
  for (size_t k = 1; k < pieces.size(); ++k) {
    const std::string& next = pieces[k];
    const bool last = k + 1 == pieces.size();
    size_t found;
    if (last) {
      // The last piece must sit at the very end. The size test comes first so that it cannot
      // overlap what is already matched: "a%sa" against "a" has at = 1 and nothing left for the
      // second "a".
      if (next.size() > text.size() - at || text.compare(text.size() - next.size(), next.size(), next) != 0)
        return std::nullopt;
      found = text.size() - next.size();
    } else {
      found = next.empty() ? at : text.find(next, at);
      if (found == std::string::npos) return std::nullopt;
    }
    parts.push_back(text.substr(at, found - at));
    // A part that is not all digits rejects the whole text; no longer split is tried.
    if (pattern.digits[k - 1] && !AllDigits(parts.back())) return std::nullopt;
    at = found + next.size();
  }
  return parts;
}

// The translated pattern with its placeholders replaced by the parts, in order.
std::string FillPattern(const std::string& pattern, const std::vector<std::string>& parts) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (pattern[i] == '%' && (c == 's' || c == 'd' || c == '%')) {
      // Parts are copied, not formatted, so a percent sign inside one stays. A placeholder beyond
      // the last part adds nothing.
      if (c == '%') out.push_back('%');
      else if (next < parts.size()) out += parts[next++];
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

}  // namespace

std::string TranslateChildText(const std::string& text) {
  if (text.empty()) return text;
  struct ChildRow {
    std::string key;
    ChildPattern italian, english;
  };
  // The patterns are cut once and do not depend on the active language; only the final Translate
  // does.
  static const std::vector<ChildRow> rows = [] {
    std::vector<ChildRow> r;
    for (const TranslationRow& row : BuiltInTranslationRows())
      if (row.key.rfind("child.", 0) == 0)
        r.push_back({row.key, PatternPieces(row.text[1]), PatternPieces(row.text[0])});
    return r;
  }();
  for (const ChildRow& row : rows) {
    // Both columns of a row are tried before the next row, so table order outranks the language of
    // the text.
    auto parts = MatchPattern(row.italian, text);
    if (!parts) parts = MatchPattern(row.english, text);
    if (parts) {
      // A part may be a progress text itself ("ortofoto: piramide 40%"); only
      // parts shorter than the text are looked up, so this ends.
      for (std::string& part : *parts)
        if (part.size() < text.size()) part = TranslateChildText(part);
      return FillPattern(Translate(row.key.c_str()), *parts);
    }
  }
  return text;
}

std::string CountKey(const char* key, long long count) {
  if (!key) return {};
  const std::string& language = ActiveLanguage();
  const bool singular = count == 1 || (count == 0 && (language == "fr" || language == "pt"));
  if (!singular) return key;
  const std::string one = std::string(key) + ".one";
  return GetTables().byKey.count(one) ? one : std::string(key);
}

const char* Translate(const char* key) {
  if (!key) return "";
  const Tables& t = GetTables();
  const auto it = t.byKey.find(std::string_view(key));
  if (it == t.byKey.end()) return key;
  // Relaxed order is enough: the column is a lone number, and the table it indexes was completed
  // before GetTables returned.
  return it->second->text[g_lookupColumn.load(std::memory_order_relaxed)].c_str();
}

namespace {

// Translate(key) as a printf format, into `size` bytes (cut at size - 1).
void FormatKeyInto(char* out, size_t size, const char* key, va_list args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The arguments must fit the conversions of the English text, to which BuildTables holds the
  // other columns. An unknown key is its own format, since Translate returns it.
  if (std::vsnprintf(out, size, Translate(key), args) < 0) out[0] = '\0';
#pragma GCC diagnostic pop
}

}  // namespace

const char* TranslateFormat(const char* key, ...) {
  constexpr int kBuffers = 8;
  constexpr size_t kBufferBytes = 512;
  thread_local char buffers[kBuffers][kBufferBytes];
  thread_local int next = 0;
  char* out = buffers[next];
  // Buffer 7 is followed by 0. A result may serve as an argument of a further call, which writes
  // to the next buffer.
  next = (next + 1) % kBuffers;
  va_list args;
  va_start(args, key);
  FormatKeyInto(out, kBufferBytes, key, args);
  va_end(args);
  return out;
}

std::string FormatTranslated(const char* key, ...) {
  char out[2048];
  va_list args;
  va_start(args, key);
  FormatKeyInto(out, sizeof out, key, args);
  va_end(args);
  return out;
}

std::string TranslateToString(const char* key) { return Translate(key); }

std::string TranslatePlain(const char* key) {
  const std::string_view text = Translate(key);
  std::string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    plain.push_back(text[i]);
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return plain;
}

void LoadTranslationTables() {
  GetTables();
  const int active = g_activeIndex.load();
  // English, index 1, reads column 0; German, index 4, reads column 3.
  g_lookupColumn.store(active >= kEnglishIndex ? active - kEnglishIndex : 0);
}

void SetUiLanguage(const std::string& preference) {
  const std::string normalized = NormalizeLanguageCode(preference);
  // The preference keeps "auto" as such, while the active index gets a real language: "auto" in an
  // Italian session stores 0 here and 2 below.
  g_preferenceIndex.store(IndexOfCode(normalized));
  const int active = IndexOfCode(ResolveLanguage(normalized));
  g_activeIndex.store(active == kAutoIndex ? kEnglishIndex : active);
  // Has to follow the store above, because it derives the column from g_activeIndex. Until then a
  // thread can see the new ActiveLanguage with the old texts.
  LoadTranslationTables();
}

const std::string& ActiveLanguage() { return kLanguageCodes[g_activeIndex.load()]; }

const std::string& UiLanguagePreference() { return kLanguageCodes[g_preferenceIndex.load()]; }

std::string NormalizeLanguageCode(const std::string& preference) {
  std::string lower = preference;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return kLanguageCodes[IndexOfCode(lower)];
}

std::string LanguageOfLocaleName(const std::string& locale) {
  std::string primary;
  for (const char c : locale) {
    if (c == ':' || c == '_' || c == '.' || c == '@' || c == '-') break;
    primary.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  const int index = IndexOfCode(primary);
  return index == kAutoIndex ? "en" : kLanguageCodes[index];
}

std::string ResolveLanguage(const std::string& preference) {
  const std::string normalized = NormalizeLanguageCode(preference);
  if (normalized != "auto") return normalized;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first variable that is not empty decides alone: when LC_ALL names Japanese the result is
    // English, even if LANG names Italian.
    if (value && *value) return LanguageOfLocaleName(value);
  }
  return "en";
}

const char* LanguageDisplayName(const char* codeOrPreference) {
  // Tested first, because normalising "" would give the name of "auto".
  if (!codeOrPreference || !*codeOrPreference) return Translate("lang.en");
  static const char* const kNameKeys[] = {"lang.auto", "lang.en", "lang.it", "lang.fr",
                                          "lang.de",   "lang.es", "lang.pt"};
  return Translate(kNameKeys[IndexOfCode(NormalizeLanguageCode(codeOrPreference))]);
}
