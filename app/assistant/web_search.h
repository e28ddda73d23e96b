#pragma once
// Velmo's web search for a delivery's public documents: the scene line and the
// beginning of the delivery's small text files go to Velmo (never a PDF or an
// image), the service searches the web, and Velmo proposes at most eight
// documents. Only documents whose address appeared in the search results and
// that the download would take are kept.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"

#include "app/assistant/document_download.h"
#include "app/assistant/learn_format.h"

namespace lumetra {

struct WebSearchOutcome {
  bool ok = false;  // Velmo proposed its list
  std::vector<ProposedDocument> documents;  // at most 8, in Velmo's order
  std::vector<std::string> dropped;         // addresses not kept
  std::string explanation;
  std::string message;  // the failure
  std::string status;   // empty when Velmo proposed its list
  std::int32_t searches = 0;
  std::int64_t tokensIn = 0;
  std::int64_t tokensOut = 0;
  double seconds = 0;
};

// The most documents kept, the most requests of one search.
inline constexpr size_t kMostProposedDocuments = 8;
inline constexpr int kSearchRounds = 4;

class WebSearchJob : public DeliveryJob<WebSearchOutcome> {
 public:
  // Does nothing while a search runs (the arguments are dropped).
  void Start(DeliveryRequest request, AssistantRoute route, std::unique_ptr<IAssistantTransport> transport);
};

WebSearchOutcome SearchDeliveryDocuments(const DeliveryRequest& request, const AssistantRoute& route,
                                         IAssistantTransport& transport, const std::atomic<bool>* cancel = nullptr);

std::string SearchSystemPrompt(const std::string& language);
std::string SearchToolSchemas();
std::string SearchUserMessage(const DeliveryRequest& request);

// The comparison form of an address: lower case, no fragment, no scheme, no
// leading "www.", no trailing "/"; the query stays.
std::string NormalizeAddress(const std::string& address);
// Adds the addresses of an answer's web search results to the set.
void CollectResultAddresses(const nlohmann::json& content, std::set<std::string>& addresses);
// The bytes as UTF-8 with every byte that is NUL or no part of a well-formed
// sequence replaced by a space.
std::string BlankInvalidUtf8(const std::string& bytes);

}  // namespace lumetra
