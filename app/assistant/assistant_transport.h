#pragma once
// The one way the program posts to the AI service: a URL, header lines, a body
// and a time-out in; the HTTP status and the answer's bytes out. A status other
// than 2xx is no failure of the transport; callers judge it. Self-tests put
// scripted transports in its place.
//
// On this system the transport is libcurl over OpenSSL. Requests to the
// service's own hosts go only over https, and only when the certificate chain
// that the system trusts holds one of the pinned public keys. A request that
// carries a token or key goes only over https (or to this machine itself,
// IsLoopbackHost);
// its answer is held up to kAssistantAnswerLimit bytes, and the whole exchange
// ends within four times its time-out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The most of an answer the transport holds; a longer one fails the post.
inline constexpr size_t kAssistantAnswerLimit = 16u << 20;

struct PostResult {
  bool ok = false;    // a response was received and its whole body read
  int32_t status = 0; // HTTP status; 0 when no response came
  std::string body;   // the answer's bytes as received (partial when reading failed)
  std::string error;  // empty when ok
};

class IAssistantTransport {
 public:
  virtual ~IAssistantTransport() = default;
  virtual PostResult Post(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
                          int32_t timeoutMs) = 0;
};

// The hosts whose requests are checked and the keys their chains must hold
// (SHA-256 of a certificate's DER SubjectPublicKeyInfo, Base64 with padding).
struct PinSet {
  std::vector<std::string> hosts;  // lowercase ASCII, no trailing dot
  std::vector<std::string> keys;
  // The certificate authorities to trust instead of the system's (tests only).
  std::string caFile;
};

// The pins in force, comma-separated lists: the environment variables
// LUMETRA_ASSISTANT_PINNED_HOSTS and LUMETRA_ASSISTANT_PINNED_KEYS when set (an
// installation's own setting), else the build's values (the CMake cache
// variables of the same names). Read once per run.
const PinSet& BuildPinSet();

// The system's transport with the build's pins; userAgent in UTF-8.
std::unique_ptr<IAssistantTransport> MakeWinHttpTransport(std::string userAgent);
// The same with other pins (tests).
std::unique_ptr<IAssistantTransport> MakePinnedTransport(std::string userAgent, PinSet pins);

// The lookup key of a host: lowercase, trailing dots removed; a host with a
// byte outside ASCII never matches (it becomes "?").
std::string PinLookupKey(const std::string& host);

// This machine itself, where a token may go over plain http, decided from the
// address the request goes to (a host's lookup key): an IPv4 address in
// 127.0.0.0/8, the IPv6 loopback [::1] (or an IPv4-mapped 127 address), or the
// name localhost, which the transport connects to 127.0.0.1 or [::1] itself
// instead of looking it up. Any other name, "127.example" among them, is not.
bool IsLoopbackHost(const std::string& key);
