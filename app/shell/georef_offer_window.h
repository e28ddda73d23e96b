#pragma once
// The georeferencing the companion program Carvendo computed for the project:
// offered in a small window while it has not been applied, applied on request
// as a new active orientation of the current block, which is then reloaded.
#include <filesystem>
#include <functional>
#include <string>

#include "app/triangulation/georef_offer.h"

namespace lumetra {

class GeorefOfferWindow {
 public:
  // What the window needs of the program around it.
  struct Host {
    std::function<bool()> drawingReady;     // a project is open with its drawing
    std::function<bool()> modalJobRunning;
    std::function<std::filesystem::path()> projectFolder;  // empty while no project is open
    std::function<int()> drawingEntities;   // the open drawing's entity count
    // The current block's active orientation loaded again.
    std::function<void()> reloadBlock;
    // The project's manifest stored; false with the reason.
    std::function<bool(std::string*)> saveProject;
    std::function<void(const std::string&)> setStatus;
    std::function<void(const std::string&)> showError;
  };
  explicit GeorefOfferWindow(Host host) : host_(std::move(host)) {}

  // Once per frame: looks at the project's metafile (every 2 s at most) and
  // draws the offer while there is one.
  void Draw();
  // The offer applied as the block's active orientation; the outcome goes to
  // the status line and the log.
  void Apply();

  const triangulation::GeorefOffer& Offer() const { return offer_; }
  // The next Draw looks at the metafile at once.
  void PollNow() {
    offer_.lastPollNs = 0;
    offer_.polledOnce = false;
  }

 private:
  void Poll();

  Host host_;
  triangulation::GeorefOffer offer_;
};

}  // namespace lumetra
