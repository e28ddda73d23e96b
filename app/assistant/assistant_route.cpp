/*
 * Works out where the assistant's requests go and which token goes with them. The address comes
 * from the user's setting or the product, the token from a file or the desktop keyring, and
 * MakeAssistantRoute joins the two into a route. Failures come back as an empty string or a route
 * of kind 0, with an optional reason that is cleared on success.
 */
#include "app/assistant/assistant_route.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>

#include "app/foundation/product_profile.h"
#include "base/process.h"

AssistantRoute MakeAssistantRoute(const std::string& baseAddress, const std::string& token, std::string* reason) {
  AssistantRoute route;
  if (baseAddress.empty() || token.empty()) {
    // When both are missing, the address is the one reported.
    if (reason) *reason = baseAddress.empty() ? "no service address" : "no token";
    return route;
  }
  std::string base = baseAddress;
  while (!base.empty() && base.back() == '/') base.pop_back();
  route.kind = 1;
  route.url = base + "/api/ai/chat";
  route.bearerToken = token;
  route.timeoutMs = 130000;
  route.product = MainProductProfile().brandId;
  if (reason) reason->clear();
  return route;
}

// A refused user address gives "" rather than the product's address, so a mistyped setting does
// not silently send questions elsewhere; MakeAssistantRoute then answers with kind 0.
std::string AssistantServiceAddress(const std::string& userAddress, const std::string& productAddress,
                                    std::string* reason) {
  if (reason) reason->clear();
  size_t begin = userAddress.find_first_not_of(" \t");
  if (begin == std::string::npos) return productAddress;
  const size_t end = userAddress.find_last_not_of(" \t");
  const std::string address = userAddress.substr(begin, end - begin + 1);
  std::string scheme = address.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A size of 8 means the scheme stands alone, with no host.
  if (scheme != "https://" || address.size() == 8) {
    if (reason) *reason = "the service address in the settings is no HTTPS address";
    return "";
  }
  return address;
}

AssistantRoute ScriptedAssistantRoute() {
  AssistantRoute route;
  route.kind = 1;
  route.url = "https://velmo.invalid/api/ai/chat";
  route.bearerToken = "scripted";
  route.device = "scripted";
  route.product = MainProductProfile().brandId;
  return route;
}

std::string ReadAssistantToken(const std::filesystem::path& file, std::string* reason) {
  struct stat info {};
  // stat follows symbolic links, so the checks below apply to the file a link points to.
  if (::stat(file.c_str(), &info) != 0) {
    if (reason) *reason = "no token file " + file.string();
    return "";
  }
  if (!S_ISREG(info.st_mode)) {
    if (reason) *reason = "the token file is not a regular file: " + file.string();
    return "";
  }
  // Any group or other bit refuses the file: mode 0640 leaves 040 under the mask, 0600 leaves
  // nothing. A file owned by another user is refused with the same reason.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 || info.st_uid != ::getuid()) {
    if (reason) *reason = "the token file may be read by others (chmod 600 it): " + file.string();
    return "";
  }
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::getline(in, line);
  const auto first = line.find_first_not_of(" \t\r\n");
  const auto last = line.find_last_not_of(" \t\r\n");
  // Only the first line counts, so a file that starts with a blank line is reported as empty.
  if (first == std::string::npos) {
    if (reason) *reason = "the token file is empty: " + file.string();
    return "";
  }
  if (reason) reason->clear();
  return line.substr(first, last - first + 1);
}

std::string ReadKeyringToken(std::string* reason) {
  lumetra::base::ProcessOptions options;
  options.argv = {"secret-tool", "lookup", "service", "lumetra-velmo"};
  options.stderrMode = lumetra::base::ChildStream::kDiscard;
  options.timeLimit = std::chrono::seconds(3);
  const lumetra::base::ProcessResult result = lumetra::base::RunProcess(options);
  // Tested before the exit status, so a missing program is told apart from a missing token.
  if (!result.started) {
    if (reason) *reason = "no desktop keyring (secret-tool)";
    return "";
  }
  std::string token = result.output;
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r' || token.back() == ' ')) token.pop_back();
  // A failed lookup and an empty secret give the same reason.
  if (!result.Succeeded() || token.empty()) {
    if (reason) *reason = "no Velmo token in the desktop keyring";
    return "";
  }
  if (reason) reason->clear();
  return token;
}
