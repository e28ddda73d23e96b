#pragma once
// The photogrammetric mouse's settings rules: the four device models with
// their default button tables, button names, chords with the two shift
// buttons (SL, SR), and the conversion of wheel notches and ball counts into
// elevation steps. Pure functions over the settings record.
#include <string>

namespace lumetra {

struct PhotoMouseSettings;

enum PhotoMouseModel : int { kModelGeneric = 0, kModelStealthV = 1, kModelStealthZ = 2, kModelTrackball = 3 };

// "9", "9+sl", "9+sr", "9+slsr".
std::string PhotoButtonChord(int button, bool sl, bool sr);
std::string PhotoButtonName(int model, int button);
void ApplyModelDefaults(PhotoMouseSettings& s, int model);
// The action of the button's chord with the held shifts; "" for button 0, SL, SR or none.
std::string ChordAction(const PhotoMouseSettings& s, bool sl, bool sr, int button);
// Updates the held shifts; the action a press runs, else "".
std::string PhotoButtonEvent(const PhotoMouseSettings& s, bool& sl, bool& sr, int button, bool pressed);
bool IsButtonUsed(const PhotoMouseSettings& s, int button);
// Untouched generic settings on a trackball device become the trackball model.
bool AutoTrackballModel(PhotoMouseSettings& s);
double ScaleWheel(const PhotoMouseSettings& s, double notches);
double BallElevation(const PhotoMouseSettings& s, double counts);
// "vid_xxxx" + "pid_xxxx" of a device name, else the name.
std::string PhotoMouseHardwareKey(const std::string& name);

}  // namespace lumetra
