#pragma once
// Work asked for at a moment when it cannot be done (outside the frame, while
// a modal job runs, before the window it needs exists), queued under a key and
// carried out once by the frame at its end, after every window of the frame.
#include <functional>
#include <string>
#include <vector>

namespace lumetra {

class FrameActions {
 public:
  // Queues the action under its key, in place of one already queued under the
  // same key (which keeps its turn); it runs in the first Run in which `ready`
  // holds (at once without one).
  void Post(const std::string& key, std::function<void()> action, std::function<bool()> ready = {});
  bool Pending(const std::string& key) const;
  // Runs the ready actions in the order they were queued; an action posted by
  // one of them waits for the next Run.
  void Run();

 private:
  struct Entry {
    std::string key;
    std::function<void()> action;
    std::function<bool()> ready;
  };
  std::vector<Entry> entries_;
};

}  // namespace lumetra
