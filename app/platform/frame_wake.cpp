/*
 * Carries wakes and wanted frame times from any thread to the frame loop through atomics, and
 * helps the loop choose between drawing and waiting. A wake raises a counter and, if the loop has
 * announced a wait, posts an empty GLFW event to end it; a wanted frame merely lowers a shared
 * deadline. DrawDataDigest and FrameHasInput show whether a pass changed anything, and FrameIdle
 * turns that into a waiting time.
 */
#include "app/platform/frame_wake.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

namespace lumetra::platform {

namespace {

// The largest value, so that any real deadline is earlier and WantFrameWithin needs no special
// case for "none".
constexpr int64_t kNoneWanted = std::numeric_limits<int64_t>::max();

std::atomic<uint64_t> g_wakes{0};
std::atomic<bool> g_waiting{false};
std::atomic<int64_t> g_wantedAtNs{kNoneWanted};
std::atomic<std::thread::id> g_loopThread{};
std::atomic<bool> g_timedPicture{false};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void WakeFrameLoop() {
  // Counted before the flag is looked at: a wake that finds the flag still false posts nothing,
  // but a loop that sets the flag and then reads FrameWakeCount sees it.
  g_wakes.fetch_add(1);
  // Only a loop that waits needs the empty event; the flag is cleared by the
  // first wake, so a busy job posts one event per wait, not one per step.
  if (g_waiting.exchange(false)) glfwPostEmptyEvent();
}

void WakeFrameLoopFromWorker() {
  const std::thread::id loop = g_loopThread.load();
  // A default id belongs to no thread, so nothing happens until MarkFrameLoopThread has run.
  if (loop != std::thread::id() && loop != std::this_thread::get_id()) WakeFrameLoop();
}

void MarkFrameLoopThread() { g_loopThread.store(std::this_thread::get_id()); }

void WantFrameWithin(double seconds) {
  const int64_t at = NowNs() + static_cast<int64_t>(std::max(0.0, seconds) * 1e9);
  int64_t current = g_wantedAtNs.load();
  // Keeps the minimum: a failed exchange reloads current, and the loop stops once another thread
  // has stored an earlier time. With 60 s stored, 30 s replaces it; the reverse changes nothing.
  while (at < current && !g_wantedAtNs.compare_exchange_weak(current, at)) {
  }
}

void WantTimedFrameWithin(double seconds) {
  g_timedPicture.store(true);
  WantFrameWithin(seconds);
}

bool TakeTimedPicture() { return g_timedPicture.exchange(false); }

uint64_t FrameWakeCount() { return g_wakes.load(); }

double TakeWantedFrameDelay() {
  const int64_t at = g_wantedAtNs.load();
  if (at == kNoneWanted) return -1;
  const int64_t now = NowNs();
  if (at <= now) {
    // Due: forgotten, unless an earlier one came in the meantime (it is due too).
    int64_t expected = at;
    g_wantedAtNs.compare_exchange_strong(expected, kNoneWanted);
    return 0;
  }
  // Not due yet: the deadline stays stored, and the next call returns what is left of it.
  return (at - now) / 1e9;
}

void SetFrameLoopWaiting(bool waiting) { g_waiting.store(waiting); }

namespace {

// FNV-1a over 64-bit words (bytes at the tail).
struct Digest {
  uint64_t h = 1469598103934665603ull;
  void Add(const void* data, size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
      uint64_t word;
      // Copied because p + i need not be aligned for a 64-bit read. 20 bytes make two words and
      // four single bytes.
      std::memcpy(&word, p + i, 8);
      h = (h ^ word) * 1099511628211ull;
    }
    for (; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  template <class T>
  void AddValue(const T& value) {
    Add(&value, sizeof value);
  }
};

}  // namespace

uint64_t DrawDataDigest(const ImDrawData* data) {
  if (!data || !data->Valid) return 0;
  Digest d;
  d.AddValue(data->DisplayPos);
  d.AddValue(data->DisplaySize);
  d.AddValue(data->CmdListsCount);
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    d.Add(list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    d.Add(list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    // Added field by field, as padding inside the struct could differ between equal commands.
    // Textures and callback data count by handle or pointer, so new contents behind the same one
    // leave the digest unchanged.
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      d.AddValue(cmd.ClipRect);
      d.AddValue(cmd.TextureId);
      d.AddValue(cmd.VtxOffset);
      d.AddValue(cmd.IdxOffset);
      d.AddValue(cmd.ElemCount);
      d.AddValue(cmd.UserCallback);
      d.AddValue(cmd.UserCallbackData);
    }
  }
  return d.h;
}

bool FrameHasInput() {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.MouseDelta.x != 0 || io.MouseDelta.y != 0 || io.MouseWheel != 0 || io.MouseWheelH != 0 ||
      !io.InputQueueCharacters.empty())
    return true;
  for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown); ++b)
    if (io.MouseDown[b] || io.MouseReleased[b]) return true;
  // A previous duration of 0 or more means the key was down in the last frame, which also catches
  // the frame of its release.
  for (int k = 0; k < IM_ARRAYSIZE(io.KeysDown); ++k)
    if (io.KeysDown[k] || io.KeysDownDurationPrev[k] >= 0) return true;
  return io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper;
}

void FrameIdle::AfterPass(double now, bool changed) {
  if (changed) {
    lastChange_ = now;
    passesSinceChange_ = 0;
  } else if (passesSinceChange_ < kSettlePasses) {
    ++passesSinceChange_;
  }
}

double FrameIdle::WaitSeconds(double now, double wantedDelay) const {
  // Both limits must be met. A new FrameIdle passes the time test through its far-past
  // lastChange_, but still draws ten passes first.
  if (passesSinceChange_ < kSettlePasses || now - lastChange_ < kSettleSeconds) return 0;
  if (wantedDelay >= 0) return std::min(wantedDelay, kLongestWait);
  return kLongestWait;
}

}  // namespace lumetra::platform
