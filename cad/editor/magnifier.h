// The magnifier the editor draws beside the cursor: where, how much and how
// large, and whether it shows; one setting for the process.
#pragma once

// At first as the options record (CProfile) gives them.
struct vdMagnifier {
  int pos = 2;     // 0 bottom-left, 1 top-left, 2 bottom-right, 3 top-right
  int scale = 7;   // 3..15
  int size = 200;  // 50..500 pixels
  int shown = 0;
};
vdMagnifier& vdMagnifierSettings();
