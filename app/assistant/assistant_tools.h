#pragma once
// What the AI service is told of the program: the tools array (two built-in
// tools and the host's own), what the built-in tools answer, the first user
// message of a question, the manual as system text and the log tail.
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"

#include "app/assistant/assistant_host.h"

// false with "tool <name>: input schema is not a JSON object" when a host
// tool's schema is unusable.
bool AssistantToolSchemas(const std::vector<HostToolSpec>& hostTools, nlohmann::json& tools, std::string& error);
// Runs a tool the service called: the two built-in ones here, every other
// name through the host.
HostToolResult RunAssistantTool(IAssistantHost& host, const std::string& name, const std::string& inputJson);
// The line count that read_log asks for, clamped to 20..400 (100 when not given).
int ReadLogLineCount(const std::string& inputJson);

nlohmann::json BuildContextMessage(const std::string& projectState, const std::string& logTail,
                                   const std::string& question);
std::string WrapManualText(const std::string& manual);
std::string ManualTextFromHtml(const std::string& html);
// The last lines of the log (at most lines x 256 bytes are read), each
// followed by a line feed; empty when the file cannot be read.
std::string ReadLogTail(const std::filesystem::path& log, int lines);
