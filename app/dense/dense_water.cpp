// The dense run that waits for the assistant's water zones: the request is
// made once per photo mosaic, its answer kept in the products folder, and the
// run starts with it, or with the geometry alone when there is none.
#include <chrono>
#include <future>

#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& p) { return p.string(); }  // one argument: no shell sees it

}  // namespace

bool DenseCloudController::BeginWaterZones(const fs::path& program, std::vector<std::string>& args) {
  const std::shared_ptr<const PhotoMosaic> mosaic = waterHooks.mosaic();
  const fs::path file = WaterZonesFilePath(productsFolder);
  if (!mosaic || !mosaic->Usable()) {
    LogInfo("[dense] water zones: no photo mosaic yet, the geometry alone");
    return false;
  }
  if (ReadWaterZonesStamp(file) == mosaic->stamp) {
    args.insert(args.end(), {"--water-zones", Quoted(file)});
    LogInfo("[dense] water zones: Velmo's answer for this mosaic kept in %s", file.string().c_str());
    return false;
  }
  AssistantRoute route;
  std::shared_ptr<IAssistantTransport> transport;
  if (!waterHooks.route || !waterHooks.route(route) || !waterHooks.transport ||
      !(transport = waterHooks.transport()))
    return false;
  deferredProgram = program;
  deferredArgs = args;
  waterFile = file;
  waterStamp = mosaic->stamp;
  waterPending = true;
  waterRunDropped = false;
  phaseKey = "water";
  progressText.clear();
  progressFraction = -1;
  phaseStart = Clock::now();
  const std::string language = waterHooks.language ? waterHooks.language() : std::string();
  waterFuture = std::async(std::launch::async, RequestWaterZones, route, transport, mosaic, language);
  LogInfo("[dense] water zones: asking Velmo (%d x %d mosaic)", mosaic->width, mosaic->height);
  return true;
}

void DenseCloudController::FinishWaterZones() {
  if (!waterPending || !waterFuture.valid()) return;
  const WaterZonesAnswer answer = waterFuture.get();
  waterPending = false;
  if (answer.ok && WriteWaterZonesFile(waterFile, answer, waterStamp)) {
    deferredArgs.insert(deferredArgs.end(), {"--water-zones", Quoted(waterFile)});
    waterNote = answer.water ? TranslateFormat("lmtr.dense.water_ai_zones", static_cast<int>(answer.zones.size()),
                                               answer.note.c_str())
                             : TranslateFormat("lmtr.dense.water_ai_none", answer.note.c_str());
    LogInfo("[dense] water zones: Velmo answered in %.1f s: water %d, %zu zones - %s", answer.seconds,
            answer.water ? 1 : 0, answer.zones.size(), answer.note.c_str());
  } else {
    const std::string why = answer.ok ? "the answer could not be written to " + waterFile.string() : answer.message;
    waterNote = TranslateFormat("lmtr.dense.water_ai_failed", why.c_str());
    waterFailed = true;
    LogError("dense", "water zones: %s (%s): the geometry alone", why.c_str(),
             answer.ok ? "file" : answer.code.c_str());
  }
  const bool start = !waterRunDropped && !runFolder.empty();
  waterRunDropped = false;
  const fs::path program = deferredProgram;
  const std::vector<std::string> args = std::move(deferredArgs);
  deferredArgs.clear();
  if (start && !StartProcess(program, args, "start")) runFolder.clear();
}

}  // namespace lumetra
