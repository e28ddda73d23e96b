#pragma once
// The process-wide GPU matching engine: the NVIDIA driver is loaded at run time
// (libcuda.so.1) on the first Init, which checks the first device, loads the
// matching kernels and keeps the device memory, the stream and the kernel
// handles for every later run. Without a driver, a usable device or the
// kernels, Init says why and the callers take the processor road.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/densor/gpu_sgm_kernels.h"
#include "tools/densor/kernel_images.h"
#include "tools/densor/matching/sgm_band.h"

namespace lumetra::dense {

// One CUDA device as the driver reports it.
struct CudaDeviceInfo {
  int ordinal = 0;
  std::string name;
  size_t bytes = 0;
  int major = 0, minor = 0;
  bool described = true;  // false when the driver could not give its name or memory
};

// The driver's devices; empty with a status key ("nodriver", "olddriver",
// "nogpu") and a reason when the driver or a device is missing.
std::vector<CudaDeviceInfo> ListCudaDevices(std::string* reason, std::string* status = nullptr);

// "<name>, <GB> GB, sm_<cc> (cubin sm_<arch>|PTX)".
std::string SgmDeviceLabel(const std::string& name, size_t bytes, int capability, int architecture);

// Device memory that only grows: a request keeps the buffer when it is large
// enough, else frees it and allocates exactly the bytes asked for.
struct DeviceBuffer {
  uint64_t pointer = 0;  // first member: kernels take its address
  size_t capacity = 0;
};

struct GpuSgmContext;

class GpuSgm {
 public:
  static GpuSgm& Instance();
  // True when the GPU can be used; else a status key ("nodriver", "olddriver",
  // "nogpu", "oldgpu", "memory", "context", "kernels") and a reason text.
  bool Init(std::string* reason = nullptr);
  std::string DeviceLabel();
  std::string StatusKey();
  // Kernel times when LUMETRA_SGM_PROFILE was set and the engine is up;
  // empty otherwise (it is not brought up for them).
  std::string ProfileText();
  // Full-range run: disparities 0 .. numDisparities-1 for every pixel; out is
  // W x H sixteenths, -16 where none. False leaves out untouched.
  bool Match(const uint8_t* left, const uint8_t* right, int W, int H, const SgmParams& params, int16_t* out,
             std::string* error, double* waitMs);
  // Band run: each matched pixel (columns c .. W-1) searches numDisparities
  // disparities from its guide value (Wd x H, row-major over matched columns).
  bool MatchBand(const uint8_t* left, const uint8_t* right, int W, int H, int c, const int16_t* guide,
                 const SgmParams& params, int16_t* out, std::string* error, double* waitMs);

  // The driver's name of a code after `context` ("<context>: CUDA error <code>" without one).
  std::string ErrorText(int code, const std::string& context);

 private:
  GpuSgm();
  ~GpuSgm();
  bool Check(int code, const char* step, std::string* error);
  bool Reserve(DeviceBuffer& buffer, size_t bytes, std::string* error);
  bool Launch(int kernel, unsigned gx, unsigned gy, unsigned gz, unsigned threads, unsigned shared, void** args,
              std::string* error);
  // A launch whose argument list has as many entries as the kernel takes.
  template <int Kernel, size_t N>
  bool Launch(unsigned gx, unsigned gy, unsigned gz, unsigned threads, unsigned shared, void* (&args)[N],
              std::string* error) {
    static_assert(N == SgmKernelArity(Kernel), "the argument list does not match the kernel");
    return Launch(Kernel, gx, gy, gz, threads, shared, args, error);
  }
  // Both images and the output buffers on the card, the prefiltered planes and their bounds.
  bool UploadAndPrefilter(const uint8_t* left, const uint8_t* right, int W, int H, int cap, std::string* error);
  bool Finish(const char* step, int16_t* out, size_t bytes, std::string* error);
  // The card for one run, after Init and in turn with the other threads (the
  // wait in waitMs); not owning the mutex when Init fails.
  std::unique_lock<std::mutex> TakeCard(std::string* error, double* waitMs);
  // The context current in the calling thread.
  bool MakeCurrent(std::string* error);
  // What the cost volumes may take: the card's free memory and the volumes it already holds.
  uint64_t VolumeBytes();

  std::mutex mutex_;
  std::mutex runMutex_;
  bool tried_ = false;
  std::string status_;
  std::string reason_;
  std::unique_ptr<GpuSgmContext> context_;
};

}  // namespace lumetra::dense
