// The CAD scenario's point-dressing check: a code with a dressing makes its
// point style current while it is active and puts the previous style back
// when it ends, with and without a style current before.
#include <string>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/features/feature_coding.h"
#include "app/features/point_dressing_binding.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/selftest/smoke_cad_scenario.h"
#include "app/shell/app_shell.h"

namespace lumetra::selftest {

bool SmokeCadScenario::PointDressingCheck(AppShell& shell) {
  // Starts from a drawing of its own, because the first reading is expected to find no current
  // point style.
  shell.CloseProject();
  std::string error;
  if (!shell.session.Create(folder_, "dressing", &error)) {
    LogInfo("[smoke-cad] point dressing: project not created: %s -> FAIL", error.c_str());
    return false;
  }
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  // A missing view also yields a null api, so the single test below covers both; the coding is
  // then left untouched.
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  features::FeatureCoding& coding = shell.drawingWindows.coding.Coding();
  features::PointDressing dressing;
  dressing.symbol = 5;  // circle_x
  dressing.size = 0.6;
  if (!api || !coding.SetCodeDressing("TOMB01", dressing, {"endpoint"})) {
    LogInfo("[smoke-cad] point dressing: no engine or no TOMB01 -> FAIL");
    shell.CloseProject();
    return false;
  }

  CadDwg drawing = view->Drawing();
  // Reads the style anew at each call; 0 stands for no current style in the verdict below.
  const auto current = [&] { return static_cast<unsigned long>(features::CurrentPointStyleId(*api, drawing)); };
  const features::CodingProject target = shell.drawingWindows.coding.Target();
  unsigned long s[6] = {};
  s[0] = current();
  coding.ActivateCode(target, "TOMB01", false);
  s[1] = current();
  coding.DeactivateCode(target);
  s[2] = current();
  const features::PointDressingEngine engine = features::BindDrafcorePointDressing(*api, drawing);
  features::PointDressing cross;
  cross.symbol = 1;  // cross
  cross.size = 0.6;
  // Makes a second style, with a symbol other than the code's, to be current before the next
  // activation. If it returns 0, nothing is set, s[3] should stay 0 and the check fails.
  const uint32_t base = engine.EnsureCodePointStyle("SMOKE_BASE", cross, error);
  if (base != 0) features::SetCurrentPointStyle(*api, drawing, base);
  s[3] = current();
  coding.ActivateCode(target, "TOMB01", false);
  s[4] = current();
  // Ending the code must now bring back the base style instead of clearing it as in the first
  // round.
  coding.DeactivateCode(target);
  s[5] = current();
  shell.CloseProject();
  // Readings of 0, 7, 0, 9, 7, 9 pass. With 0, 7, 0, 9, 9, 9 the last comparison fails, because
  // activating the code did not replace the base style.
  const bool passed = s[0] == 0 && s[1] != 0 && s[2] == 0 && s[3] != 0 && s[4] != 0 && s[5] == s[3] && s[3] != s[4];
  LogInfo("[smoke-cad] point dressing: no style %lu, with the code %lu, after deactivation %lu; style before %lu, "
          "with the code %lu, after deactivation %lu -> %s",
          s[0], s[1], s[2], s[3], s[4], s[5], passed ? "PASS" : "FAIL");
  return passed;
}

}  // namespace lumetra::selftest
