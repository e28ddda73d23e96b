/*
 * Runs the assistant's transport against servers on this machine and checks what it sends, refuses
 * and reports. TestCertificates makes a small certificate chain, LoopbackTlsServer serves it, and
 * the pin tests compare the server's request count before and after a post to prove that a refused
 * request never arrived. The plain http tests use the support servers, and the host rules are also
 * tested directly through IsLoopbackHost and PinLookupKey.
 */
#include "app/assistant/assistant_transport.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/text.h"
#include "tests/support/fake_service.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_folder.h"

namespace {

using lumetra::testing::HttpAnswer;
using lumetra::testing::HttpRequestSeen;
using lumetra::testing::LoopbackHttpServer;

// A certificate authority of the test and a server certificate for
// "localhost" that it signed, made afresh for each run.
struct TestCertificates {
  TestCertificates() {
    // The authority comes first because its key signs the server's certificate and its subject
    // becomes that certificate's issuer.
    caKey = NewKey();
    ca = NewCertificate(caKey, "Lumetra test CA", nullptr, caKey, true);
    serverKey = NewKey();
    server = NewCertificate(serverKey, "localhost", ca, caKey, false);
  }
  ~TestCertificates() {
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(serverKey);
    EVP_PKEY_free(caKey);
  }
  // Makes a new P-256 key that the caller owns; here the destructor frees both keys.
  static EVP_PKEY* NewKey() {
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx, NID_X9_62_prime256v1);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    return key;
  }
  // A null issuer makes the certificate self-signed: it names itself as issuer, and issuerKey must
  // then be its own key. The caller owns the result.
  static X509* NewCertificate(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuerKey, bool isCa) {
    X509* c = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(c, 2);
    // Both certificates carry the same issuer name, so their serial numbers have to differ.
    ASN1_INTEGER_set(X509_get_serialNumber(c), isCa ? 1 : 2);
    // Valid from an hour ago until an hour from now, so it already holds when the handshake runs.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 3600);
    X509_set_pubkey(c, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(c));
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, issuer ? issuer : c, c, nullptr, nullptr, 0);
    // The server needs the alternative name because the client checks the host in the URL against
    // it. The authority has none, and the loop skips its null value. CA:TRUE is what lets it sign
    // the other certificate.
    const char* extensions[][2] = {{"basicConstraints", isCa ? "critical,CA:TRUE" : "CA:FALSE"},
                                   {"subjectAltName", isCa ? nullptr : "DNS:localhost"}};
    for (const auto& e : extensions) {
      if (!e[1]) continue;
      X509_EXTENSION* ext = X509V3_EXT_conf(nullptr, &v3, e[0], e[1]);
      X509_add_ext(c, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // Signing comes last, as the signature covers every field and extension set above.
    X509_sign(c, issuerKey, EVP_sha256());
    return c;
  }
  // Computes a pin the way the transport's KeyDigest does: SHA-256 over the DER public key info,
  // then Base64. The 32 bytes give 44 characters, the last one a padding sign.
  static std::string Digest(X509* c) {
    unsigned char* der = nullptr;
    const int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(c), &der);
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(der, size_t(n), digest, &length, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    return lumetra::base::Base64Encode(std::string(reinterpret_cast<char*>(digest), length));
  }
  // Writes the authority as PEM, the form in which PinSet::caFile hands it to libcurl as the
  // trusted root.
  void WriteCa(const std::filesystem::path& path) const {
    FILE* f = std::fopen(path.c_str(), "w");
    PEM_write_X509(f, ca);
    std::fclose(f);
  }
  EVP_PKEY* caKey;
  X509* ca;
  EVP_PKEY* serverKey;
  X509* server;
};

// An https server on the loopback address that answers every request with 200
// and "{}", counting the requests it read.
class LoopbackTlsServer {
 public:
  explicit LoopbackTlsServer(const TestCertificates& certs) {
    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context_, certs.server);
    // The add1 call takes its own reference, so the certificate stays owned by certs, whose
    // destructor still frees it.
    SSL_CTX_add1_chain_cert(context_, certs.ca);
    SSL_CTX_use_PrivateKey(context_, certs.serverKey);
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one at bind; getsockname then reads it back
    // for Url.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 8);
    socklen_t length = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    // The thread starts last because Serve uses the context and the listening socket at once.
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackTlsServer() {
    // The order matters: the thread must have ended before its socket is closed and its context
    // freed. An idle Serve sees the flag within one poll of 50 ms.
    stop_ = true;
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(context_);
  }
  std::string Url() const { return "https://localhost:" + std::to_string(port_) + "/api/chat"; }
  int Requests() const { return requests_; }

 private:
  // Serves one connection at a time, each for a single request.
  void Serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // The short wait lets the loop look at stop_ again even when no client comes.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      SSL* ssl = SSL_new(context_);
      SSL_set_fd(ssl, connection);
      // A client that refuses the certificate breaks off the handshake, so this fails and nothing
      // is counted.
      if (SSL_accept(ssl) == 1) {
        char buffer[8192];
        std::string request;
        // Reads up to the blank line that ends the headers; the body is not waited for.
        while (request.find("\r\n\r\n") == std::string::npos) {
          const int n = SSL_read(ssl, buffer, sizeof buffer);
          if (n <= 0) break;
          request.append(buffer, size_t(n));
        }
        if (!request.empty()) {
          // Counted before the reply is written, so a client that has its answer is sure to find
          // the new count.
          ++requests_;
          const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
          SSL_write(ssl, reply.data(), int(reply.size()));
        }
      }
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ::close(connection);
    }
  }
  SSL_CTX* context_;
  int listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

TEST(AssistantTransport, PinnedHostsNeedAChainWithAPinnedKey) {
  const TestCertificates certs;
  TestFolder folder;
  certs.WriteCa(folder / "ca.pem");
  // Declared after certs and folder and so destroyed before them.
  LoopbackTlsServer server(certs);
  struct Case {
    const char* name;
    std::vector<std::string> hosts, keys;
    bool ok;
    std::string errorStart;
  };
  // Any key of the chain is enough, the server's or the authority's. The made-up pin has the 44
  // characters of a real digest, and it does no harm in the last case because that host is not the
  // one posted to.
  const Case cases[] = {
      {"the server's own key pinned", {"localhost"}, {TestCertificates::Digest(certs.server)}, true, ""},
      {"the authority's key pinned", {"localhost"}, {TestCertificates::Digest(certs.ca)}, true, ""},
      {"no key of the chain pinned", {"localhost"}, {std::string(43, 'A') + "="}, false,
       "TLS pin check failed for localhost: no pinned key in the certificate chain (keys: "},
      {"the host is not pinned", {"example.invalid"}, {std::string(43, 'A') + "="}, true, ""},
  };
  for (const Case& c : cases) {
    // The test authority replaces the system's trusted ones, so the chain itself is accepted in
    // every case and only the pins decide.
    auto transport = MakePinnedTransport("Lumetra test", PinSet{c.hosts, c.keys, (folder / "ca.pem").string()});
    const int before = server.Requests();
    const PostResult r = transport->Post(server.Url(), {"Content-Type: application/json"}, "{\"q\":1}", 5000);
    EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.error;
    // Searching backwards from position 0 tests for a prefix; the digests that follow it in the
    // message change with each run.
    EXPECT_EQ(r.error.rfind(c.errorStart, 0), 0u) << c.name << ": " << r.error;
    if (c.ok) {
      EXPECT_EQ(r.status, 200) << c.name;
      EXPECT_EQ(r.body, "{}") << c.name;
      EXPECT_EQ(server.Requests(), before + 1) << c.name;
    } else {
      // The handshake was broken off, so there was no HTTP answer to take a status from.
      EXPECT_EQ(r.status, 0) << c.name;
      // Refused before any byte of the request left.
      EXPECT_EQ(server.Requests(), before) << c.name;
    }
  }
  // A chain the system does not trust is refused even with its key pinned.
  const TestCertificates stranger;
  // This authority has the same name but another key, so it cannot vouch for the server's
  // certificate. The server's key is pinned correctly, which leaves the missing trust as the only
  // ground for refusal.
  stranger.WriteCa(folder / "other_ca.pem");
  auto untrusted = MakePinnedTransport(
      "t", PinSet{{"localhost"}, {TestCertificates::Digest(certs.server)}, (folder / "other_ca.pem").string()});
  const int before = server.Requests();
  const PostResult refused = untrusted->Post(server.Url(), {}, "", 5000);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "TLS pin check failed for localhost: certificate chain not trusted");
  EXPECT_EQ(server.Requests(), before);
  // The chain's digests are listed, one blank before each.
  auto unpinned = MakePinnedTransport("t", PinSet{{"localhost"}, {"x"}, (folder / "ca.pem").string()});
  // The pin "x" can never equal a 44-character digest, so the post fails and its message lists the
  // chain's keys.
  const std::string error = unpinned->Post(server.Url(), {}, "", 5000).error;
  EXPECT_NE(error.find(" " + TestCertificates::Digest(certs.server)), std::string::npos) << error;
}

TEST(AssistantTransport, PlainAnswersAndRefusalsWithoutTls) {
  // Declared before the server whose handler writes to them by reference, so they outlive it.
  std::string seenBody, seenHead;
  LoopbackHttpServer server([&](const HttpRequestSeen& r) {
    seenBody = r.body;
    seenHead = r.head;
    return HttpAnswer{500, "{\"error\":\"busy\"}"};
  });
  auto transport = MakePinnedTransport("Lumetra", PinSet{{"pinned.example"}, {"k"}, {}});
  const PostResult r = transport->Post(server.BaseUrl() + "/v1", {"Content-Type: application/json"}, "{}", 3000);
  // An HTTP error status is still a successful post: ok says only that the whole answer was read.
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "{\"error\":\"busy\"}");
  EXPECT_EQ(seenBody, "{}");
  EXPECT_NE(seenHead.find("\r\nContent-Type: application/json"), std::string::npos);

  EXPECT_EQ(transport->Post("", {}, "", 1000).error, "bad URL: ");
  // The host has 308 characters, 300 and ".example", and SplitUrl takes at most 255.
  EXPECT_EQ(transport->Post("https://" + std::string(300, 'a') + ".example/x", {}, "", 1000).error.rfind("bad URL: ", 0),
            0u);
  // The lookup key drops case and trailing dots, so this spelling still meets the pin on
  // pinned.example. The message shows the host in lowercase with its dots kept.
  EXPECT_EQ(transport->Post("http://Pinned.Example../x", {}, "", 1000).error,
            "refused: pinned.example.. is reached only over https");

  LoopbackHttpServer silent([](const HttpRequestSeen&) { return HttpAnswer{}; }, /*silent=*/true);
  // With 1000 ms the transport gives up after about one second without bytes, and after four
  // seconds at the latest.
  EXPECT_EQ(transport->Post(silent.BaseUrl() + "/x", {}, "{}", 1000).error, "timed out");
}

TEST(AssistantTransport, TokensGoOnlyOverHttpsOrToThisMachine) {
  // No host is pinned here, so the refusals below come from the rule on secrets alone.
  auto transport = MakePinnedTransport("Lumetra", PinSet{});
  // Refused before any name is looked up: nothing leaves the machine.
  for (const char* header : {"Authorization: Bearer secret", "x-api-key: secret", "X-Token: s"}) {
    const PostResult r = transport->Post("http://service.example.invalid/api/ai/chat", {header}, "{}", 1000);
    EXPECT_FALSE(r.ok) << header;
    EXPECT_EQ(r.error, "refused: the service's token is sent only over https, not to http://service.example.invalid")
        << header;
  }
  LoopbackHttpServer server([](const HttpRequestSeen&) { return HttpAnswer{200, "{}"}; });
  EXPECT_TRUE(transport->Post(server.BaseUrl() + "/api/ai/chat", {"Authorization: Bearer t"}, "{}", 3000).ok);
  // The name localhost reaches the loopback server, not whatever a lookup says.
  const std::string port = server.BaseUrl().substr(server.BaseUrl().rfind(':'));
  EXPECT_TRUE(transport->Post("http://localhost" + port + "/api/ai/chat", {"Authorization: Bearer t"}, "{}", 3000).ok);
  // A name that merely begins like a loopback address is a name like any other.
  for (const char* url : {"http://127.evil.example/api", "http://127.0.0.1.evil.example/api",
                          "http://localhost.evil.example/api"}) {
    const PostResult r = transport->Post(url, {"Authorization: Bearer secret"}, "{}", 1000);
    // Only the start is compared, since the message ends with the host of each URL.
    EXPECT_EQ(r.error.rfind("refused: the service's token is sent only over https", 0), 0u) << url << ": " << r.error;
  }
}

// Loopback is decided from the address: the 127.0.0.0/8 and ::1 literals and
// the name localhost, never from how a name begins.
TEST(AssistantTransport, LoopbackIsTheAddressNotTheSpelling) {
  const struct {
    const char* key;
    bool loopback;
  } cases[] = {
      {"localhost", true},        {"127.0.0.1", true},          {"127.255.3.4", true},
      {"[::1]", true},            {"::1", true},                {"[0:0:0:0:0:0:0:1]", true},
      {"[::ffff:127.0.0.1]", true}, {"127.evil.example", false}, {"127.0.0.1.evil.example", false},
      {"localhost.evil.example", false}, {"evil-localhost", false}, {"128.0.0.1", false},
      {"10.0.0.1", false},        {"[::2]", false},             {"[::ffff:10.0.0.1]", false},
      {"127.0.0.256", false},     {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackHost(c.key), c.loopback) << c.key;
  // IsLoopbackHost compares the name exactly, so callers pass it through PinLookupKey first.
  EXPECT_TRUE(IsLoopbackHost(PinLookupKey("LocalHost.")));
}

// The fake service's answers: one far beyond the cap, and one that trickles a
// byte every half second for longer than the deadline of a request.
TEST(AssistantTransport, AnswersAreCappedAndEveryRequestHasADeadline) {
  auto transport = MakePinnedTransport("Lumetra", PinSet{});
  // Recognises libcurl's "could not connect" in the text that Post builds. The colon keeps codes
  // such as 77 from matching.
  const auto refused = [](const PostResult& r) { return r.error.find("curl error 7:") != std::string::npos; };
  {
    // Asks for 24 MiB, 8 more than the transport holds.
    lumetra::testing::FakeService big("big", std::to_string(kAssistantAnswerLimit + (8u << 20)));
    if (!big.Started()) GTEST_SKIP() << "fake service not found";
    const PostResult r = lumetra::testing::FakeService::Once<PostResult>(
        [&] { return transport->Post(big.Url("/api/ai/chat"), {}, "{}", 20000); }, refused);
    EXPECT_FALSE(r.ok);
    // The transport reports the overflow before it looks at libcurl's own code, so the message
    // names the limit and not a write error.
    EXPECT_EQ(r.error, "read failed (the answer is larger than " + std::to_string(kAssistantAnswerLimit) + " bytes)");
    EXPECT_TRUE(r.body.empty());
  }
  {
    // Without the deadline the post ends well only when the service stops, after 120 s.
    lumetra::testing::FakeService trickle("trickle", "120");
    // At 1500 ms the stall rule needs two seconds below one byte per second, which two bytes per
    // second never meet. Only the limit on the whole exchange, 4 x 1500 ms = 6 s, can end this
    // post.
    const PostResult r = lumetra::testing::FakeService::Once<PostResult>(
        [&] { return transport->Post(trickle.Url("/api/ai/chat"), {}, "{}", 1500); }, refused);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "timed out");
  }
}

TEST(AssistantTransport, HostKeysIgnoreCaseAndTrailingDots) {
  EXPECT_EQ(PinLookupKey("API.Example.COM.."), "api.example.com");
  // The letter takes two bytes in UTF-8 and each becomes its own question mark, so the key cannot
  // equal a pinned ASCII host name.
  EXPECT_EQ(PinLookupKey("b\xC3\xBCro.example"), "b??ro.example");
}

}  // namespace
