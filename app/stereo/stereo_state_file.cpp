/*
 * Turns a block's stereo view settings into JSON text and back. Reading parses the whole text
 * first and then sets the caller's state key by key, so broken syntax changes nothing, while a
 * wrongly typed value keeps what was set before it. Excluded pairs are image indices in memory but
 * labels in the file, so both directions need the block whose images those indices count.
 */
#include "app/stereo/stereo_state_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "base/json.h"

#include "base/atomic_file.h"
#include "base/read_file.h"

namespace lumetra::imagestereo {

namespace {

using nlohmann::json;

// The reader's message without its "[json.exception.x.n] " prefix.
std::string ReaderMessage(const std::exception& e) {
  // Text without a closing "] " is returned whole.
  std::string text = e.what();
  if (!text.empty() && text.front() == '[') {
    const size_t end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

// A missing member takes the neutral value, and a contrast of 0 becomes 0.1. A value that is not
// an object throws, which ends the read in ReadStereoState.
ImageTone ReadTone(const json& value) {
  ImageTone tone;
  tone.brightness = static_cast<float>(std::clamp(value.value("brightness", 0.0), -1.0, 1.0));
  tone.contrast = static_cast<float>(std::clamp(value.value("contrast", 1.0), 0.1, 10.0));
  return tone;
}

json ToneJson(const ImageTone& tone) {
  return json{{"brightness", static_cast<double>(tone.brightness)},
              {"contrast", static_cast<double>(tone.contrast)}};
}

// The last image with exactly that label, or -1.
int ImageOfLabel(const pg::PhotoBlock& block, const std::string& label) {
  int found = -1;
  // The search runs on after a match: with the same label at 1 and 3, the result is 3.
  for (size_t i = 0; i < block.images.size(); ++i) {
    if (block.images[i].label == label) found = static_cast<int>(i);
  }
  return found;
}

void ApplyKeys(const json& root, const pg::PhotoBlock& block, StereoViewState& state) {
  state.sameStrip = root.value("sameStrip", true);
  // Any string other than "cloud" selects images; a value that is not a string throws.
  state.navigationCloud = root.value("navigation", std::string("images")) == "cloud";
  state.cloudRelief = std::clamp(root.value("cloudRelief", 1.0), 0.25, 8.0);
  state.cadOverlay = root.value("cadOverlay", true);
  state.freeZoneOn = root.value("freeZoneOn", false);
  state.freeZoneSize = std::clamp(root.value("freeZoneSize", 0.5), 0.3, 0.9);
  state.planOriented = root.value("planOriented", true);
  if (const auto tone = root.find("tone"); tone != root.end()) state.toneAll = ReadTone(*tone);
  if (const auto tones = root.find("imageTone"); tones != root.end()) {
    // Fetching the value as object_t makes any other JSON type throw. Entries are added to those
    // the state already holds.
    for (const auto& [label, value] : tones->get<json::object_t>()) {
      const ImageTone tone = ReadTone(value);
      if (!ToneNeutral(tone)) state.imageTone[label] = tone;
    }
  }
  if (const auto excluded = root.find("excluded"); excluded != root.end()) {
    for (const json& entry : excluded->get<json::array_t>()) {
      const int a = ImageOfLabel(block, entry.at(0).get<std::string>());
      const int b = ImageOfLabel(block, entry.at(1).get<std::string>());
      // Ordering the indices makes one key of both directions: labels of images 5 and 2 are stored
      // as {2, 5}, and the set absorbs repeats.
      if (a >= 0 && b >= 0) state.excludedPairs.insert({std::min(a, b), std::max(a, b)});
    }
  }
}

}  // namespace

bool ToneNeutral(const ImageTone& tone) {
  return std::abs(tone.brightness) < 1e-4 && std::abs(tone.contrast - 1) < 1e-4;
}

StateReadResult ReadStereoState(const std::filesystem::path& file, const pg::PhotoBlock& block,
                                StereoViewState& state, std::string* error) {
  std::string text;
  if (!lumetra::base::ReadFile(file, text)) return StateReadResult::kMissing;
  try {
    const json root = json::parse(text);
    ApplyKeys(root, block, state);
  } catch (const std::exception& e) {
    // Both parse and type errors arrive here.
    if (error) *error = ReaderMessage(e);
    return StateReadResult::kFailed;
  }
  return StateReadResult::kRead;
}

std::string StereoStateText(const StereoViewState& state, const pg::PhotoBlock& block) {
  json root = json::object();
  root["sameStrip"] = state.sameStrip;
  root["navigation"] = state.navigationCloud ? "cloud" : "images";
  root["cloudRelief"] = state.cloudRelief;
  root["cadOverlay"] = state.cadOverlay;
  root["freeZoneOn"] = state.freeZoneOn;
  root["freeZoneSize"] = state.freeZoneSize;
  root["planOriented"] = state.planOriented;
  root["tone"] = ToneJson(state.toneAll);
  // An explicit object is needed: a default json is null, which ReadStereoState would reject when
  // there are no tones. The array for the exclusions below starts explicitly for the same reason.
  json tones = json::object();
  for (const auto& [label, tone] : state.imageTone) tones[label] = ToneJson(tone);
  root["imageTone"] = tones;
  json excluded = json::array();
  const auto label = [&](int i) {
    // With four images, index 4 gives an empty label instead of reading past the vector.
    return i >= 0 && i < static_cast<int>(block.images.size()) ? block.images[static_cast<size_t>(i)].label
                                                               : std::string();
  };
  for (const pg::ImagePair& p : state.excludedPairs) excluded.push_back({label(p.first), label(p.second)});
  root["excluded"] = excluded;
  // Labels that are not UTF-8 are written with replacement characters.
  return root.dump(2, ' ', false, json::error_handler_t::replace);
}

bool WriteStereoState(const std::filesystem::path& file, const StereoViewState& state,
                      const pg::PhotoBlock& block) {
  return base::WriteFileAtomic(file, StereoStateText(state, block)).ok();
}

}  // namespace lumetra::imagestereo
