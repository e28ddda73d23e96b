// Process-wide pieces of user interface the host places in its own windows:
// the command window, the property pickers and the magnifier settings
// (editor/magnifier.h).
#pragma once
#include "editor/magnifier.h"
#include "platform/win_types.h"

// The command window (null when none) and the rectangle recorded at creation.
HWND vdCommandWindow();
RECT vdCommandWindowRect();
// The picker handed to the properties window under id 101..105 (null otherwise).
HWND vdPropertyPicker(int id);
