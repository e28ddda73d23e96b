// stereo_pairs.json: how the operator views one block in stereo (pair-choice
// preference, plan orientation, navigation mode and relief, CAD overlay, free
// zone, the tone of all images and of single images, excluded pairs). It lies
// in the block's folder; only the stereo panel reads and writes it.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "app/stereo/tile_program.h"
#include "pg/photo_block.h"

namespace lumetra::imagestereo {

inline constexpr const char* kStereoStateFileName = "stereo_pairs.json";

struct StereoViewState {
  bool sameStrip = true;
  bool navigationCloud = false;  // "navigation": "cloud"
  double cloudRelief = 1.0;      // 0.25 .. 8
  bool cadOverlay = true;
  bool freeZoneOn = false;
  double freeZoneSize = 0.5;     // 0.3 .. 0.9
  bool planOriented = true;
  ImageTone toneAll;
  std::map<std::string, ImageTone> imageTone;  // by image label
  std::set<pg::ImagePair> excludedPairs;       // (lower, higher) image index
};

// |brightness| < 1e-4 and |contrast - 1| < 1e-4.
bool ToneNeutral(const ImageTone& tone);

enum class StateReadResult { kMissing, kRead, kFailed };

// Applies the file's keys to `state` in the order sameStrip, navigation,
// cloudRelief, cadOverlay, freeZoneOn, freeZoneSize, planOriented, tone,
// imageTone, excluded; a missing key stores its default ("tone" excepted,
// which then leaves the state's tone alone). Numbers are clamped, neutral
// single-image tones dropped, exclusions naming labels not in the block
// dropped. A parse or type error stops at that key (earlier keys stay
// applied) and gives kFailed with the reader's message in *error. A file that
// cannot be opened changes nothing (kMissing).
StateReadResult ReadStereoState(const std::filesystem::path& file, const pg::PhotoBlock& block,
                                StereoViewState& state, std::string* error = nullptr);

// The file's text: all ten keys sorted by bytes, two-space indent, non-ASCII
// as UTF-8, no final newline. Exclusions are written as label pairs.
std::string StereoStateText(const StereoViewState& state, const pg::PhotoBlock& block);

// Writes the text through "<file>.tmp" and a rename, creating the folder;
// false when it cannot be written.
bool WriteStereoState(const std::filesystem::path& file, const StereoViewState& state,
                      const pg::PhotoBlock& block);

}  // namespace lumetra::imagestereo
