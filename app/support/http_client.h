#pragma once
// A small blocking HTTP client over libcurl for the program's requests to the
// maker's web service. Every request uses a fresh transfer handle, so a client
// carries only its settings; requests block the calling thread (workers only).
#include <string>
#include <string_view>

struct HttpResponse {
  bool ok = false;    // the transfer completed; says nothing about the status
  long status = 0;    // HTTP status of the answer; 0 when the transfer did not complete
  std::string body;   // the answer's bytes as they arrived (also those before a failure)
  std::string error;  // why the transfer failed; empty when ok
};

class HttpClient {
 public:
  // timeoutMs: both the connection time-out and the time-out of the whole transfer.
  HttpClient(int timeoutMs, std::string userAgent);

  HttpResponse Get(const std::string& url) const;
  // Posts the body as "application/json" (any bytes; the length is given explicitly).
  HttpResponse PostJson(const std::string& url, std::string_view json) const;

 private:
  HttpResponse Perform(const std::string& url, const std::string_view* postBody) const;

  int timeoutMs_;
  std::string userAgent_;
};

// Percent-encoding of one URL component: letters, digits and - . _ ~ stay, every
// other byte becomes %XX in upper case.
std::string UrlEncode(std::string_view text);
