#pragma once
// A small blocking HTTP client over libcurl for the program's requests to the
// maker's web service. Every request uses a fresh transfer handle, so a client
// carries only its settings; requests block the calling thread (workers only).
#include <cstddef>
#include <string>
#include <string_view>

// The most of an answer a client holds unless told otherwise: the service's
// answers are small JSON texts.
inline constexpr size_t kHttpAnswerLimit = 4u << 20;

struct HttpResponse {
  bool ok = false;    // the transfer completed; says nothing about the status
  long status = 0;    // HTTP status of the answer; 0 when the transfer did not complete
  std::string body;   // the answer's bytes as they arrived (also those before a failure)
  std::string error;  // why the transfer failed; empty when ok
};

class HttpClient {
 public:
  // timeoutMs: both the connection time-out and the time-out of the whole transfer.
  // An answer longer than maxAnswerBytes fails the request ("the answer is larger than N bytes").
  HttpClient(int timeoutMs, std::string userAgent, size_t maxAnswerBytes = kHttpAnswerLimit);

  HttpResponse Get(const std::string& url) const;
  // Posts the body as "application/json" (any bytes; the length is given explicitly).
  HttpResponse PostJson(const std::string& url, std::string_view json) const;

 private:
  HttpResponse Perform(const std::string& url, const std::string_view* postBody) const;

  int timeoutMs_;
  std::string userAgent_;
  size_t maxAnswerBytes_;
};

// An answer gathered by a libcurl write callback up to a cap: past it the
// callback refuses the bytes, which stops the transfer, and sets overflowed.
struct CappedAnswer {
  std::string* body = nullptr;
  size_t cap = 0;
  bool overflowed = false;
};
// The write callback (CURLOPT_WRITEFUNCTION) for a CappedAnswer given as its data.
size_t AppendCappedAnswer(char* data, size_t size, size_t count, void* answer);

// Percent-encoding of one URL component: letters, digits and - . _ ~ stay, every
// other byte becomes %XX in upper case.
std::string UrlEncode(std::string_view text);
