#pragma once
// The few OpenGL entry points the stereo output calls directly, from the
// table of the first context current when they are needed (once; a missing
// one makes Gl() return null).
#include <cstdint>

#include "app/platform/gl_entries.h"

namespace lumetra {

using DisplayGl = platform::GlEntries;

// Null when no context is current or an entry point is missing.
const DisplayGl* Gl();

// Clears the bound draw buffer to a colour.
void ClearTo(float r, float g, float b, float a);
// Reads away the errors left by earlier calls; a driver that never stops
// reporting one (a lost context) is not waited for.
void DrainGlErrors(const DisplayGl& gl);

}  // namespace lumetra
