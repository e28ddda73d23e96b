#pragma once
// The project triage: Velmo is told what a project folder holds (the
// inventory: block facts, folders with their file counts and types, top-level
// files) and which activities the program offers, and answers which of them
// make sense with these data. This file holds the inventory and its
// fingerprint, the activity catalogue, the analysis record with its saved form,
// the reading of the answer and the body of a triage job.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"

#include "app/assistant/assistant_host.h"

class IAssistantTransport;

namespace lumetra {

// One activity of the program among which Velmo may choose.
struct ActivityEntry {
  std::string id;
  std::string name;  // the translated menu text without its trailing dots
  std::string what;  // fixed English description for the assistant
};

// Translate(key) without trailing '.' and ' '.
std::string MenuLabelText(const char* key);
// The ten activities, in their fixed order.
std::vector<ActivityEntry> BuildActivityCatalogue();

// --- Inventory ---
constexpr uint64_t kTriageEntryBudget = 40000;

nlohmann::json SummarizeFolder(const std::filesystem::path& folder, uint64_t& budget);
nlohmann::json ScanProjectFolder(const std::filesystem::path& project, const nlohmann::json& blockFacts,
                                 const std::filesystem::path& imagesFolder);
// 16 lower-case hexadecimal digits.
std::string InventoryFingerprint(const nlohmann::json& inventory);
std::string TriageUserText(const nlohmann::json& inventory, const std::vector<ActivityEntry>& activities);

// --- Analysis ---
struct TriageChoice {
  std::string question;
  std::vector<std::string> options;
  std::string recommended;
};

struct TriageProposal {
  std::string activity;
  std::string why;
  std::vector<std::string> products;
  std::vector<TriageChoice> choices;
};

struct TriageUnsuitable {
  std::string activity;
  std::string why;
};

struct TriageAnalysis {
  std::string summary;
  std::vector<TriageProposal> proposals;
  std::vector<TriageUnsuitable> notPossible;
  std::vector<std::string> missingData;
  std::vector<std::string> warnings;
  std::string fingerprint;
};

// The string elements of an array, in order; nothing for any other value.
std::vector<std::string> JsonStringList(const nlohmann::json& value);
// "English", "Italian", ... for the interface language code.
std::string TriageLanguageName(const std::string& code);
std::string TriageSystemPrompt(const std::string& languageName);
// True and the analysis filled (all but its fingerprint) when the answer holds
// at least one proposal of a catalogue activity; else false with the reason.
bool ParseTriageAnswer(const std::string& answer, const std::vector<ActivityEntry>& activities,
                       TriageAnalysis& analysis, std::string& error);

// The saved analysis (settings/project_triage.json) and its files.
nlohmann::json WriteTriageAnalysis(const TriageAnalysis& analysis);
bool ReadTriageAnalysis(const nlohmann::json& value, TriageAnalysis& analysis);
std::filesystem::path TriageAnalysisPath(const std::filesystem::path& project);
std::filesystem::path TriageRawAnswerPath(const std::filesystem::path& project);
std::filesystem::path TriageChoicesPath(const std::filesystem::path& project);

// The same folder, written with other separators or a trailing separator.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b);

// One triage job, shared by the panel and its worker thread. The worker
// writes the result fields and sets done last; the panel reads them after it
// has seen done.
struct TriageJob {
  std::filesystem::path folder;
  nlohmann::json facts;
  std::filesystem::path imagesFolder;
  std::vector<ActivityEntry> activities;
  std::string language = "English";
  bool isAnalysis = true;
  std::string savedFingerprint;
  AssistantRoute route;
  std::function<std::unique_ptr<IAssistantTransport>()> makeTransport;
  double startTime = 0;
  std::atomic<bool> done{false};
  // Results.
  std::string fingerprint;
  bool stale = false;
  std::string rawAnswer;
  std::string error;
  long httpStatus = 0;
  TriageAnalysis analysis;
};

// The worker of a job: scan, fingerprint, and for an analysis the request and
// the reading of the answer. Sets done last.
void RunTriageJob(const std::shared_ptr<TriageJob>& job);

}  // namespace lumetra
