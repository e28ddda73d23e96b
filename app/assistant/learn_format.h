#pragma once
// Learning the RPC format of a satellite delivery that the program cannot read:
// a background job hands the delivery's ticked files and documents to Velmo,
// which proposes a format description through a tool call; the program reads
// the scene with the proposal and checks it, and a refusal goes back to Velmo
// as the tool's error with the reason. After four requests the job gives up.
// The job ends with a checked description, with Velmo's report that the
// delivery has no RPC, or with a failure and its reason.
#include <atomic>
#include <exception>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/assistant/assistant_format.h"
#include "app/assistant/assistant_host.h"
#include "base/worker.h"
#include "pg/import/rpc_formats.h"

class IAssistantTransport;

namespace lumetra {

// The monotonic clock in seconds.
double MonotonicSeconds();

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

// The outcome message of a job whose thread the system refused; the refusal is logged.
std::string RefusedWorkMessage(const lumetra::base::Status& refusal);

// A job of the sensor library window that runs one conversation at a time on
// its own worker thread and hands its outcome over once. The interface thread
// reads running without waiting and sets cancel.
template <class Outcome>
class DeliveryJob {
 public:
  DeliveryJob() = default;
  ~DeliveryJob() {  // sets cancel and waits (a request in flight is not interrupted)
    cancel = true;
    if (thread_.Running()) thread_.Join();
  }
  DeliveryJob(const DeliveryJob&) = delete;
  DeliveryJob& operator=(const DeliveryJob&) = delete;

  std::optional<Outcome> Take() {
    std::lock_guard lock(mutex_);
    std::optional<Outcome> out = std::move(outcome_);
    outcome_.reset();
    return out;
  }
  double Elapsed() const { return running.load() ? MonotonicSeconds() - start_ : 0.0; }

  std::atomic<bool> running{false};
  std::atomic<bool> cancel{false};

 protected:
  // Does nothing while a job runs. `work` runs on the worker with the
  // transport; its outcome is stored, then `finished` runs, the transport is
  // destroyed and running turns false.
  template <class Work, class Finished>
  bool StartWork(std::unique_ptr<IAssistantTransport> transport, Work work, Finished finished) {
    if (running.load()) return false;
    if (thread_.Running()) thread_.Join();
    cancel = false;
    running = true;
    start_ = MonotonicSeconds();
    {
      std::lock_guard lock(mutex_);
      outcome_.reset();
    }
    const lumetra::base::Status started = thread_.Start("learn format", [this, transport = std::move(transport),
                                                                    work = std::move(work), finished]() mutable {
      Outcome outcome;
      try {
        if (transport) {
          outcome = work(*transport);
        } else {
          outcome.status = "transport";
          outcome.message = "Velmo could not be reached: no transport";
        }
      } catch (const std::exception& e) {
        // A file the readers cannot name ends the job, never the program.
        outcome = Outcome{};
        outcome.status = "internal";
        outcome.message = std::string("the work stopped: ") + e.what();
      }
      {
        std::lock_guard lock(mutex_);
        outcome_ = std::move(outcome);
      }
      finished();
      transport.reset();
      running = false;
    });
    if (!started) {
      // The job ends at once with the refusal as its outcome.
      Outcome outcome;
      outcome.status = "thread";
      outcome.message = RefusedWorkMessage(started);
      {
        std::lock_guard lock(mutex_);
        outcome_ = std::move(outcome);
      }
      finished();
      running = false;
    }
    return true;
  }

 private:
  lumetra::base::Worker thread_;
  double start_ = 0;
  std::mutex mutex_;
  std::optional<Outcome> outcome_;
};

// Ends a conversation: the failure (empty after a result) and the wall time
// since `start`.
template <class Outcome>
Outcome& FinishOutcome(Outcome& outcome, double start, std::string message, std::string status) {
  outcome.message = std::move(message);
  outcome.status = std::move(status);
  outcome.seconds = MonotonicSeconds() - start;
  return outcome;
}

// The message of a conversation that has no route to Velmo.
inline constexpr const char* kNoRouteMessage = "Velmo cannot be reached from this installation";

// One learning at a time.
class LearnJob : public DeliveryJob<LearnOutcome> {
 public:
  // Does nothing while a job runs (the arguments are dropped).
  void Start(DeliveryRequest request, AssistantRoute route, std::unique_ptr<IAssistantTransport> transport);

  std::atomic<std::int32_t> phase{0};
  std::atomic<std::int32_t> attempt{0};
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
// The walk that RepairUtf8 makes, with a choice for the bytes that are no part
// of a well-formed sequence: Latin-1 (NUL kept) or one space each (NUL too).
enum class BadByte { kLatin1, kSpace };
std::string MendUtf8(const std::string& bytes, BadByte bad);

// The delivery's folder for a scene: two levels above the scene's folder when
// there are two, else the scene's own folder.
std::filesystem::path DeliveryFolder(const std::filesystem::path& scene);
// A file's name relative to the delivery folder, with "\" between its parts.
std::string DeliveryRelativeName(const std::filesystem::path& file, const std::filesystem::path& deliveryFolder);

// The bytes that the ticked documents make when sent (text cut at textCut).
std::int64_t DocumentBytesToSend(const std::vector<DeliveryDocument>& documents, const DeliveryLimits& limits = {});

// One request of a delivery conversation and its answer read: on failure ok
// is false with the outcome's message and status (transport, an error
// answer, an answer that cannot be read).
struct VelmoRound {
  bool ok = false;
  std::string message;
  std::string status;
  AssistantAnswer answer;
  std::string body;  // the answer as received
};
VelmoRound PostVelmoRound(const AssistantRoute& route, const std::string& system, const nlohmann::json& tools,
                          const nlohmann::json& conversation, const std::string& effort,
                          IAssistantTransport& transport);

}  // namespace lumetra
