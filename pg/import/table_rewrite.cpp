/*
 * Rewrites a text table of exterior orientations into one of two fixed layouts:
 * semicolon-separated rows, or ORIA rows for the BINGO rotation order. The settings are checked
 * first, then the images folder is listed, the first data row is found, and each later line is
 * split, checked, matched to an image file and converted. Bad rows and repeated names are counted
 * and passed over instead of ending the run. The heading is put in front last, because it states
 * the number of rows, and ok is set only when at least one row was written.
 */
#include "pg/import/table_rewrite.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <system_error>

#include "pg/import/reader_common.h"
#include "pg/import/table_fields.h"
#include "pg/orientation_table_spec.h"

namespace lumetra::importers {

namespace fs = std::filesystem;

std::vector<std::string> SplitTextLines(const std::string& text) {
  std::vector<std::string> lines;
  // A UTF-8 byte order mark is skipped, or it would stick to the first field. Empty lines are kept
  // so that index + 1 is the line number in the table; "a\r\nb\n" gives "a", "b" and "".
  std::size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> TokenizeTableLine(const std::string& line, bool decimalComma) {
  std::vector<std::string> fields;
  std::string field;
  for (const char c : line) {
    // Runs of separators count as one, so an empty column shifts the later ones to the left. With
    // decimalComma the comma belongs to the number: "1,5;2" gives "1,5" and "2".
    if (c == '\t' || c == ' ' || c == ';' || (c == ',' && !decimalComma)) {
      if (!field.empty()) fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty()) fields.push_back(field);
  return fields;
}

// Returns the cleaned text with the digits as written, or an empty string when the field is no
// number; number is set only on success.
std::string NormaliseTableNumber(const std::string& field, bool decimalComma, double& number) {
  std::string text = field;
  // Points are thousands separators only when a comma is present: "1.234,5" becomes "1234.5",
  // while "1.234" stays as it is. Two commas become two points and fail the strtod check below.
  if (decimalComma && text.find(',') != std::string::npos) {
    text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
    std::replace(text.begin(), text.end(), ',', '.');
  }
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  if (text.empty()) return {};
  // Plain or exponent notation only: digits, one sign, point and exponent.
  for (const char c : text) {
    // strtod alone would also accept "nan", "inf" and hexadecimal numbers.
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+' &&
        c != 'e' && c != 'E') {
      return {};
    }
  }
  if (text[0] != '-' && !std::isdigit(static_cast<unsigned char>(text[0])) && text[0] != '.') {
    return {};
  }
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Text left over, as in "1-2", or an overflow such as "1e999" makes the field invalid.
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return {};
  number = v;
  return text;
}

std::string FormatFixed10(double value) {
  // The largest double has 309 digits before the point; with sign, point and ten decimals it still
  // fits.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.10f", value);
  return buffer;
}

bool IsImageExtension(const std::string& lowerExtension) {
  return lowerExtension == ".tif" || lowerExtension == ".tiff" || lowerExtension == ".jpg" ||
         lowerExtension == ".jpeg";
}

namespace {

std::string LowerExtensionOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.find_last_of("\\/");
  // A dot before the last slash belongs to a folder name: "a.b/c" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return LowerCopy(name.substr(dot));
}

}  // namespace

TableRewriteResult& RewriteOrientationTable(TableRewriteResult& result, const std::string& table,
                                            const TableRewriteSettings& settings,
                                            const fs::path& imagesFolder) {
  // Clears counts and messages of an earlier run. table must therefore not refer to result.text,
  // which is emptied before it is read.
  result = TableRewriteResult{};
  if (settings.rotationOrder != 0 && settings.rotationOrder != 2) {
    result.error = "rotation order not read by the import: only omega-phi-kappa and phi-omega-kappa (BINGO)";
    return result;
  }
  // Index 0 is the name, 1 to 3 are X, Y, Z and 4 to 6 omega, phi, kappa. The lambda numbers and
  // the output below rely on this order.
  const std::int32_t columns[7] = {settings.nameColumn,  settings.xColumn,   settings.yColumn,
                                   settings.zColumn,     settings.omegaColumn, settings.phiColumn,
                                   settings.kappaColumn};
  for (const std::int32_t c : columns) {
    if (c < 1 || c > 200) {
      result.error = "column numbers start at 1";
      return result;
    }
  }
  if (std::set<std::int32_t>(std::begin(columns), std::end(columns)).size() != 7) {
    result.error = "two quantities in the same column";
    return result;
  }
  // The highest column asked for. A row needs at least this many fields before any is indexed.
  const std::size_t needed = static_cast<std::size_t>(*std::max_element(columns, columns + 7));

  std::map<std::string, std::string> folderFiles;              // lower name -> name
  std::map<std::string, std::vector<std::string>> stemFiles;   // lower stem -> names
  std::set<std::string> ecwStems, used;
  if (!imagesFolder.empty()) {
    std::error_code ec;
    if (!fs::is_directory(imagesFolder, ec)) {
      result.error = "images folder not found";
      return result;
    }
    result.imagesListed = true;
    for (fs::directory_iterator it(imagesFolder, ec), end; !ec && it != end; it.increment(ec)) {
      // A separate error code, so that one unreadable entry is skipped without ending the loop,
      // which stops on ec.
      std::error_code typeError;
      if (!it->is_regular_file(typeError)) continue;
      const std::string name = Utf8OfPath(it->path().filename());
      const std::string extension = LowerCopy(Utf8OfPath(it->path().extension()));
      const std::string stem = LowerCopy(Utf8OfPath(it->path().stem()));
      if (IsImageExtension(extension)) {
        folderFiles[LowerCopy(name)] = name;
        stemFiles[stem].push_back(name);
      } else if (extension == ".ecw") {
        // ECW files are only remembered by stem, so a row can be reported as present in that form
        // alone.
        ecwStems.insert(stem);
      }
    }
  }

  const std::vector<std::string> lines = SplitTextLines(table);
  const std::string prefix = TrimBlanks(settings.firstRowStartsWith);
  // Fills six values and their texts, and stops at the first bad field. The caller must have
  // checked the field count against needed.
  auto numbers = [&](const std::vector<std::string>& fields, double* values, std::string* texts) {
    for (int q = 0; q < 6; ++q) {
      texts[q] = NormaliseTableNumber(fields[columns[q + 1] - 1], settings.decimalComma, values[q]);
      if (texts[q].empty()) return false;
    }
    return true;
  };
  std::size_t first = lines.size();
  for (std::size_t i = 0; i < lines.size() && first == lines.size(); ++i) {
    const std::string line = TrimBlanks(lines[i]);
    if (!prefix.empty()) {
      // The matching line is itself the first one read as data. Without a prefix, the first line
      // with numbers in all six columns is taken, so headings above it are not counted as skipped.
      if (line.rfind(prefix, 0) == 0) first = i;
      continue;
    }
    const std::vector<std::string> fields = TokenizeTableLine(line, settings.decimalComma);
    double values[6];
    std::string texts[6];
    if (fields.size() >= needed && numbers(fields, values, texts)) first = i;
  }
  if (first == lines.size()) {
    result.error = prefix.empty() ? "no row with numbers in the given columns"
                                  : "no line starts with \"" + prefix + "\"";
    return result;
  }

  const bool bingo = settings.rotationOrder == 2;
  // Radians to degrees; degrees and gon pass with factor 1.
  const double factor = settings.angleUnit == 0 ? 57.29577951308232 : 1.0;
  std::set<std::string> keys;
  std::string body;
  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::string line = TrimBlanks(lines[i]);
    if (line.empty()) continue;
    const std::vector<std::string> fields = TokenizeTableLine(line, settings.decimalComma);
    std::string reason;
    double values[6];
    std::string texts[6];
    if (fields.size() < needed) {
      reason = "fewer than " + std::to_string(needed) + " columns";
    } else if (!numbers(fields, values, texts)) {
      reason = "not a number in the columns of the coordinates or angles";
    }
    if (!reason.empty()) {
      ++result.rowsSkipped;
      if (result.skippedExamples.size() < 5) {
        result.skippedExamples.push_back("line " + std::to_string(i + 1) + ": " + reason + " (" +
                                         line.substr(0, 80) + ")");
      }
      continue;
    }
    std::string name = fields[settings.nameColumn - 1];
    const std::string extension = LowerExtensionOf(name);
    // Only known image extensions are cut off, so "strip.01" keeps its ending while "IMG_1.TIF"
    // and "img_1" share the key "img_1".
    const std::string key = LowerCopy(IsImageExtension(extension) || extension == ".ecw"
                                          ? name.substr(0, name.size() - extension.size())
                                          : name);
    // The first readable row of a name wins. Rows with errors were dropped before this point, so
    // they do not block a later good row of the same name.
    if (!keys.insert(key).second) {
      ++result.duplicateRows;
      continue;
    }
    if (result.imagesListed) {
      std::string file;
      // The full name is tried before the stem: "a.tif" in the table still finds "a.jpg" when the
      // folder has no "a.tif". The row then carries the file's own spelling; a row without a file
      // is written all the same, under its table name.
      if (const auto it = folderFiles.find(LowerCopy(name)); it != folderFiles.end()) {
        file = it->second;
      } else if (const auto stem = stemFiles.find(key); stem != stemFiles.end()) {
        file = stem->second.front();
      }
      if (!file.empty()) {
        name = file;
        ++result.namesFound;
        used.insert(LowerCopy(file));
      } else if (ecwStems.count(key)) {
        ++result.namesOnlyAsEcw;
      } else {
        ++result.namesMissing;
        if (result.missingExamples.size() < 5) result.missingExamples.push_back(name);
      }
    }
    for (int a = 3; a < 6; ++a) {
      if (bingo) {
        if (settings.angleUnit != 2) {
          // 400 gon equal 360 degrees, hence the factor 10/9: 90 degrees become 100 gon, and
          // radians pass through degrees on the way. Angles already in gon keep their original
          // text.
          values[a] = values[a] * factor * 1.1111111111111112;
          texts[a] = FormatFixed10(values[a]);
        }
      } else if (settings.angleUnit == 0) {
        values[a] *= factor;
        texts[a] = FormatFixed10(values[a]);
      }
    }
    // The ORIA row puts phi (index 4) before omega (index 3), as its rotation order wants; the
    // other layout keeps omega first.
    const std::string row =
        bingo ? "ORIA  " + name + "  " + texts[0] + "  " + texts[1] + "  " + texts[2] + "  " +
                    texts[4] + "  " + texts[3] + "  " + texts[5] + "  CAM"
              : name + ";" + texts[0] + ";" + texts[1] + ";" + texts[2] + ";" + texts[3] + ";" +
                    texts[4] + ";" + texts[5];
    body += row + "\n";
    if (result.firstRows.size() < 3) result.firstRows.push_back(row);
    // Taken after the conversion, so the angle ranges are in the unit written. Index 3 is omega
    // and 4 is phi in both layouts. The first row sets both bounds, which is why rowsRead goes up
    // only afterwards.
    for (int q = 0; q < 6; ++q) {
      auto& range = result.ranges[q];
      if (result.rowsRead == 0) {
        range = {values[q], values[q]};
      } else {
        range.first = std::min(range.first, values[q]);
        range.second = std::max(range.second, values[q]);
      }
    }
    ++result.rowsRead;
  }
  // Reached, for example, when the prefix matches a line but no row from there on is readable; the
  // skip counts and examples stay in the result.
  if (result.rowsRead == 0) {
    result.error = "no row read from the first one on";
    return result;
  }
  if (result.imagesListed) {
    // used holds lower-cased file names, the same form as the keys of folderFiles. ECW files are
    // not in that map and so never count here.
    for (const auto& [lower, name] : folderFiles)
      if (!used.count(lower)) ++result.imagesNotInTable;
  }
  const bool gon = bingo || settings.angleUnit == 2;
  result.anglesWrittenIn = gon ? "gon" : "degrees";
  result.text = "# Lumetra: exterior orientations rewritten from the customer's table (Velmo), " +
                std::to_string(result.rowsRead) + " images\n";
  // ORIA rows get no line of column names, only the comment line above.
  if (!bingo) {
    result.text += settings.angleUnit == 2 ? "id;X;Y;Z;Omega[gon];Phi[gon];Kappa[gon]\n"
                                           : "id;X;Y;Z;Omega;Phi;Kappa\n";
  }
  result.text += body;
  result.ok = true;
  return result;
}

}  // namespace lumetra::importers
