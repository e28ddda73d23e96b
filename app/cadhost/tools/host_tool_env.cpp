/*
 * Passes status texts and busy states to the callbacks the application has set, and skips those
 * that are empty.
 */
#include "app/cadhost/tools/host_tool_env.h"

#include "app/foundation/log.h"
#include "app/foundation/translate.h"

namespace lumetra::cadtools {

void ReportStatus(const HostToolEnv& env, const std::string& text) {
  LogInfo("[cadtools] %s", text.c_str());
  if (env.onMessage) env.onMessage(text);
}

// Keeps a reference to env, which must outlive the scope because the destructor calls onBusy
// through it.
BusyScope::BusyScope(const HostToolEnv& env, const char* key) : env_(env) {
  if (env_.onBusy) env_.onBusy(true, Translate(key), -1.0);
}

BusyScope::~BusyScope() {
  if (env_.onBusy) env_.onBusy(false, std::string(), 0.0);
}

std::string MessageWithCount(const std::string& message, const char* key, long long count) {
  if (count <= 0) return message;
  // The keys carry one %d: the count always fits an int here.
  return message + " " + TranslateFormat(key, int(count));
}

}  // namespace lumetra::cadtools
