#pragma once
// The frame loop draws only while something changes.
//
// With nothing moving on the screen and no job at work the main window is not
// drawn again: the loop waits for the window system's next event. Everything
// else that changes what the window shows tells the loop so through here: a
// worker thread that has progress or a result to show, a loader that finished
// a piece the view waits for, a device read on a thread of its own. A view that
// changes on its own in time (an animation, a text that goes away after some
// seconds) asks for the frame it needs with WantFrameWithin.

#include <cstdint>

struct ImDrawData;

namespace lumetra::platform {

// Something the window shows has changed or is about to: the loop draws again
// at once and for a short while after. Any thread, any time (before the
// window exists too); cheap enough for every progress step of a job.
void WakeFrameLoop();

// The same from a worker's news that the screen may show (a log line): a
// wake when called off the frame loop's thread, nothing on it.
void WakeFrameLoopFromWorker();

// For the frame loop: the calling thread is the loop's (once, at its start).
void MarkFrameLoopThread();

// A frame is wanted within `seconds` from now, without waking the loop
// earlier (a timer, the next step of an animation). Any thread.
void WantFrameWithin(double seconds);

// The same for a picture that changes with time alone (a pulse, a blink):
// the frame is wanted within `seconds`, and the picture drawn then differing
// from the last is not a change that keeps the loop drawing. The view asks
// again in every frame it draws, so the frames stop when it is no longer shown.
// Frame loop's thread.
void WantTimedFrameWithin(double seconds);

// For the frame loop: whether the pass just drawn asked for a timed frame
// (WantTimedFrameWithin), forgetting it.
bool TakeTimedPicture();

// For the frame loop: how many wakes came so far.
uint64_t FrameWakeCount();

// For the frame loop: the seconds until the earliest wanted frame (negative
// when none is wanted), forgetting it once it is due.
double TakeWantedFrameDelay();

// For the frame loop: it is about to wait for events (true) or it has stopped
// waiting (false). A wake while it waits posts an empty event to the window
// system, which ends the wait.
void SetFrameLoopWaiting(bool waiting);

// A digest of everything a frame of the interface draws (vertices, indices,
// clip rectangles, textures): equal digests, the same picture, as far as the
// interface library is concerned. 0 without draw data.
uint64_t DrawDataDigest(const ImDrawData* data);

// Whether the interface frame begun last (after ImGui::NewFrame) has input:
// the pointer moved, a wheel turned, a character was typed, or a mouse button
// or key is down or was let go.
bool FrameHasInput();

// When the loop draws and when it waits, from what each pass saw. No clock or
// window of its own: the loop gives the times.
class FrameIdle {
 public:
  // After a change the loop draws this many passes and for this long before
  // it may wait: the interface settles over a few frames (a window that opens
  // takes its size in the second), and a step that shows its effect in the
  // frame after the one that took the input gets that frame.
  static constexpr int kSettlePasses = 10;
  static constexpr double kSettleSeconds = 1.0;
  // Longest wait without an event: what a worker changed without a wake is on
  // the screen after this long at most. Each such pass draws the whole window
  // again (on a software renderer, with a modal window's shade over the
  // screen, a tenth of a second of processor time).
  static constexpr double kLongestWait = 4.0;

  // A pass ended at `now`: `changed` when input came, a wake arrived, the
  // picture differs from the last one, or a key or button is held.
  void AfterPass(double now, bool changed);
  // Seconds the loop may wait for events before the next pass: 0 while
  // settling, else the longest wait or the wanted frame's delay when that
  // is shorter (`wantedDelay` negative: none wanted).
  double WaitSeconds(double now, double wantedDelay) const;

 private:
  double lastChange_ = -1e300;
  int passesSinceChange_ = 0;
};

}  // namespace lumetra::platform
