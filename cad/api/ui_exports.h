// Process-wide pieces of user interface the host places in its own windows:
// the command window, the property pickers and the magnifier settings.
#pragma once
#include "platform/win_types.h"

// The command window (null when none) and the rectangle recorded at creation.
HWND vdCommandWindow();
RECT vdCommandWindowRect();
// The picker handed to the properties window under id 101..105 (null otherwise).
HWND vdPropertyPicker(int id);

struct vdMagnifier {
  int pos = 3;     // 0 bottom-left, 1 top-left, 2 bottom-right, 3 top-right
  int scale = 4;   // 3..15
  int size = 150;  // 50..500 pixels
  int shown = 0;
};
vdMagnifier& vdMagnifierSettings();
