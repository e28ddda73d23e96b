#pragma once
// The process-wide GPU matching engine: the NVIDIA driver is loaded at run time
// (libcuda.so.1) on the first Init. Without a driver, a GPU or the engine's
// kernels, Init says why and the build takes the processor road.
#include <mutex>
#include <string>

namespace lumetra::dense {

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
