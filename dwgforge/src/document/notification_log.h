// The notifications a read leaves in its document: kind 0 for content skipped or kept
// as unknown, kind 3 for read failures. At most 1000 are stored; later ones are only
// counted (saturating), and a message longer than 2000 characters is cut.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dwgforge {

struct Notification {
  std::uint8_t kind = 0;
  std::string message;
  bool operator==(const Notification&) const = default;
};

class NotificationLog {
 public:
  static constexpr std::size_t kCapacity = 1000;
  static constexpr std::size_t kMessageLimit = 2000;

  void push(std::uint8_t kind, std::string message);
  // Takes every entry of `other` through push and adds its dropped counts (saturating);
  // `other` is left empty.
  void append(NotificationLog&& other);
  const std::vector<Notification>& entries() const { return entries_; }
  std::uint64_t dropped() const { return dropped_; }
  std::uint64_t dropped_errors() const { return dropped_errors_; }
  // Stored kind-3 entries plus dropped ones, saturating.
  std::uint64_t error_count() const;

  bool operator==(const NotificationLog&) const = default;

 private:
  std::vector<Notification> entries_;
  std::uint64_t dropped_ = 0;
  std::uint64_t dropped_errors_ = 0;
};

// The message cut to 2000 characters (code points) followed by "… [message truncated]".
std::string truncate_message(std::string message);

}  // namespace dwgforge
