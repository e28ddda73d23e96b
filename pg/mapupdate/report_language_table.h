#pragma once
// The table of report texts behind the report language.
#include <cstddef>

namespace lumetra::mapupdate {

struct ReportTextRow {
  const char* italian;
  const char* english;
  const char* french;
  const char* german;
  const char* spanish;
  const char* portuguese;
};

extern const ReportTextRow kReportTextRows[];
extern const size_t kReportTextRowCount;

}  // namespace lumetra::mapupdate
