// The dense run that waits for the assistant's water zones: the request is
// made once per photo mosaic, its answer kept in the products folder, and the
// run starts with it, or with the geometry alone when there is none.
#include <chrono>

#include "app/dense/dense_water.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& p) { return p.string(); }  // one argument: no shell sees it

}  // namespace

bool DenseWaterZones::Begin(const fs::path& productsFolder, const fs::path& runProgram,
                            std::vector<std::string>& args) {
  // A host that keeps no photo mosaic has no water zones to ask for.
  if (!hooks.mosaic) return false;
  const std::shared_ptr<const PhotoMosaic> mosaic = hooks.mosaic();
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
  if (!hooks.route || !hooks.route(route) || !hooks.transport || !(transport = hooks.transport())) return false;
  program = runProgram;
  arguments = args;
  this->file = file;
  stamp = mosaic->stamp;
  runDropped = false;
  const std::string language = hooks.language ? hooks.language() : std::string();
  const lumetra::base::Status started = future.Start("water zones", [route, transport, mosaic, language] {
    return RequestWaterZones(route, transport, mosaic, language);
  });
  if (!started) {
    // The run goes on at once with the geometry alone, as without Velmo.
    LogThreadRefused("dense", "the question of the water zones to Velmo", started.message());
    note = TranslateFormat("lmtr.dense.water_ai_failed", Translate("lmtr.thread.refused"));
    failed = true;
    return false;
  }
  pending = true;
  LogInfo("[dense] water zones: asking Velmo (%d x %d mosaic)", mosaic->width, mosaic->height);
  return true;
}

bool DenseWaterZones::AnswerReady() const {
  return pending && future.Ready();
}

bool DenseWaterZones::DropHeldRun() {
  if (!pending || runDropped) return false;
  runDropped = true;
  return true;
}

DenseWaterZones::HeldRun DenseWaterZones::Finish() {
  HeldRun held;
  if (!pending || !future.Pending()) return held;
  const WaterZonesAnswer answer = future.Take();
  pending = false;
  if (answer.ok && WriteWaterZonesFile(file, answer, stamp)) {
    arguments.insert(arguments.end(), {"--water-zones", Quoted(file)});
    note = answer.water ? TranslateFormat("lmtr.dense.water_ai_zones", static_cast<int>(answer.zones.size()),
                                               answer.note.c_str())
                             : TranslateFormat("lmtr.dense.water_ai_none", answer.note.c_str());
    LogInfo("[dense] water zones: Velmo answered in %.1f s: water %d, %zu zones - %s", answer.seconds,
            answer.water ? 1 : 0, answer.zones.size(), answer.note.c_str());
  } else {
    const std::string why = answer.ok ? "the answer could not be written to " + file.string() : answer.message;
    note = TranslateFormat("lmtr.dense.water_ai_failed", why.c_str());
    failed = true;
    LogError("dense", "water zones: %s (%s): the geometry alone", why.c_str(),
             answer.ok ? "file" : answer.code.c_str());
  }
  held.start = !runDropped;
  runDropped = false;
  held.program = program;
  held.arguments = std::move(arguments);
  arguments.clear();
  return held;
}

}  // namespace lumetra
