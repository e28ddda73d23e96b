#pragma once
// Learning the RPC format of a satellite delivery that the program cannot read:
// a background job hands the delivery's ticked files and documents to Velmo,
// which proposes a format description through a tool call; the program reads
// the scene with the proposal and checks it, and a refusal goes back to Velmo
// as the tool's error with the reason. After four requests the job gives up.
// The job ends with a checked description, with Velmo's report that the
// delivery has no RPC, or with a failure and its reason.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/assistant/assistant_host.h"
#include "app/import/rpc_formats.h"

class IAssistantTransport;

namespace lumetra {

// One file of a delivery.
struct DeliveryDocument {
  std::filesystem::path path;
  std::int32_t kind = 1;     // 0 PDF, 1 plain text, 2 XML, 3 HTML; every kind but 0 is sent as text
  std::int64_t size = -1;    // bytes; -1 when unknown
  std::int32_t origin = 0;   // 0 a file of the scene, 1 a small numeric text beside it, 2 a delivery document
  bool ticked = true;        // only ticked files are sent
};

// A satellite delivery as offered to Velmo (learning and web search).
struct DeliveryRequest {
  std::filesystem::path scene;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<DeliveryDocument> documents;
  std::string language;   // of Velmo's free texts; empty: "en"
  std::string satellite;  // recognised satellite; empty when none
};

struct DeliveryLimits {
  std::int64_t textCut = 2097152;       // a text file is sent up to this many bytes
  std::int64_t documentMax = 15728640;  // a larger PDF is left unticked
  std::int64_t totalMax = 18874368;     // all ticked files together
  std::int32_t maxFiles = 40;           // most files in a delivery's list
};

// The check of the read that a description made of the scene.
struct RpcCheck {
  bool passed = false;
  std::string text;
  double roundTripPx = 0;  // pixel - ground - pixel
  double cornerPx = -1;    // negative when the delivery gives no corners
  std::vector<std::string> notes;
};

struct LearnOutcome {
  bool ok = false;
  std::optional<importers::RpcFormatDescription> description;
  RpcCheck check;
  std::filesystem::path rpcFile;
  std::string explanation;
  bool noRpc = false;
  std::string rigorous;
  std::string askSupplier;
  std::string message;  // the failure; empty after a passed proposal
  std::string status;   // empty when finished with a result, else the failure kind
  std::int32_t attempts = 0;
  double seconds = 0;
  std::int64_t tokensIn = 0;
  std::int64_t tokensOut = 0;
  std::vector<std::string> log;  // one line per tool call handled
};

enum LearnPhase : std::int32_t { kLearnAsking = 1, kLearnChecking = 2, kLearnFinished = 3 };

// The most requests of one learning.
inline constexpr int kLearnRounds = 4;

// One learning at a time, on its own worker thread.
class LearnJob {
 public:
  LearnJob() = default;
  ~LearnJob();  // sets cancel and waits for the worker (a request in flight is not interrupted)
  LearnJob(const LearnJob&) = delete;
  LearnJob& operator=(const LearnJob&) = delete;

  // Does nothing while a job runs (the arguments are dropped).
  void Start(DeliveryRequest request, AssistantRoute route, std::unique_ptr<IAssistantTransport> transport);
  std::optional<LearnOutcome> Take();
  double Elapsed() const;  // seconds since the start while running, else 0

  std::atomic<bool> running{false};
  std::atomic<bool> cancel{false};
  std::atomic<std::int32_t> phase{0};
  std::atomic<std::int32_t> attempt{0};

 private:
  void Run(DeliveryRequest request, AssistantRoute route, std::unique_ptr<IAssistantTransport> transport);

  std::thread thread_;
  double start_ = 0;
  std::mutex mutex_;
  std::optional<LearnOutcome> outcome_;
};

// The whole conversation; cancel, attempt and phase may be null.
LearnOutcome LearnFormat(const DeliveryRequest& request, const AssistantRoute& route, IAssistantTransport& transport,
                         const std::atomic<bool>* cancel = nullptr, std::atomic<std::int32_t>* attempt = nullptr,
                         std::atomic<std::int32_t>* phase = nullptr);

// A proposal's tool input read into a description; nothing with the reason.
std::optional<importers::RpcFormatDescription> ReadFormatProposal(const std::string& input, std::string* error);

std::string LearnSystemPrompt(const std::string& language);
std::string LearnToolSchemas();
std::string LearnUserMessage(const DeliveryRequest& request, const std::string& readersText);

// The bytes as UTF-8: well-formed sequences kept, every other byte taken as
// the Latin-1 character of its value.
std::string RepairUtf8(const std::string& bytes);

// The delivery's folder for a scene: two levels above the scene's folder when
// there are two, else the scene's own folder.
std::filesystem::path DeliveryFolder(const std::filesystem::path& scene);
// A file's name relative to the delivery folder, with "\" between its parts.
std::string DeliveryRelativeName(const std::filesystem::path& file, const std::filesystem::path& deliveryFolder);

// The bytes that the ticked documents make when sent (text cut at textCut).
std::int64_t DocumentBytesToSend(const std::vector<DeliveryDocument>& documents, const DeliveryLimits& limits = {});

// The milliseconds of the monotonic clock as seconds.
double MonotonicSeconds();

}  // namespace lumetra
