#pragma once
// The process-wide GPU matching engine: the NVIDIA driver is loaded at run time
// (libcuda.so.1) on the first Init. Without a driver, a GPU or the engine's
// kernels, Init says why and the build takes the processor road.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace lumetra::dense {

// One CUDA device as the driver reports it.
struct CudaDeviceInfo {
  int ordinal = 0;
  std::string name;
  size_t bytes = 0;
  int major = 0, minor = 0;
};

// The driver's devices; empty with a status key ("nodriver", "olddriver",
// "nogpu") and a reason when the driver or a device is missing.
std::vector<CudaDeviceInfo> ListCudaDevices(std::string* reason, std::string* status = nullptr);

class GpuSgm {
 public:
  static GpuSgm& Instance();
  // True when the GPU can be used; else a status key ("nodriver", "nogpu",
  // "olddriver", "oldgpu", "memory", "kernels", "context") and a reason text.
  bool Init(std::string* reason = nullptr);
  // "<name>, <GB> GB, sm_<cc> (<kernel source>)"; empty when Init failed.
  std::string DeviceLabel();
  std::string StatusKey();

 private:
  GpuSgm() = default;
  std::mutex mutex_;
  bool tried_ = false;
  bool ok_ = false;
  std::string status_;
  std::string reason_;
  std::string label_;
};

}  // namespace lumetra::dense
