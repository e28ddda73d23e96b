#include "app/assistant/assistant_transport.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "app/support/http_client.h"
#include "base/text.h"

#ifndef LUMETRA_ASSISTANT_PINNED_HOSTS
#define LUMETRA_ASSISTANT_PINNED_HOSTS ""
#endif
#ifndef LUMETRA_ASSISTANT_PINNED_KEYS
#define LUMETRA_ASSISTANT_PINNED_KEYS ""
#endif

namespace {

// What the pin check found, per request.
struct PinCheckState {
  bool failed = false;
  bool checked = false;  // the server's chain held a pinned key in this connection's handshake
  std::string message;
  std::string host;
  const PinSet* pins = nullptr;
};

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) items.push_back(item);
  return items;
}

// A header line that carries a secret: the bearer token, or a key.
bool CarriesSecret(const std::string& line) {
  std::string name = line.substr(0, line.find(':'));
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name == "authorization" || name == "proxy-authorization" || name.find("key") != std::string::npos ||
         name.find("token") != std::string::npos;
}

std::string FromEnvironmentOr(const char* name, const char* built) {
  const char* value = std::getenv(name);
  return value ? value : built;
}

// Base64 of the SHA-256 digest of the certificate's DER SubjectPublicKeyInfo;
// empty when it cannot be made.
std::string KeyDigest(X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
  if (length <= 0) return {};
  unsigned char digest[32];
  unsigned int digestLength = 0;
  const bool hashed = EVP_Digest(der, size_t(length), digest, &digestLength, EVP_sha256(), nullptr) == 1;
  OPENSSL_free(der);
  if (!hashed || digestLength != 32) return {};
  return lumetra::base::Base64Encode(std::string(reinterpret_cast<char*>(digest), digestLength));
}

// Runs in the TLS handshake once the system's validation has passed the whole
// chain (the call for the server's own certificate, depth 0), before any byte
// of the request is sent.
int VerifyPinnedChain(int preverified, X509_STORE_CTX* store) {
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* state = ssl ? static_cast<PinCheckState*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
  if (!state) return 0;
  const auto refuse = [state](const std::string& reason) {
    state->failed = true;
    state->message = "TLS pin check failed for " + state->host + ": " + reason;
    return 0;
  };
  // A pinned key does not make an untrusted chain acceptable.
  if (!preverified) return refuse("certificate chain not trusted");
  if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(store);
  if (!chain || sk_X509_num(chain) == 0) return refuse("cannot build the certificate chain");
  std::string seen;
  bool matched = false;
  for (int i = 0; chain && i < sk_X509_num(chain); ++i) {
    const std::string key = KeyDigest(sk_X509_value(chain, i));
    seen += " " + key;
    if (!key.empty() && std::find(state->pins->keys.begin(), state->pins->keys.end(), key) != state->pins->keys.end())
      matched = true;
  }
  if (matched) {
    state->checked = true;
    return 1;
  }
  return refuse("no pinned key in the certificate chain (keys:" + seen + ")");
}

// Runs once the connection stands, before the first byte of the request goes
// out: a request to a pinned host whose server certificate was never checked
// in the handshake is not sent.
int SendOnlyAfterThePinCheck(void* user, char*, char*, int, int) {
  auto* state = static_cast<PinCheckState*>(user);
  if (!state->failed && !state->checked) {
    state->failed = true;
    state->message = "TLS pin check: no server certificate for " + state->host;
  }
  return state->failed ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

CURLcode InstallPinCheck(CURL*, void* sslContext, void* user) {
  auto* context = static_cast<SSL_CTX*>(sslContext);
  SSL_CTX_set_app_data(context, user);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, VerifyPinnedChain);
  return CURLE_OK;
}

class CurlTransport final : public IAssistantTransport {
 public:
  CurlTransport(std::string userAgent, PinSet pins) : userAgent_(std::move(userAgent)), pins_(std::move(pins)) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
  }

  PostResult Post(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
                  int32_t timeoutMs) override {
    PostResult result;
    std::string scheme, host, port;
    if (!SplitUrl(url, scheme, host, port)) {
      result.error = "bad URL: " + url;
      return result;
    }
    std::string shown = host;  // lowercase, trailing dots kept
    for (char& c : shown) c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string key = PinLookupKey(host);
    const bool pinned = std::find(pins_.hosts.begin(), pins_.hosts.end(), key) != pins_.hosts.end();
    if (pinned && scheme != "https") {
      result.error = "refused: " + shown + " is reached only over https";
      return result;
    }
    // A token or key never travels in clear text, whatever the address says.
    if (scheme != "https" && !IsLoopbackHost(key) &&
        std::any_of(headers.begin(), headers.end(), CarriesSecret)) {
      result.error = "refused: the service's token is sent only over https, not to " + scheme + "://" + shown;
      return result;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
      result.error = "request failed (curl init failed)";
      return result;
    }
    // The name localhost is taken to this machine's own addresses, never
    // looked up: what the loopback test allowed goes where it was decided.
    curl_slist* resolve = nullptr;
    if (key == "localhost") {
      resolve = curl_slist_append(resolve, (host + ":" + port + ":127.0.0.1,[::1]").c_str());
      curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
    }
    curl_slist* list = nullptr;
    for (const std::string& line : headers) list = curl_slist_append(list, line.c_str());
    // No "Expect: 100-continue": the body goes with the request.
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent_.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    CappedAnswer sink{&result.body, kAssistantAnswerLimit};
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendCappedAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // Redirects are not followed: the token would go with them.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // One time-out for each phase: connecting, and then each wait for bytes;
    // and the whole exchange within the four phases' time (a server that
    // trickles a byte now and then would otherwise hold the request open).
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, long((timeoutMs + 999) / 1000)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(std::max<int64_t>(1, 4 * int64_t(timeoutMs))));
    if (!pins_.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, pins_.caFile.c_str());
    PinCheckState pin;
    pin.host = shown;
    pin.pins = &pins_;
    if (pinned) {
      // A fresh TLS context per request, so that the check is never skipped by
      // a session or connection kept from an earlier post.
      curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
      curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
      if (curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, InstallPinCheck) != CURLE_OK ||
          curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &pin) != CURLE_OK ||
          curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, SendOnlyAfterThePinCheck) != CURLE_OK ||
          curl_easy_setopt(curl, CURLOPT_PREREQDATA, &pin) != CURLE_OK) {
        curl_slist_free_all(list);
        curl_easy_cleanup(curl);
        curl_slist_free_all(resolve);
        result.error = "TLS pin check setup failed";
        return result;
      }
    }
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    curl_slist_free_all(resolve);
    if (pin.failed) {
      result.body.clear();
      result.error = pin.message;
    } else if (sink.overflowed) {
      result.body.clear();
      result.status = int32_t(status);
      result.error = "read failed (the answer is larger than " + std::to_string(kAssistantAnswerLimit) + " bytes)";
    } else if (code == CURLE_OK) {
      result.ok = true;
      result.status = int32_t(status);
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
      result.error = "timed out";
    } else if (code == CURLE_RECV_ERROR || code == CURLE_PARTIAL_FILE || code == CURLE_WRITE_ERROR) {
      result.status = int32_t(status);
      result.error = std::string("read failed (") + curl_easy_strerror(code) + ")";
    } else {
      result.error = "request failed (curl error " + std::to_string(int(code)) + ": " + curl_easy_strerror(code) + ")";
    }
    return result;
  }

 private:
  static bool SplitUrl(const std::string& url, std::string& scheme, std::string& host, std::string& port) {
    CURLU* handle = curl_url();
    if (!handle) return false;
    char* s = nullptr;
    char* h = nullptr;
    char* n = nullptr;
    char* p = nullptr;
    const bool split = !url.empty() && curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                       curl_url_get(handle, CURLUPART_SCHEME, &s, 0) == CURLUE_OK &&
                       curl_url_get(handle, CURLUPART_HOST, &h, 0) == CURLUE_OK &&
                       curl_url_get(handle, CURLUPART_PORT, &n, CURLU_DEFAULT_PORT) == CURLUE_OK &&
                       curl_url_get(handle, CURLUPART_PATH, &p, 0) == CURLUE_OK;
    if (split) {
      scheme = s;
      host = h;
      port = n;
    }
    const bool fits = split && host.size() < 256 && std::string(p).size() < 2048;
    curl_free(s);
    curl_free(h);
    curl_free(n);
    curl_free(p);
    curl_url_cleanup(handle);
    return fits;
  }

  std::string userAgent_;
  PinSet pins_;
};

}  // namespace

bool IsLoopbackHost(const std::string& key) {
  if (key == "localhost") return true;
  std::string literal = key;
  if (literal.size() >= 2 && literal.front() == '[' && literal.back() == ']') literal = literal.substr(1, literal.size() - 2);
  in_addr v4{};
  if (::inet_pton(AF_INET, literal.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, literal.c_str(), &v6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  }
  return false;
}

std::string PinLookupKey(const std::string& host) {
  std::string key;
  for (const char c : host) key += static_cast<unsigned char>(c) < 128 ? char(std::tolower(static_cast<unsigned char>(c))) : '?';
  while (!key.empty() && key.back() == '.') key.pop_back();
  return key;
}

const PinSet& BuildPinSet() {
  static const PinSet pins{
      SplitList(FromEnvironmentOr("LUMETRA_ASSISTANT_PINNED_HOSTS", LUMETRA_ASSISTANT_PINNED_HOSTS)),
      SplitList(FromEnvironmentOr("LUMETRA_ASSISTANT_PINNED_KEYS", LUMETRA_ASSISTANT_PINNED_KEYS)), {}};
  return pins;
}

std::unique_ptr<IAssistantTransport> MakeWinHttpTransport(std::string userAgent) {
  return std::make_unique<CurlTransport>(std::move(userAgent), BuildPinSet());
}

std::unique_ptr<IAssistantTransport> MakePinnedTransport(std::string userAgent, PinSet pins) {
  return std::make_unique<CurlTransport>(std::move(userAgent), std::move(pins));
}
