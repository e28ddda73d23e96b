#pragma once
// The built-in translation table, parsed once. Internal to the foundation and
// its tests; the rest of the program goes through translate.h.
#include <string>
#include <string_view>
#include <vector>

constexpr int kTranslationLanguages = 6;  // en, it, fr, de, es, pt
extern const char* const kTranslationLanguageCodes[kTranslationLanguages];

struct TranslationRow {
  std::string key;
  std::string text[kTranslationLanguages];
  // Bit c set: column c was written "=", the English text kept on purpose
  // (a unit, a file or product name, a word the language borrows).
  unsigned sameAsEnglish = 0;
};

// Parses tab-separated rows (key and six texts; "#" comment lines and blank
// lines skipped; "\n", "\t", "\\" unescaped). A translation cell holding only
// "=" takes the English text and sets its bit in sameAsEnglish. Malformed lines
// are reported in problems, one text per line, and skipped.
std::vector<TranslationRow> ParseTranslationTable(std::string_view text, std::vector<std::string>* problems);

// The printf conversions of a text in order ("%s", "%.2f", ...), "%%" excluded.
std::vector<std::string> PrintfConversions(std::string_view text);

// The rows of the program's own table, in table order.
const std::vector<TranslationRow>& BuiltInTranslationRows();
