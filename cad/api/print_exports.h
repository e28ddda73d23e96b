// Printing on this platform: a page is rendered through the drawing's own
// drawing context into a BGRA raster (editor/print_area.h) and written as a
// one-page PDF (the raster as a Flate-compressed image); bitmaps are written as
// BMP files (dialogs/print_files.h).
#pragma once
#include "dialogs/print_files.h"
#include "editor/print_area.h"
