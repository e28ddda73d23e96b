/*
 * Runs one blocking libcurl transfer per call and folds its outcome into an HttpResponse. Get and
 * PostJson both end in Perform, which takes a null body pointer as the sign for a GET. libcurl
 * hands the arriving bytes to AppendCappedAnswer, which fills the response's body through a
 * CappedAnswer on Perform's stack. The constructor does the process-wide libcurl set-up, which has
 * to come before Perform makes a handle.
 */
#include "app/support/http_client.h"

#include "base/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

size_t AppendCappedAnswer(char* data, size_t size, size_t count, void* answer) {
  auto* sink = static_cast<CappedAnswer*>(answer);
  const size_t n = size * count;
  // The min keeps the unsigned subtraction from wrapping. With a cap of 1000 and 990 bytes held,
  // 10 more fit and 11 are refused whole.
  if (n > sink->cap - std::min(sink->cap, sink->body->size())) {
    sink->overflowed = true;
    return 0;  // stops the transfer
  }
  sink->body->append(data, n);
  return n;
}

HttpClient::HttpClient(int timeoutMs, std::string userAgent, size_t maxAnswerBytes)
    : timeoutMs_(timeoutMs), userAgent_(std::move(userAgent)), maxAnswerBytes_(maxAnswerBytes) {
  // Once per process; libcurl is never cleaned up globally (other threads may
  // still be making requests when the program ends).
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

HttpResponse HttpClient::Get(const std::string& url) const { return Perform(url, nullptr); }

HttpResponse HttpClient::PostJson(const std::string& url, std::string_view json) const { return Perform(url, &json); }

HttpResponse HttpClient::Perform(const std::string& url, const std::string_view* postBody) const {
  HttpResponse response;
  CURL* curl = curl_easy_init();
  if (!curl) {
    response.error = "curl init failed";
    return response;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendCappedAnswer);
  CappedAnswer sink{&response.body, maxAnswerBytes_};
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs_));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs_));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent_.c_str());
  curl_slist* headers = nullptr;
  if (postBody) {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Accept: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // The explicit size keeps libcurl from measuring with strlen a view that may hold zero bytes
    // or lack a terminator. The bytes are not copied, so they must outlive the transfer.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->data());
  }
  const CURLcode result = curl_easy_perform(curl);
  // Asked before the result, because libcurl reports a refused block only as a general write
  // error.
  if (sink.overflowed) {
    response.body.clear();
    response.error = "the answer is larger than " + std::to_string(maxAnswerBytes_) + " bytes";
  } else if (result != CURLE_OK) {
    response.error = curl_easy_strerror(result);
  } else {
    response.ok = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  }
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  return response;
}

std::string UrlEncode(std::string_view text) { return lumetra::base::PercentEncode(text, "-._~"); }
