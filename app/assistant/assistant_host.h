#pragma once
// What the assistant needs of the program, and how it reaches its service.
// The assistant depends on nothing of the program beyond this interface.
#include <cstdint>
#include <string>
#include <vector>

// One tool that the host offers the service.
struct HostToolSpec {
  std::string name;
  std::string description;
  std::string inputSchema;  // JSON text; must be an object
  std::string phaseLabel;   // shown while the tool runs; empty: the common text
};

struct HostToolResult {
  bool ok = false;
  std::string content;
  std::string note;
};

class IAssistantHost {
 public:
  virtual ~IAssistantHost() = default;
  virtual std::string ProductName() = 0;
  virtual std::string ProductDescription() = 0;
  virtual std::string ProjectTopics() = 0;
  virtual std::string HostText(const std::string& key) = 0;
  virtual std::string UiLanguage() = 0;
  virtual std::string ManualText() = 0;
  virtual std::string ProjectState() = 0;
  virtual std::string LogTail(int lines) = 0;
  virtual std::vector<HostToolSpec> ToolSchemas() = 0;
  virtual HostToolResult RunTool(const std::string& name, const std::string& inputJson) = 0;
  virtual bool ConsentGiven() = 0;
  virtual void GiveConsent() = 0;
  virtual std::vector<std::string> SampleQuestions() = 0;
};

// How the assistant reaches its service. kind 0: nothing is sent; 1: the
// service at url with the bearer token (never logged); 2: the bench route of
// the self-tests.
struct AssistantRoute {
  int kind = 0;
  std::string url;
  std::string bearerToken;
  int32_t timeoutMs = 130000;
  std::string effort = "medium";  // passed on by the bench route only
  std::string device;              // the installation's identifier at the service, when it has one
  std::string product = "lumetra";  // the product the service is told asks
};
