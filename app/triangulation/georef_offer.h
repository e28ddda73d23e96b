#pragma once
// The offer of a georeferencing that the companion program computed and
// recorded in the project's stereo-project.json: when to offer it, the lines
// the offer window shows, and the operator's "Later". The window and the
// application itself are the shell's (app/shell/georef_offer_window.h).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lumetra::triangulation {

struct GeorefOffer {
  bool offered = false;
  std::string fileKey;            // "<stereo-project.json>|<write time>", empty without the file
  std::string offeredComputedAt;  // "computedAt" of the offer on screen
  // The last one put off with Later (kept in memory only); one without a
  // "computedAt" is put off as the empty text.
  std::optional<std::string> refusedComputedAt;
  std::string operation, targetCrs;
  std::string operationLine, residualLine;  // translated and formatted
  std::int64_t lastPollNs = 0;
  bool polledOnce = false;
};

// The format (a translated "%s to %s, computed on %s by %s.") filled into at
// most 1023 bytes.
std::string FormatGeorefOperation(const char* format, const char* operationLabel, const char* targetCrs,
                                  const char* date, const char* author);

// "5.0 cm" below a metre, else "1.30 m", from georef/residuals/rmsCalcoloM's e
// and n; empty when the georef object carries no such residual.
std::string GeorefResidualText(const nlohmann::json& georef);

// The project's metafile path and its last write time; empty when the file's
// status cannot be read.
std::string GeorefFileKey(const std::filesystem::path& project);

// One poll at nowNs (steady clock): every 2 s at most the file key is looked
// at; a changed key hides the offer and, when the metafile holds a computed
// georeferencing not yet applied by this program nor put off, prepares it.
// True when an offer has just been shown.
bool PollGeorefOffer(GeorefOffer& offer, const std::filesystem::path& project, std::int64_t nowNs);

// Later or the window's close button: not offered again while the program runs.
void PutOffGeorefOffer(GeorefOffer& offer);

// Hides the offer and forgets the file key, so that the next poll reads the
// file again (after an application).
void ForgetGeorefOffer(GeorefOffer& offer);

}  // namespace lumetra::triangulation
