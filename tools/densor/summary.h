#pragma once
// The operator's account of a dense run and of an orthophoto run, printed after
// the build on standard output (Italian, as the main program shows it).
#include <cstdio>
#include <filesystem>

#include "tools/densor/dense_report.h"
#include "tools/densor/options.h"

namespace lumetra::dense {

// For aerial, 3D and satellite runs alike, whether they succeeded, failed or
// were cancelled. sgmCheck: the statistics of "--sgm-check", or null.
void PrintDenseSummary(std::FILE* out, const DenseReport& report, const DenseOptions& options,
                       const SgmCheckStats* sgmCheck);

// Only after a successful orthophoto run.
void PrintOrthoSummary(std::FILE* out, const OrthoReport& report, const std::filesystem::path& ortho);

}  // namespace lumetra::dense
