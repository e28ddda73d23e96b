#pragma once
// The object-snap bar of the drawing panel, the restore of the stored snap
// settings and point style into a newly opened drawing, and the point style
// itself. User-interface thread only.
#include <functional>

#include "drafcore.h"

struct DrafcoreApi;

namespace lumetra {
struct AppSettings;
}

namespace qv3d::cadviews {
class MainMonoWcsView;
}

// The snap switch, the eight modes, polar, XY only and the vertex on the
// snapped side; true when the user changed anything (the caller saves).
// Nothing without the view's snap entries.
bool DrawSnapBar(qv3d::cadviews::MainMonoWcsView& view, lumetra::AppSettings& settings);

// Pushes the stored snap settings and (when wanted) the point style into the
// open drawing; nothing without the view's snap entries.
void RestoreSnapAndPointStyle(qv3d::cadviews::MainMonoWcsView& view, const lumetra::AppSettings& settings);

// False only when a point style is wanted but cannot be applied (logged).
bool ApplyCadPointStyle(qv3d::cadviews::MainMonoWcsView& view, const lumetra::AppSettings& settings);
// The same on a given drawing; repaint (optional) runs after the regeneration.
bool ApplyCadPointStyleTo(const DrafcoreApi* api, CadDwg drawing, const lumetra::AppSettings& settings,
                          const std::function<void()>& repaint);

// The combo row shown for a stored "vertex on the snapped side" value: 0, 1 or 2.
int EdgeVertexChoice(int stored);
