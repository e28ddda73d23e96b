#pragma once
// The fake web service of shared/repro/network (a Python script on 127.0.0.1
// that answers a bounded number of requests and then exits): "big" sends an
// answer of N bytes as fast as it can, "trickle" sends "200 OK" and then one
// byte every half second for N seconds. For the tests of the clients' answer
// caps and deadlines.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/child_process.h"
#include "tests/support/shared_data.h"

namespace lumetra::testing {

class FakeService {
 public:
  FakeService(const std::string& mode, const std::string& argument, int requests = 1) {
    const std::filesystem::path script = SharedFile("repro/network/fake_service.py");
    if (script.empty()) return;
    port_ = FreePort();
    child_ = base::ChildProcess::Create();
    std::string error;
    if (!child_->Start("/usr/bin/python3",
                       {script.string(), mode, std::to_string(port_), std::to_string(requests), argument}, &error))
      child_.reset();
  }
  ~FakeService() {
    if (!child_) return;
    child_->Terminate();
    for (int i = 0; i < 3000 && !child_->Finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // False when the script or Python is not there (the test skips then).
  bool Started() const { return child_ != nullptr; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Runs `request` until it gets past connecting (the script may not listen
  // yet; a probe connection would use up one of its answers), for at most a
  // minute. `refused` tells a connection refused from any other outcome.
  template <typename Result>
  static Result Once(const std::function<Result()>& request, const std::function<bool(const Result&)>& refused) {
    Result result = request();
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (refused(result) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      result = request();
    }
    return result;
  }

 private:
  static int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
  }

  int port_ = 0;
  std::unique_ptr<base::ChildProcess> child_;
};

}  // namespace lumetra::testing
