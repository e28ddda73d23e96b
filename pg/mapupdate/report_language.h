#pragma once
// The language of the map-update report and of the texts of a diagnosis or
// correction run: the texts are composed in Italian and come out in the
// report language through a table keyed by the Italian text (whole texts, or
// texts made of known pieces joined by "; " or " + "); numbers take the
// decimal separator of the language. Separate from the interface's own
// translations.
#include <string>

namespace lumetra::mapupdate {

// One of "en", "it", "fr", "de", "es", "pt"; any other code becomes "en".
void SetReportLanguage(const std::string& code);
std::string ReportLanguage();
char ReportDecimalSeparator();
// The value with the given decimals and the language's separator; never "-0.00".
std::string FormatReportNumber(double value, int decimals);

bool LookupReportText(const std::string& italian, std::string& out);
bool LocalizePieces(const std::string& text, const std::string& separator, std::string& out);
std::string LocalizeReportText(const std::string& text);
// Localizes the format, prints it (at most 4095 characters) and marks the result.
std::string LocalizeReportFormat(const char* format, ...);
// Remembers a text as already in the report language and returns it.
std::string MarkLocalized(const std::string& text);

}  // namespace lumetra::mapupdate
