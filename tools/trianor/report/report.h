// The triangulation report: report.md, report.html and their figures in
// report_files/, built from a finished run.
#pragma once

#include <filesystem>
#include <string>

#include "tools/trianor/run.h"

namespace lumetra::at {

struct ReportOptions {
  std::string title;
  std::filesystem::path imagesFolder;
  std::string language;  // "en", "fr", "de", "es", "pt"; anything else Italian
};

// Builds the report of `run` and writes it into outputFolder. False with an
// English message in *error when a file cannot be written.
bool WriteReport(const std::filesystem::path& outputFolder, const AtRun& run, const ReportOptions& options,
                 std::string* error);

// Installs WriteReport as the run's report stage.
void AddReportStage(AtStages& stages);

}  // namespace lumetra::at
