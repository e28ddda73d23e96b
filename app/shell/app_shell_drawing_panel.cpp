// The stereo as the plan sees it: on, with a pair and a valid view.
#include "app/shell/app_shell.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

bool AppShell::StereoLinked() const {
  const imagestereo::StereoViewGeometry* geometry = stereo->Geometry();
  return stereoSwitches.On() && stereo->HasPair() && geometry && geometry->ready;
}

}  // namespace lumetra
