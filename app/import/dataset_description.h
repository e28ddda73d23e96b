#pragma once
// The texts that describe a dataset summary to the operator: the headline, the
// rows of the new-project wizard's table, the project description, the display
// label of a format name and a ground sample distance. Translated into the
// interface's language at the time they are made.
#include <string>
#include <utility>
#include <vector>

#include "pg/import/dataset_summary.h"

namespace lumetra::photoimport {

using SummaryRow = std::pair<std::string, std::string>;  // translated key text, value

// "%.1f mm" below 1 cm, "%.1f cm" below 1 m, else "%.2f m".
std::string FormatGsd(double metres);
std::string DatasetSummaryHeadline(const DatasetSummary& summary, const std::string& label);
std::vector<SummaryRow> DatasetSummaryRows(const DatasetSummary& summary, const std::string& label);
// The headline and one "key: value" line per row.
std::string DatasetDescriptionText(const DatasetSummary& summary, const std::string& label);
// "Metashape", "Pix4D", "BINGO", "Oriva3d (COLMAP)", ... or the format name itself.
std::string DatasetFormatLabel(const DatasetSummary& summary);

}  // namespace lumetra::photoimport
