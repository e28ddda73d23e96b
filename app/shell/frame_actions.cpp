#include "app/shell/frame_actions.h"

#include <algorithm>
#include <utility>

namespace lumetra {

void FrameActions::Post(const std::string& key, std::function<void()> action, std::function<bool()> ready) {
  for (Entry& e : entries_) {
    if (e.key != key) continue;
    e.action = std::move(action);
    e.ready = std::move(ready);
    return;
  }
  entries_.push_back({key, std::move(action), std::move(ready)});
}

bool FrameActions::Pending(const std::string& key) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
}

void FrameActions::Run() {
  // The queue is taken whole first: an action may post again (itself or
  // another key) without disturbing this pass.
  std::vector<Entry> taken;
  taken.swap(entries_);
  std::vector<Entry> waiting;
  for (Entry& e : taken) {
    if (e.ready && !e.ready()) {
      waiting.push_back(std::move(e));
      continue;
    }
    e.action();
  }
  // What was posted meanwhile goes after what still waits, unless it replaced
  // a waiting action under the same key.
  for (Entry& e : entries_) {
    auto same = std::find_if(waiting.begin(), waiting.end(), [&](const Entry& w) { return w.key == e.key; });
    if (same != waiting.end()) {
      *same = std::move(e);
    } else {
      waiting.push_back(std::move(e));
    }
  }
  entries_.swap(waiting);
}

}  // namespace lumetra
