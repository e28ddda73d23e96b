// The brightness and contrast controls of one tone (all images or one image).
#pragma once

#include "app/stereo/tile_program.h"

namespace lumetra::imagestereo {

// Brightness slider (-50 .. +50 %), logarithmic contrast slider (x0.5 .. x3)
// and a reset button (disabled while neutral), under the widget id. A value
// outside a slider's range (from the file or typed) is kept until the slider
// moves. `changed` becomes true when an edit ends or reset is pressed; the
// result tells whether the tone changed in this frame.
bool ToneControls(const char* id, ImageTone& tone, bool& changed);

}  // namespace lumetra::imagestereo
