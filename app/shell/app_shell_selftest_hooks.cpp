// The few views of the shell's last frame that the self-test scenarios act on.
#include "app/shell/app_shell.h"

namespace lumetra {

std::array<float, 4> AppShell::PlanRectInWindow() const {
  const DrawingPanelState& p = drawingPanel.State();
  return {p.canvasLeft, p.canvasRight, p.canvasTop, p.canvasBottom};
}

std::array<float, 2> AppShell::PlanCentreInWindow() const {
  const DrawingPanelState& p = drawingPanel.State();
  return {0.5f * (p.canvasLeft + p.canvasRight), 0.5f * (p.canvasTop + p.canvasBottom)};
}

void AppShell::NudgeMarkElevation(double notches, bool fine) { StepMarkElevation(notches, fine); }

}  // namespace lumetra
