/*
 * Stores notifications up to a fixed capacity and turns the rest into saturating counts, with both
 * direct pushes and merged logs passing through the same limit.
 */
#include "document/notification_log.h"

#include "model/utf8.h"

namespace dwgforge {

std::string truncate_message(std::string message) {
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < message.size() && count < NotificationLog::kMessageLimit) {
    pos += utf8_sequence_length(message, pos);
    ++count;
  }
  // A final sequence may run past the end, hence >=; a message of exactly 2000 characters also
  // returns uncut here.
  if (pos >= message.size()) return message;
  message.resize(pos);
  message += "\u2026 [message truncated]";
  return message;
}

void NotificationLog::push(std::uint8_t kind, std::string message) {
  if (entries_.size() >= kCapacity) {
    if (dropped_ != UINT64_MAX) ++dropped_;
    if (kind == 3 && dropped_errors_ != UINT64_MAX) ++dropped_errors_;
    return;
  }
  entries_.push_back({kind, truncate_message(std::move(message))});
}

void NotificationLog::append(NotificationLog&& other) {
  for (Notification& n : other.entries_) push(n.kind, std::move(n.message));
  // Added after the pushes, which may have raised dropped_ themselves; subtracting first keeps the
  // comparison from wrapping.
  dropped_ = other.dropped_ > UINT64_MAX - dropped_ ? UINT64_MAX : dropped_ + other.dropped_;
  dropped_errors_ =
      other.dropped_errors_ > UINT64_MAX - dropped_errors_ ? UINT64_MAX : dropped_errors_ + other.dropped_errors_;
  other = NotificationLog{};
}

std::uint64_t NotificationLog::error_count() const {
  std::uint64_t n = dropped_errors_;
  for (const Notification& e : entries_) {
    if (e.kind == 3 && n != UINT64_MAX) ++n;
  }
  return n;
}

}  // namespace dwgforge
