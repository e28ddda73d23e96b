#pragma once
// The bounded multi-producer channel from the decode workers to the writing thread.
// A send waits while the channel is full and fails once the receiver has gone; the
// receiver sees the end once every sender has closed and the queue is empty.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace lumetra::tilewave {

struct StripMessage {
  uint64_t strip = 0;
  std::vector<std::vector<uint8_t>> tiles;  // one per tile column, in column order
};

class StripChannel {
 public:
  StripChannel(size_t capacity, size_t senders) : capacity_(capacity ? capacity : 1), senders_(senders) {}

  bool Send(StripMessage message) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [this] { return receiver_gone_ || queue_.size() < capacity_; });
    if (receiver_gone_) return false;
    queue_.push_back(std::move(message));
    not_empty_.notify_one();
    return true;
  }
  void CloseSender() {
    std::lock_guard lock(mutex_);
    if (senders_ > 0) --senders_;
    not_empty_.notify_all();
  }
  std::optional<StripMessage> Receive() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [this] { return !queue_.empty() || senders_ == 0; });
    if (queue_.empty()) return std::nullopt;
    StripMessage m = std::move(queue_.front());
    queue_.pop_front();
    not_full_.notify_one();
    return m;
  }
  void CloseReceiver() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    queue_.clear();
    not_full_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable not_full_, not_empty_;
  std::deque<StripMessage> queue_;
  size_t capacity_;
  size_t senders_;
  bool receiver_gone_ = false;
};

}  // namespace lumetra::tilewave
