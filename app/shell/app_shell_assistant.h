#pragma once
// The assistant Velmo as the application object holds it.
#include <memory>

#include "app/assistant/assistant_session.h"
#include "app/assistant/lumetra_assistant_host.h"

namespace lumetra {

// The route of the assistant's requests as the settings give it now (the
// reason for having none is logged once per change).
AssistantRoute AssistantRouteFromSettings(bool persistent);

struct AssistantShell {
  // Declared before the session, so that it outlives it.
  std::unique_ptr<LumetraAssistantHost> host;
  std::unique_ptr<AssistantSession> session;
  AssistantWindowState window;
};

}  // namespace lumetra
