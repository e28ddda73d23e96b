// The bitmap export dialog and the writing of the drawing's area as a BMP file.
#pragma once
#include "platform/win_types.h"

class CDwgEdit;

// Asks for the file, the area and the resolution (the editor's bitmap export
// settings) and writes the image after OK. 1 OK, 2 Cancel, 16 closed, 115 pick the window.
int vdDlgExportBitmap(CDwgEdit* d, HWND wnd);
// The image size of the settings' area in pixels; false for an unknown area.
bool vdBitmapSize(CDwgEdit* d, int* width, int* height);
// Renders the settings' area and writes it; 0 when the size is below 2 pixels or
// too large, without a file name, or when writing failed.
int vdSaveBitmap(CDwgEdit* d);
