#pragma once
// The dense run that waits for the assistant's water zones: the request is
// made once per photo mosaic, its answer kept in the products folder, and the
// run starts with it, or with the geometry alone when there is none.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dense/water_zones.h"
#include "base/worker.h"

namespace lumetra {

class DenseWaterZones {
 public:
  // The shell's hooks: the photo mosaic of the navigation surface, the
  // assistant's route (false: none), a new transport and the user-interface
  // language.
  struct Hooks {
    std::function<std::shared_ptr<const PhotoMosaic>()> mosaic;
    std::function<bool(AssistantRoute&)> route;
    std::function<std::shared_ptr<IAssistantTransport>()> transport;
    std::function<std::string()> language;
  } hooks;

  // A run start held while the assistant was asked.
  struct HeldRun {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    bool start = false;  // false when the run was cancelled meanwhile
  };

  // A new dense run: the note and the failure of the last one go.
  void NewRun() {
    note.clear();
    failed = false;
  }
  // Holds the run's start while the assistant is asked (true); false when the
  // run starts now, with the answer kept for this mosaic added to the
  // arguments, or with the geometry alone.
  bool Begin(const std::filesystem::path& productsFolder, const std::filesystem::path& program,
             std::vector<std::string>& arguments);
  // The assistant has answered.
  bool AnswerReady() const;
  // Takes the answer, writes it beside the products and gives the held start,
  // --water-zones added when the answer was written.
  HeldRun Finish();
  // A cancel while the request runs: its answer is still kept, no run starts.
  // True when a held run was dropped now.
  bool DropHeldRun();
  bool Pending() const { return pending; }
  bool Failed() const { return failed; }
  const std::string& Note() const { return note; }

 private:
  bool pending = false, failed = false, runDropped = false;
  lumetra::base::Task<WaterZonesAnswer> future;
  std::filesystem::path program, file;
  std::vector<std::string> arguments;
  std::string stamp, note;
};

}  // namespace lumetra
