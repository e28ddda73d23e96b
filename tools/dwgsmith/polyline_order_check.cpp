/*
 * Reads a marker message back out of the notification log and turns its three counts into either a
 * go-ahead or a failure. The marker text is split at Unicode white space, each count is picked out
 * by its key and parsed strictly, and the first marker with three readable counts decides. With no
 * such marker the result is a failure too, so silence never passes for confirmation.
 */
#include "tools/dwgsmith/polyline_order_check.h"

#include <charconv>
#include <vector>

#include "base/text.h"
#include "io/dwg/polyline_order.h"
#include "model/utf8.h"

namespace dwgsmith {
namespace {

std::vector<std::string> tokens_of(std::string_view text) {
  std::vector<std::string> out;
  std::string token;
  for (char32_t c : dwgforge::utf8_to_code_points(text)) {
    if (lumetra::base::IsUnicodeSpace(c)) {
      if (!token.empty()) out.push_back(std::move(token));
      // A moved-from string has an unspecified value, so it is cleared before the next item is
      // gathered.
      token.clear();
    } else {
      dwgforge::append_utf8(token, c);
    }
  }
  if (!token.empty()) out.push_back(std::move(token));
  return out;
}

// Digits only, with an optional leading "+", fitting 64 unsigned bits.
std::optional<std::uint64_t> count_of(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  std::string_view s = *v;
  // std::from_chars does not accept a leading plus, so one is dropped here: "+4" gives 4, while
  // "+" alone is left empty and refused.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

constexpr std::string_view kAdvice = " (save it as 2004 and import again)";

}  // namespace

std::optional<std::string> find_marker_value(std::string_view text, std::string_view key) {
  for (const std::string& t : tokens_of(text)) {
    // The size test comes first so that t[key.size()] is a character of the item.
    if (t.size() > key.size() && t.compare(0, key.size(), key) == 0 && t[key.size()] == '=') {
      return t.substr(key.size() + 1);
    }
  }
  return std::nullopt;
}

std::variant<std::uint64_t, ConversionFailure> check_r2000_polyline_order(const dwgforge::NotificationLog& log) {
  const std::string_view marker = dwgforge::io::dwg::kPolylineOrderMarker;
  for (const auto& n : log.entries()) {
    if (n.message.size() <= 24 || n.message.compare(0, marker.size(), marker) != 0) continue;
    const std::string_view rest = std::string_view(n.message).substr(marker.size());
    const std::optional<std::uint64_t> agree = count_of(find_marker_value(rest, "agree")),
                                       differ = count_of(find_marker_value(rest, "differ")),
                                       nochain = count_of(find_marker_value(rest, "nochain"));
    // A marker with a missing or unreadable count is passed over, not failed, so a later one can
    // still decide.
    if (!agree || !differ || !nochain) continue;
    // Zero confirmed polylines also counts as success, as long as nothing differed.
    if (*differ == 0 && *nochain == 0) return *agree;
    std::string details;
    if (*differ != 0) {
      details = std::to_string(*differ) + " with vertices in another order than their handles (handles " +
                find_marker_value(rest, "differ_handles").value_or("") + ")";
    }
    if (*nochain != 0) {
      if (!details.empty()) details += "; ";
      details += std::to_string(*nochain) + " whose vertex chain does not hold exactly their vertices (handles " +
                 find_marker_value(rest, "nochain_handles").value_or("") + ")";
    }
    return ConversionFailure{"DWG AutoCAD 2000: the vertex order of " + std::to_string(*differ + *nochain) +
                                 " polylines cannot be confirmed: " + details + std::string(kAdvice),
                             "version", 7};
  }
  return ConversionFailure{"DWG AutoCAD 2000: the polyline vertex order was not checked by the reader" +
                               std::string(kAdvice),
                           "version", 7};
}

}  // namespace dwgsmith
