#pragma once
// The regularisation figures of a dense run: taken from the regularised
// surface and the cloud snap into the report, and written as the "regularize"
// object of report.json, and the text of report.json. One form for the
// aerial and the satellite build.
#include "base/json.h"

#include "tools/densor/dense_report.h"
#include "tools/densor/surface/cloud_snap.h"
#include "tools/densor/surface/regularize.h"

namespace lumetra::dense {

// Sets regularizeRan and the surface figures.
void KeepRegularisation(DenseReport& report, const RegularizedSurface& surface);
// The cloud figures of the snap; points grow by the synthetic and shrink by the removed points.
void KeepCloudSnap(DenseReport& report, const CloudSnapStats& snap);
nlohmann::json RegularizeReportJson(const DenseReport& report);
// The text of a report.json: two spaces a level, texts as UTF-8 (not
// escaped), a system text that is not UTF-8 written with replacement
// characters rather than failing the report.
std::string ReportJsonText(const nlohmann::json& report);

}  // namespace lumetra::dense
