#pragma once
// The small boxes laid over the plan (the blocks strip, the Show strip): auto
// sized, without decoration, their pivot point on an anchor of the plan, with
// an inner margin of 6 pixels and a see-through background.
#include <imgui.h>

namespace lumetra {

// Begins the box; false when it is not visible. EndPlanOverlay follows in
// every case.
bool BeginPlanOverlay(const char* id, ImVec2 anchor, ImVec2 pivot);
void EndPlanOverlay();

}  // namespace lumetra
