#pragma once
// The start-up picture as the program shows it: the installed picture with
// the product name and version, the maker's logo (or name) and the maker line
// drawn onto it, each text with a soft shadow. Pixels only: the splash window
// shows the result.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// An RGBA picture, top row first.
struct RgbaPicture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
};

// Loads a picture file (PNG, JPEG, BMP, GIF, TGA) of at most 8192 pixels a
// side; its header is read first, so a picture that claims a huge size takes
// no pixel memory. False when it cannot be read.
bool LoadPicturePixels(const std::filesystem::path& path, RgbaPicture& picture);

struct SplashTexts {
  std::string version;    // the product version, "1.5.11"
  std::string makerLine;  // the maker line (a build setting)
  std::string makerName = "Quorvane Engineering";
};

// Draws the texts and the logo (nullptr, or a picture without pixels: the
// maker's name goes on the first line instead) onto the picture, with the
// first font of `fonts` that reads. False when no font reads (the logo is
// drawn all the same).
bool ComposeSplashPicture(RgbaPicture& picture, const RgbaPicture* logo, const SplashTexts& texts,
                          const std::vector<std::filesystem::path>& fonts);

// The picture as a plain window shows it: every pixel laid over a black
// background by its alpha, and then opaque (a transparent corner of the
// picture shows black, not the colour its transparent pixels happen to hold).
void FlattenOntoBlack(RgbaPicture& picture);

// The first line of the picture: "Lumetra  v<version>", followed by the maker's
// name without a logo.
std::string SplashFirstLine(const SplashTexts& texts, bool withLogo);
