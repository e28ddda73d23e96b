#pragma once
// The steps of MainMonoWcsView shared between its source files (private).
#include <cstdint>

#include "app/cadhost/main_mono_wcs_view.h"
#include "drafcore.h"

namespace qv3d::cadviews {

MainMonoWcsView::Impl* ViewImpl(MainMonoWcsView& view);

bool EnsureCadWindow(MainMonoWcsView& view, int32_t width, int32_t height);
void EnsureWorldUcs(MainMonoWcsView& view);
void ApplyDisplayDefaults(MainMonoWcsView& view);
bool FrameInitialView(MainMonoWcsView& view, const MainMonoWcsView::OpenOptions& options);
void BuildPlanDisplayList(MainMonoWcsView& view);
void ApplyViewRect(MainMonoWcsView& view);
void PullViewRect(MainMonoWcsView& view);
void ReleasePaintSurface(MainMonoWcsView& view);
uint32_t CountLiveEntities(MainMonoWcsView& view);
// Current colour and lineweight by layer, the current layer shown unless it is
// the reserved cloud-bounds layer.
void PrepareDrawStyle(MainMonoWcsView& view, const DrafcoreApi& api, CadDwg drawing);
bool IsCloudBoundsLayer(const MainMonoWcsView& view, const DrafcoreApi& api, CadLayer layer);

}  // namespace qv3d::cadviews
