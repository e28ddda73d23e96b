/*
 * Folds names into the keys and comparisons that the symbol tables rely on. upper_key sends pure
 * ASCII names straight to ascii_upper and others through ICU, falling back to ascii_upper when ICU
 * reports failure, so it yields a key for any input.
 */
#include "tables/name_key.h"

#include <unicode/ucasemap.h>

#include <memory>

namespace dwgforge {
namespace {

bool is_ascii(std::string_view s) {
  for (char c : s) {
    // The cast matters where char is signed: a byte from 0x80 up would be negative there and never
    // pass the test.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

struct CaseMapCloser {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// Upper-cases one well-formed UTF-8 run with ICU's root-locale full mapping.
bool icu_upper(std::string_view in, std::string& out) {
  // Opened on a thread's first call and closed when that thread ends. A failed open is not
  // retried: the null stays and later calls on the thread return false.
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
  }();
  if (!map) return false;
  // Upper-casing can change the length, so the buffer starts with room to spare: the 7 bytes of
  // "straße" get 37.
  std::string buf(in.size() * 3 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToUpper(map.get(), buf.data(), static_cast<int32_t>(buf.size()), in.data(),
                                           static_cast<int32_t>(in.size()), &status);
    // On overflow ICU returns the length it needs, so the second attempt is sized from that.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      buf.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return false;
    out.append(buf.data(), static_cast<std::size_t>(n));
    return true;
  }
  return false;
}

}  // namespace

std::string upper_key(std::string_view name) {
  // For ASCII both paths give the same key, so ICU is spared.
  if (is_ascii(name)) return ascii_upper(name);
  std::string out;
  out.reserve(name.size());
  if (!icu_upper(name, out)) {
    // Not well-formed UTF-8: fold the ASCII letters and keep every other byte, so
    // the key is still deterministic.
    return ascii_upper(name);
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  // Equal sizes are also what keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace dwgforge
