// Texts and numbers of the triangulation report: the report language, the
// translation of the Italian texts, the number formats that follow the
// language, XML escaping and the colour ramp of the figures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumetra::at {

// 0 Italian, 1 English, 2 French, 3 German, 4 Spanish, 5 Portuguese.
int ReportLanguage();
void SetReportLanguage(int language);
// "en" 1, "fr" 2, "de" 3, "es" 4, "pt" 5, anything else 0.
int ReportLanguageFromCode(const std::string& code);
// The page's lang attribute of the current language ("it", "en", ..., "pt-BR").
const char* ReportHtmlLanguage();

// The text of the row keyed by the Italian text (compared byte for byte) in
// `language`: a pointer to the table's static text, or `italian` itself for
// Italian, a language out of 1..5 and a text without a row.
const char* ReportTranslate(const char* italian, int language = ReportLanguage());
// The Italian texts that have a row, in table order.
std::vector<std::string> ReportTranslationKeys();

// printf-style formatting through a 2048-byte buffer (always "." decimals).
std::string ReportFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "%.*f", with "," for "." outside English.
std::string FormatDecimal(double value, int decimals);
// Digits grouped by three with the separator of the language.
std::string FormatCount(std::int64_t n);
// A length in metres shown in centimetres, with " ± sigma" when sigma > 0.
std::string FormatValueSigma(double value, double sigma);
std::string EscapeXml(const std::string& text);
// "#rrggbb" of the viridis ramp at t in [0, 1].
std::string RampColour(double t);

}  // namespace lumetra::at
