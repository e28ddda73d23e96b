#pragma once
// The compiled kernels this build of densor carries for the graphics card:
// device binaries for some architectures and the portable text (PTX) that
// the driver compiles for any other. A build made without the CUDA compiler
// carries none, and the engines then say that the kernels cannot be loaded.
#include <cstddef>
#include <vector>

namespace lumetra::dense {

// One row: a device binary for an architecture (75, 80, 86, 89, 120), or the
// portable text (architecture 0, its size counting the terminating zero).
struct SgmModuleImage {
  int architecture = 0;
  const void* image = nullptr;
  size_t bytes = 0;
};

// The image for a device of capability `capability` (major x 10 + minor): the
// highest binary of the same major version not above it, else the portable
// text; null when the table has neither.
const SgmModuleImage* ChooseSgmModuleImage(int capability, const std::vector<SgmModuleImage>& table);

// The semi-global matching kernels (the sixteen of kSgmKernelNames) and the
// PatchMatch kernels (kPmKernelNames).
const std::vector<SgmModuleImage>& SgmModuleImages();
const std::vector<SgmModuleImage>& PatchMatchModuleImages();

}  // namespace lumetra::dense
