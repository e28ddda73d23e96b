// The files a printed or exported raster goes to: a one-page PDF (the raster as
// a Flate-compressed image) or a BMP file.
#pragma once
#include <cstdint>
#include <string>

class CDwgEdit;

// Both write under a temporary name and rename; false on failure.
// dwg: the drawing whose host hears of the picture first (SaveDib event).
// pixelsPerMetre: both resolution fields of the bitmap header (below 0: the default).
bool vdWriteBmp(const std::string& path, const uint32_t* bgra, int width, int height, CDwgEdit* dwg = nullptr,
                int pixelsPerMetre = -1);
// title (UTF-8): the document's title in the PDF's information, none when empty.
bool vdWritePdfPage(const std::string& path, const uint32_t* bgra, int width, int height, double page_w_mm,
                    double page_h_mm, const std::string& title = "");
