/*
 * Turns Italian report texts into the current language and prints numbers with its decimal
 * separator. The language code and the registry of finished texts are process-wide state.
 * LocalizeReportText asks the registry first, then the table for the whole text, then the table
 * for its pieces; a fully translated result enters the registry, so passing it through again
 * leaves it alone. A change of language empties the registry, so the language is set before the
 * texts of a report are composed.
 */
#include "pg/mapupdate/report_language.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "base/text.h"
#include "pg/mapupdate/report_language_table.h"

namespace lumetra::mapupdate {

namespace {

std::string& LanguageCode() {
  static std::string code = "it";
  return code;
}

const std::map<std::string, const ReportTextRow*>& TextIndex() {
  static const std::map<std::string, const ReportTextRow*> index = [] {
    std::map<std::string, const ReportTextRow*> m;
    // emplace keeps the first row if a key is repeated. The map holds pointers into the static
    // table, so the rows themselves are not copied.
    for (size_t i = 0; i < kReportTextRowCount; ++i) m.emplace(kReportTextRows[i].italian, &kReportTextRows[i]);
    return m;
  }();
  return index;
}

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

std::set<std::string>& Registry() {
  static std::set<std::string> texts;
  return texts;
}

}  // namespace

void SetReportLanguage(const std::string& code) {
  static const char* const kCodes[] = {"en", "it", "fr", "de", "es", "pt"};
  std::string chosen = "en";
  for (const char* c : kCodes)
    if (code == c) chosen = code;
  if (chosen == LanguageCode()) return;
  LanguageCode() = chosen;
  // Texts remembered in another language would otherwise pass untranslated.
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().clear();
}

std::string ReportLanguage() { return LanguageCode(); }

char ReportDecimalSeparator() { return LanguageCode() == "en" ? '.' : ','; }

std::string FormatReportNumber(double value, int decimals) {
  std::string text = base::FormatString("%.*f", decimals, value);
  const char separator = ReportDecimalSeparator();
  for (char& c : text)
    if (c == '.') c = separator;
  // Only a zero loses its sign: "-0", "-0.00"; "-inf" stays negative.
  const bool zero = text.rfind("-0", 0) == 0 && (text.size() == 2 || text[2] == separator);
  // With two decimals -0.004 prints as "-0.00": no digit from 1 to 9, so the minus goes. "-0.5"
  // has a 5 and keeps it. The separator is already replaced here, which is why the test above
  // compares with it and not with '.'.
  if (zero && text.find_first_of("123456789") == std::string::npos) text.erase(0, 1);
  return text;
}

bool LookupReportText(const std::string& italian, std::string& out) {
  const auto& index = TextIndex();
  const auto it = index.find(italian);
  if (it == index.end()) return false;
  const ReportTextRow& r = *it->second;
  const std::string& code = LanguageCode();
  const char* text = code == "it" ? r.italian
                     : code == "fr" ? r.french
                     : code == "de" ? r.german
                     : code == "es" ? r.spanish
                     : code == "pt" ? r.portuguese
                                    : r.english;
  // A null or empty column falls back to the English text.
  out = text && *text ? text : r.english;
  return true;
}

bool LocalizePieces(const std::string& text, const std::string& separator, std::string& out) {
  // This exit leaves out untouched. Past it, out is written even when the result is false, which
  // is how the caller gets a partly translated text.
  if (separator.empty() || text.find(separator) == std::string::npos) return false;
  std::string joined;
  bool all = true;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    const std::string piece = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
    std::string local;
    if (LookupReportText(piece, local)) {
      joined += local;
    } else {
      joined += piece;
      all = false;
    }
    if (at == std::string::npos) break;
    joined += separator;
    start = at + separator.size();
  }
  out = joined;
  return all;
}

std::string MarkLocalized(const std::string& text) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().insert(text);
  return text;
}

std::string LocalizeReportText(const std::string& text) {
  {
    // The inner scope releases the lock before MarkLocalized takes the same mutex, which is not
    // recursive and would block.
    std::lock_guard<std::mutex> lock(RegistryMutex());
    if (Registry().count(text)) return text;
  }
  std::string out;
  if (LookupReportText(text, out)) return MarkLocalized(out);
  std::string partial;
  if (LocalizePieces(text, "; ", out)) return MarkLocalized(out);
  if (!out.empty()) partial = out;
  out.clear();
  if (LocalizePieces(text, " + ", out)) return MarkLocalized(out);
  if (!out.empty()) partial = out;
  return partial.empty() ? text : partial;
}

std::string LocalizeReportFormat(const char* format, ...) {
  const std::string local = LocalizeReportText(format ? format : "");
  char buffer[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, local.c_str(), args);
  va_end(args);
  // The printed arguments may contain words that are table keys; marking the result keeps a later
  // LocalizeReportText from translating them.
  return MarkLocalized(buffer);
}

}  // namespace lumetra::mapupdate
