#include "app/display/stereo_windows.h"

#include <mutex>

#include "app/platform/glx_stereo.h"

namespace lumetra {

bool QuadBufferStereoAvailable() {
  static bool available = false;
  static std::once_flag once;
  std::call_once(once, [] { available = CountStereoFrameBufferConfigs() > 0; });
  return available;
}

}  // namespace lumetra
