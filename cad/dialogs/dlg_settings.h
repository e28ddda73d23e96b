// The settings sheet: display and magnifier, selection and grips, object snap
// markers, the output versions, and the settings profiles of the profile folder.
#pragma once
#include <string>

#include "platform/win_types.h"

class CDwgEdit;

// The cursor sample of the display page (field 113) and the width of the
// selection line sample, in pixels.
constexpr int kVdCursorSampleWidth = 120, kVdCursorSampleHeight = 60;

// Shows the sheet on the page shown last; nonzero when it ended with OK. The
// pages change the settings in force at once; Cancel puts the opening profile
// back (unless another profile was made current on the profiles page).
int vdDlgSettings(CDwgEdit* d, HWND wnd);

// The profile name dialog: the caption and the two texts (name or path, and
// description, each of 256 bytes). 1 after OK (both texts copied), 2 otherwise.
int vdDlgProfileName(CDwgEdit* d, HWND wnd, const std::string& caption, char name[256], char description[256]);

// The folder of the profile files: the folder of the editor's settings file
// (empty when it has none).
std::string vdProfileFolder(const CDwgEdit* d);
