#pragma once
// Small text and file helpers shared by the satellite readers.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumetra::importers {

// Every byte upper-cased with the C library's toupper.
inline std::string ToUpperBytes(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// printf's "%.<decimals>f", without the sign of a value that rounds to zero.
inline std::string FixedText(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  if (text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
  return text;
}

// Shift of one pixel axis of metadata corners to the first pixel's outer
// corner, from the smallest and largest value over an image of n pixels: 0..n
// edges (0), 1..n centres counted from 1 (-0.5), 0..n-1 centres counted from 0
// (+0.5); empty for anything else.
inline std::optional<double> PixelAxisShift(double lo, double hi, double n) {
  if (lo == 0 && hi == n) return 0.0;
  if (lo == 1 && hi == n) return -0.5;
  if (lo == 0 && hi == n - 1) return 0.5;
  return std::nullopt;
}

// PixelAxisShift of the rows and of the columns of corners (with members `row`
// and `col`, at least one) over an image of width x height pixels.
template <class Corner>
std::pair<std::optional<double>, std::optional<double>> CornerPixelShifts(const std::vector<Corner>& corners,
                                                                          double width, double height) {
  double rlo = corners[0].row, rhi = rlo, clo = corners[0].col, chi = clo;
  for (const Corner& c : corners) {
    rlo = std::min(rlo, c.row), rhi = std::max(rhi, c.row);
    clo = std::min(clo, c.col), chi = std::max(chi, c.col);
  }
  return {PixelAxisShift(rlo, rhi, height), PixelAxisShift(clo, chi, width)};
}

}  // namespace lumetra::importers
