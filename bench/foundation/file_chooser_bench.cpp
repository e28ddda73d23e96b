// Filter texts are turned into chooser arguments on every dialog; a photo
// import offers a few dozen raster patterns.
#include <benchmark/benchmark.h>

#include <string>

#include "app/platform/file_chooser.h"

static void BM_ChooserPatterns(benchmark::State& state) {
  const std::string patterns = "*.tif;*.tiff;*.jpg;*.jpeg;*.png;*.jp2;*.ecw;*.img;*.vrt;*.ntf;*.nitf;*.dng";
  for (auto _ : state) benchmark::DoNotOptimize(ChooserPatterns(patterns));
}
BENCHMARK(BM_ChooserPatterns);
