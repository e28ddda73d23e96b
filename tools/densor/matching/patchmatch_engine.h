#pragma once
// The process-wide graphics-card engine of the multi-view PatchMatch. The
// NVIDIA driver is loaded by name at run time (libcuda.so.1), so densor starts
// on machines without it; Init says why the card cannot be used, and the dense
// build then matches the images pair by pair instead. The same per-pixel work
// (patchmatch_pixel.h) also runs on the processor in RunPmKernelsOnCpu, for
// the tests and benchmarks. The engine shares nothing with the semi-global
// matching engine but the kernel image choice.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/densor/matching/patchmatch_kernels.h"

namespace lumetra::dense {

class PatchMatchGpu {
 public:
  static PatchMatchGpu& Instance();
  // True when the card can run the kernels; the engine's message (empty after
  // a success) goes to *message. The steps run once per process.
  bool Init(std::string* message = nullptr);
  // One reference image, one pass, on the card; false with the reason. A
  // failed run leaves the engine usable.
  bool Run(const std::vector<PmCamera>& views, const std::vector<PmImage>& images, float depthMin, float depthMax,
           const PmPassOptions& pass, bool geometric, const std::vector<float>* initial, PmResult& result,
           std::string* message);

  // The driver's entry points, the context, module, kernels and device buffers.
  struct Binding;

 private:
  PatchMatchGpu();
  ~PatchMatchGpu();
  std::mutex initMutex_;
  std::mutex runMutex_;
  bool tried_ = false;
  std::unique_ptr<Binding> binding_;
  std::string message_;
};

// what + ": " + the driver's name of the code, or "CUDA error <code>".
std::string CudaErrorText(const std::string& what, int code, const char* name = nullptr);

}  // namespace lumetra::dense
