// The stamp printed on each page: a first text composed of the chosen parts
// (file name, date, printer, paper, scale) and a second text of one or more
// lines, at one of twelve places along the sheet's edges.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

struct vdPrintStamp {
  int enabled = 0;
  int date_time = 0, file_name = 0, printer = 0, paper_size = 0, scale = 0;  // the parts of the first text
  std::string first;   // at most 255 bytes; composed from the parts when they are chosen
  std::string second;  // at most 255 bytes; lines end at "\n" (two characters), CR LF or LF
  float size = 3;      // text height, millimetres
  COLORREF color = 0;
  int position = 0;    // 0..5 top and bottom edges, 6..11 left and right edges (turned, reading upwards)
  char face[32] = "Arial";  // the family drawn in: the system's face that fontconfig matches for it
  double ratio[2] = {1, 1};  // the scale ratio the scale part shows
};

// The second text's lines, empty ones left out: split at the two characters
// backslash and n, at CR LF and at a lone LF; the text is taken to its 500th character.
std::vector<std::string> vdStampLines(const std::string& text);
