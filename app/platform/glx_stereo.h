#pragma once
// What the X server's OpenGL driver offers for quad-buffered stereo: the
// number of frame-buffer configurations with separate left and right buffers
// that can draw to a window with double buffering and RGBA colour.

// 0 without an X display, without GLX or when the driver has none. Opens its
// own connection to the display named by DISPLAY.
int CountStereoFrameBufferConfigs();
