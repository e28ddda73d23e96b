// Rewrites a customer's table of exterior orientations (any column order,
// decimal comma or point, degrees, gon or radians) into a BINGO ORIA file or a
// semicolon table with a header line, both read by ImportOrientationTable
// without further settings, with counters, value ranges and a check of the
// image names against an images folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lumetra::importers {

struct TableRewriteSettings {
  std::string firstRowStartsWith;  // when not blank: the first data row begins with it
  bool decimalComma = false;       // the comma is then no field separator
  // 1-based field numbers, each 1..200, all different.
  std::int32_t nameColumn = 1, xColumn = 2, yColumn = 3, zColumn = 4;
  std::int32_t omegaColumn = 5, phiColumn = 6, kappaColumn = 7;
  std::int32_t angleUnit = 1;      // 0 radians, 1 degrees, 2 gon
  std::int32_t rotationOrder = 0;  // 0 omega-phi-kappa (headed table), 2 BINGO
};

struct TableRewriteResult {
  bool ok = false;
  std::string error;
  std::int32_t rowsRead = 0;
  std::int32_t rowsSkipped = 0;
  std::int32_t duplicateRows = 0;
  std::vector<std::string> skippedExamples;  // at most 5
  std::string text;                          // the whole file to write
  std::vector<std::string> firstRows;        // at most 3, without line ends
  // x, y, z, omega, phi, kappa of the rows written; angles in the unit written.
  std::pair<double, double> ranges[6] = {};
  std::string anglesWrittenIn;  // "gon" or "degrees"
  bool imagesListed = false;
  std::int32_t namesFound = 0;
  std::int32_t namesMissing = 0;
  std::vector<std::string> missingExamples;  // at most 5
  std::int32_t namesOnlyAsEcw = 0;
  std::int32_t imagesNotInTable = 0;
};

// The whole table text in; the result carries the file text when ok.
TableRewriteResult& RewriteOrientationTable(TableRewriteResult& result, const std::string& table,
                                            const TableRewriteSettings& settings,
                                            const std::filesystem::path& imagesFolder);

// Lines of a text: a leading UTF-8 BOM skipped, cut at line feeds, one CR at a
// line end removed; empty lines kept (a final line feed gives a last empty one).
std::vector<std::string> SplitTextLines(const std::string& text);

// Fields separated by tabs, spaces, ';' and, without decimal comma, ','.
std::vector<std::string> TokenizeTableLine(const std::string& line, bool decimalComma);

// The field as a plain number text ('+' dropped; with decimal comma and a comma
// present, '.' removed and ',' made '.'), empty when it is no finite number.
std::string NormaliseTableNumber(const std::string& field, bool decimalComma, double& number);

std::string FormatFixed10(double value);

// ".tif", ".tiff", ".jpg", ".jpeg" (lower-case extension compared exactly).
bool IsImageExtension(const std::string& lowerExtension);

}  // namespace lumetra::importers
