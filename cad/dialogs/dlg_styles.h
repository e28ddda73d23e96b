// The dialogs of the drawing's style tables: dimension styles, point styles and
// multiline styles.
#pragma once
#include <string>
#include <vector>

#include "platform/win_types.h"

class CDwgEdit;

// The dimension style sheet; start_page 0..3, anything else the page last active.
// 1 when it ended with OK, else 2. Changes go into the records at once.
int vdDlgDimStyle(CDwgEdit* d, HWND wnd, int start_page);
// The samples of the precision choice of a linear (1..5) or angular (0..3) unit format.
std::vector<std::string> vdDimPrecisionItems(int format, bool angular);
// A text template split at "<>"; without it the whole text is the prefix.
void vdSplitPrefixSuffix(const std::string& tmpl, std::string* prefix, std::string* suffix);

// The point style manager; nonzero when it ended with OK.
int vdDlgPntStyles(CDwgEdit* d, HWND wnd);
// The point display modes the manager offers (19 entries).
extern const int kVdPointDisplayModes[19];

// The multiline style manager; nonzero when it ended with OK.
int vdDlgMlineStyles(CDwgEdit* d, HWND wnd);
