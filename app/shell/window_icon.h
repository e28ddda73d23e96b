#pragma once
// The main window's icon: the program's mark (the floating mark over a
// contour line on the night-blue ground of the start-up picture), drawn by
// the program at each size the desktop picks from, so that no icon file has
// to travel with it.
#include <vector>

#include "app/support/splash_picture.h"

struct GLFWwindow;

// The icon at 16, 24, 32, 48, 64, 128 and 256 pixels a side, 32 bits a pixel
// (RGBA, top row first).
std::vector<RgbaPicture> ProgramIconPictures();

// Gives the window the icon. A desktop that keeps no window icons (Wayland)
// reports it through the windowing library's error callback; the window goes
// on without one.
void SetProgramWindowIcon(GLFWwindow* window);
