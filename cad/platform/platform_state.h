// The platform layer's state for the process: the host's services, the window
// with the keyboard focus, the keys held, the screen size and the time of the
// last timer pump. It is part of the engine context; the layer reaches it
// through vdPlatform().
#pragma once

#include "platform/host_provider.h"
#include "platform/win_types.h"

struct vdPlatformState {
  HostProvider provider;
  HWND focus = nullptr;
  BYTE keys[256] = {};
  int screen_w = 1920, screen_h = 1080;
  double last_pump_ms = 0;
};

// The platform part of the engine context (defined with the context).
vdPlatformState& vdPlatform();
