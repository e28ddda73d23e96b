#pragma once
// A small HTTP/1.1 server on the loopback address for tests of the program's
// web requests: it accepts one connection at a time, reads the request (head
// and a Content-Length body), records it, and answers with the status and body
// that the test's responder gives. With `silent` it accepts and never answers
// (a service that hangs). Never used outside tests; nothing leaves the machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumetra::testing {

struct HttpRequestSeen {
  std::string method, path, head, body;
};

struct HttpAnswer {
  HttpAnswer(int s = 200, std::string b = {}, std::string h = {})
      : status(s), body(std::move(b)), extraHeaders(std::move(h)) {}
  int status;
  std::string body;
  std::string extraHeaders;  // lines ending in "\r\n"
  std::string raw;           // when set, sent as it is in place of the reply (a broken answer)
};

class LoopbackHttpServer {
 public:
  using Responder = std::function<HttpAnswer(const HttpRequestSeen&)>;

  explicit LoopbackHttpServer(Responder responder, bool silent = false)
      : responder_(std::move(responder)), silent_(silent) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackHttpServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<HttpRequestSeen> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    std::vector<int> held;  // connections of a silent server, closed at the end
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      if (silent_) {
        held.push_back(connection);
        continue;
      }
      HttpRequestSeen request;
      if (Read(connection, request)) {
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(request);
        }
        const HttpAnswer answer = responder_(request);
        const std::string reply = !answer.raw.empty()
                                      ? answer.raw
                                      : "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\nContent-Length: " +
                                            std::to_string(answer.body.size()) + "\r\nConnection: close\r\n" +
                                            answer.extraHeaders + "\r\n" + answer.body;
        for (size_t done = 0; done < reply.size();) {
          const ssize_t n = ::send(connection, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
          if (n <= 0) break;
          done += size_t(n);
        }
      }
      ::close(connection);
    }
    for (int c : held) ::close(c);
  }

  static bool Read(int connection, HttpRequestSeen& request) {
    std::string data;
    char buffer[65536];
    size_t headEnd = std::string::npos, wanted = 0;
    for (;;) {
      pollfd p{connection, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      data.append(buffer, size_t(n));
      if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
        request.head = data.substr(0, headEnd);
        const size_t at = Lower(request.head).find("content-length:");
        if (at != std::string::npos) wanted = std::stoul(request.head.substr(at + 15));
        // A client that waits for leave to send its body gets it at once.
        if (Lower(request.head).find("expect: 100-continue") != std::string::npos && data.size() < headEnd + 4 + wanted)
          ::send(connection, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL);
      }
      if (headEnd != std::string::npos && data.size() >= headEnd + 4 + wanted) break;
    }
    request.body = data.substr(headEnd + 4, wanted);
    const size_t space = request.head.find(' ');
    request.method = request.head.substr(0, space);
    request.path = request.head.substr(space + 1, request.head.find(' ', space + 1) - space - 1);
    return true;
  }
  static std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  Responder responder_;
  bool silent_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<HttpRequestSeen> requests_;
  std::thread thread_;
};

}  // namespace lumetra::testing
