// densor: the dense products of a photogrammetric block, as a console program.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/console.h"
#include "tools/densor/densor_run.h"

int main(int argc, char** argv) {
  // The workers of the depth and fusion stages each make and drop rasters of
  // tens of megabytes. With the allocator's moving limit a freed raster raises
  // it, the next ones come from the worker's own heap, and what each heap once
  // held stays with the process: the peak grew with every thread. Rasters of
  // 4 MB or more are mapped on their own and go back to the system when
  // freed; the smaller blocks stay in the heaps for reuse.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  // Every line must reach the reading process at once.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const std::vector<std::string> args(argv + 1, argv + argc);
  // --help and --version answer from the program's own text; GDAL is opened on
  // its first call, so a script that asks them does not pay for loading it.
  if (lumetra::base::FindStandardOption(args) == lumetra::base::StandardOption::kNone) lumetra::dense::SetUpProcess();
  return lumetra::dense::RunDensor(args, stdout, stderr);
}
