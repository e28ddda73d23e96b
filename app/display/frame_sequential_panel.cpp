/*
 * Shows left and right images in turn on a window covering one monitor, one eye per flip, and
 * tells an IR emitter which eye is up. Start makes the window on the calling thread and hands its
 * context to a present thread, which sets up, reports back through startOk_ and ready_, and then
 * flips until Stop. SubmitFrame leaves texture names under frameLock_ for the next flip to pick
 * up; figures and errors travel back under statusLock_. A second thread sends the eye commands, so
 * that waiting for their moment does not hold up the flips.
 */
#include "app/display/frame_sequential_panel.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>

#include "app/display/nv3d_emitter.h"
#include "app/display/stereo_windows.h"
#include "app/platform/frame_wake.h"
#include "app/platform/gl_entries.h"

namespace lumetra {

namespace {

using Clock = std::chrono::steady_clock;

// The present thread's GL entry points (a 2.1 compatibility context).
using PanelGl = platform::GlEntries;

bool HasDrawCalls(const PanelGl& gl) {
  return gl.viewport && gl.matrixMode && gl.loadIdentity && gl.ortho && gl.disable && gl.enable &&
         gl.bindTexture && gl.texParameteri && gl.color4f && gl.begin && gl.end && gl.texCoord2f && gl.vertex2f &&
         gl.clearColor && gl.clear && gl.finish;
}

// Sync objects are optional and so are checked apart from the drawing calls; finish, their
// replacement, is among the required ones.
bool HasSync(const PanelGl& gl) { return gl.fenceSync && gl.clientWaitSync && gl.deleteSync; }

constexpr GLenum kSyncGpuCommandsComplete = 0x9117;
constexpr GLbitfield kSyncFlushCommandsBit = 0x00000001;

// A ring of eight commands from the present thread to the eye thread: head is the oldest, and the
// next free slot is (head + count) % 8. The mutex guards everything but failures, which is atomic
// because the present thread reads it without the lock.
struct EyeCommandQueue {
  std::mutex mutex;
  std::condition_variable notEmpty, notFull;
  Clock::time_point deadline[8];
  int eye[8] = {};
  int head = 0, count = 0;
  bool stop = false;
  std::atomic<uint64_t> failures{0};
};

void EyeCommandThreadMain(Nv3dEmitter* emitter, EyeCommandQueue* q) {
  lumetra::base::RaiseThisThreadPriority();
  for (;;) {
    Clock::time_point deadline;
    int eye = 0;
    {
      std::unique_lock<std::mutex> lock(q->mutex);
      q->notEmpty.wait(lock, [q] { return q->count > 0 || q->stop; });
      // Stop alone does not end the thread: commands still queued are sent first, and it returns
      // once the queue is empty.
      if (q->count == 0) return;
      deadline = q->deadline[q->head];
      eye = q->eye[q->head];
      q->head = (q->head + 1) % 8;
      --q->count;
    }
    q->notFull.notify_one();
    // Spinning, not sleeping: the command must leave at the configured delay.
    while (Clock::now() < deadline) {
    }
    // A failed command is counted and not repeated; the next flip brings a new one.
    if (!emitter->SetEye(eye != 0 ? 1 : 0, 0)) ++q->failures;
  }
}

}  // namespace

// How many refresh periods a flip took, never less than 1. Up to 1.75 periods count as one, so
// that jitter is not taken for a missed refresh; beyond that it rounds to the nearest. At 120 Hz
// (8.33 ms), 14 ms gives 1 and 15 ms gives 2.
int RefreshPeriodsOf(double dt, double period) {
  if (!(dt > 1.75 * period)) return 1;
  const int n = static_cast<int>(std::floor(dt / period + 0.5));
  return n < 1 ? 1 : n;
}

struct FrameSequentialPanel::Impl {};

FrameSequentialPanel::FrameSequentialPanel() = default;
// The present thread works on this object, so it has to be joined before the members go.
FrameSequentialPanel::~FrameSequentialPanel() { Stop(); }

bool FrameSequentialPanel::Start(const FrameSequentialConfig& config, GLFWwindow* shareWindow) {
  // A second Start while running succeeds without taking over the new configuration.
  if (running_.load() || presentThread_.Running()) return true;
  config_ = config;
  shareWindow_ = shareWindow;
  irDelayUs_.store(config.irDelayUs);
  swapEyes_.store(config.swapEyes);
  // Cleared before the thread exists: the values of an earlier run would otherwise end the new
  // loop at once or pass for its result.
  stopRequested_ = false;
  ready_ = false;
  startOk_ = false;
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    stats_ = FrameSequentialStats{};
    lastError_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    leftTexture_ = rightTexture_ = 0;
    width_ = height_ = 0;
    framesSubmitted_ = leftMissing_ = rightMissing_ = 0;
  }
  // The rectangle holds left, top, right, bottom: {1920, 0, 3840, 1080} gives 1920 x 1080.
  const int32_t w = config.monitorRect[2] - config.monitorRect[0];
  const int32_t h = config.monitorRect[3] - config.monitorRect[1];
  if (w < 1 || h < 1) {
    SetError("frame-sequential: monitor rectangle is empty");
    return false;
  }
  // GLFW makes windows on the interface thread only; the present thread then
  // takes the window's context.
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
  glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
  glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  glfwWindowHint(GLFW_DEPTH_BITS, 24);
  window_ = glfwCreateWindow(w, h, "Nuvora3D active shutter", nullptr, shareWindow);
  RestoreDefaultWindowHints();
  if (!window_) {
    SetError("frame-sequential: window creation failed");
    return false;
  }
  glfwSetWindowPos(window_, config.monitorRect[0], config.monitorRect[1]);
  // Takes back a close request from the window system; the window goes when Stop destroys it.
  glfwSetWindowCloseCallback(window_, [](GLFWwindow* win) { glfwSetWindowShouldClose(win, GLFW_FALSE); });
  glfwShowWindow(window_);
  // The caller's context is released while the present thread is started and sets up, and is made
  // current again on both ways out below.
  GLFWwindow* previous = glfwGetCurrentContext();
  glfwMakeContextCurrent(nullptr);
  const lumetra::base::Status started = presentThread_.Start("present", [this] { PresentThreadMain(); });
  if (!started) {
    SetError("frame-sequential: the presenter thread was not started: " + started.message());
    if (previous) glfwMakeContextCurrent(previous);
    Stop();
    return false;
  }
  // Waits at most 600 x 10 ms = 6 s. The setup sets ready_ on success and failure alike; startOk_
  // tells which it was.
  for (int i = 0; i < 600 && !ready_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool setUpInTime = ready_.load();
  if (previous) glfwMakeContextCurrent(previous);
  if (startOk_.load()) return true;
  Stop();
  // A setup that outlived the wait (an emitter firmware upload) is the reason
  // of the failure, whatever the setup itself stored meanwhile.
  if (!setUpInTime) {
    // Stop has joined the thread, so it can no longer overwrite the text composed here.
    const std::string during = LastError();
    SetError("frame-sequential: the presenter setup did not finish within 6 s" +
             (during.empty() ? std::string() : " (" + during + ")"));
  }
  return false;
}

// The order matters: the present thread holds the window's context until it ends, and GLFW forbids
// destroying a window whose context is current on another thread. Calling it again is harmless, as
// window_ is null by then.
void FrameSequentialPanel::Stop() {
  stopRequested_ = true;
  if (presentThread_.Running()) presentThread_.Join();
  running_ = false;
  if (window_) {
    glfwDestroyWindow(window_);
    window_ = nullptr;
  }
}

void FrameSequentialPanel::PresentThreadMain() {
  glfwMakeContextCurrent(window_);
  const PanelGl& gl = platform::CurrentGl();
  if (glfwGetCurrentContext() != window_ || !HasDrawCalls(gl)) {
    SetError("frame-sequential: making the context current failed on the presenter thread");
    glfwMakeContextCurrent(nullptr);
    // startOk_ is written before ready_, here and on the other ways out of the setup, because
    // Start reads it as soon as it sees ready_.
    startOk_ = false;
    ready_ = true;
    return;
  }
  // Without one of these extensions the swap interval cannot be set and flips would not keep step
  // with the refresh, so the start fails unless the configuration allows that.
  if (!config_.allowUnlockedFlip && !glfwExtensionSupported("GLX_EXT_swap_control") &&
      !glfwExtensionSupported("GLX_MESA_swap_control") && !glfwExtensionSupported("GLX_SGI_swap_control")) {
    SetError(
        "frame-sequential: glXSwapIntervalEXT(1) unavailable or refused — cannot lock the flip to the vertical "
        "blank");
    glfwMakeContextCurrent(nullptr);
    startOk_ = false;
    ready_ = true;
    return;
  }
  glfwSwapInterval(1);

  auto emitter = std::make_unique<Nv3dEmitter>();
  if (!config_.firmwarePath.empty()) emitter->firmwarePath = config_.firmwarePath;
  bool emitterActive = false;
  // A missing emitter does not fail the start: the error is kept for display and the flips run
  // without eye commands.
  if (!emitter->Open()) {
    SetError("frame-sequential: IR emitter unavailable — " + emitter->lastError);
  } else {
    EmitterTiming timing;
    timing.refreshHz = config_.refreshHz;
    timing.y = config_.timingYUs > 0 ? config_.timingYUs : 0;
    if (emitter->InitTiming(timing)) {
      emitterActive = true;
    } else {
      SetError("frame-sequential: IR InitTiming failed — " + emitter->lastError);
    }
  }
  EyeCommandQueue queue;
  lumetra::base::Worker eyeThread;
  if (emitterActive) {
    const lumetra::base::Status started =
        eyeThread.Start("eye commands", [e = emitter.get(), q = &queue] { EyeCommandThreadMain(e, q); });
    // Without its thread the emitter gets no eye commands: the panel goes on without it.
    if (!started) {
      SetError("frame-sequential: IR emitter without its command thread — " + started.message());
      emitterActive = false;
    }
  }
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    stats_.emitterActive = emitterActive;
  }
  running_ = true;
  startOk_ = true;
  ready_ = true;
  // Where the system allows: without the right, the flips run at the normal
  // priority.
  lumetra::base::RaiseThisThreadPriority();

  const bool sync = HasSync(gl);
  if (!sync) std::printf("[nv3d] no GL sync objects - falling back to glFinish before the flip\n");
  // A rate of 1 Hz or less counts as unknown, and 120 Hz is assumed.
  const double period = config_.refreshHz > 1 ? 1.0 / config_.refreshHz : 1.0 / 120.0;
  const int32_t W = config_.monitorRect[2] - config_.monitorRect[0];
  const int32_t H = config_.monitorRect[3] - config_.monitorRect[1];
  Clock::time_point windowStart = Clock::now(), previous{};
  bool first = true;
  uint64_t phase = 0, flips = 0, missed = 0, windowFlips = 0, lastSubmitted = 0;
  uint64_t buckets[4] = {};
  double maxFrameMs = 0;
  while (!stopRequested_.load()) {
    uint32_t left, right;
    int32_t width, height;
    uint64_t submitted, leftMissing, rightMissing;
    {
      // Copies both names in one go so that a pair is not mixed from two submissions, and frees
      // the lock before drawing so that SubmitFrame does not wait for a flip.
      std::lock_guard<std::mutex> lock(frameLock_);
      left = leftTexture_;
      right = rightTexture_;
      width = width_;
      height = height_;
      submitted = framesSubmitted_;
      leftMissing = leftMissing_;
      rightMissing = rightMissing_;
    }
    // The lowest bit of phase picks the eye and the swap flag inverts it; it is read anew for each
    // flip.
    const int eye = static_cast<int>((phase & 1) ^ (swapEyes_.load() ? 1 : 0));
    uint32_t texture = eye == 0 ? left : right;
    // Without a right image both eyes get the left one, a flat picture instead of a coloured
    // flash.
    if (texture == 0 && eye == 1) texture = left;
    gl.viewport(0, 0, W, H);
    // The image is stretched over the whole window; its width and height merely decide whether it
    // is drawn.
    if (texture != 0 && width > 0 && height > 0) {
      gl.matrixMode(GL_PROJECTION);
      gl.loadIdentity();
      gl.ortho(0, 1, 0, 1, -1, 1);
      gl.matrixMode(GL_MODELVIEW);
      gl.loadIdentity();
      gl.disable(GL_DEPTH_TEST);
      gl.disable(GL_BLEND);
      gl.enable(GL_TEXTURE_2D);
      gl.bindTexture(GL_TEXTURE_2D, texture);
      gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      gl.color4f(1, 1, 1, 1);
      gl.begin(GL_QUADS);
      gl.texCoord2f(0, 0);
      gl.vertex2f(0, 0);
      gl.texCoord2f(1, 0);
      gl.vertex2f(1, 0);
      gl.texCoord2f(1, 1);
      gl.vertex2f(1, 1);
      gl.texCoord2f(0, 1);
      gl.vertex2f(0, 1);
      gl.end();
      gl.bindTexture(GL_TEXTURE_2D, 0);
      gl.disable(GL_TEXTURE_2D);
    } else {
      // Until there is an image the eyes show red and blue, so the alternation can be seen without
      // one.
      if (eye == 0) {
        gl.clearColor(0.85f, 0.10f, 0.08f, 1);
      } else {
        gl.clearColor(0.08f, 0.22f, 0.90f, 1);
      }
      gl.clear(GL_COLOR_BUFFER_BIT);
    }
    if (sync) {
      if (const auto fence = gl.fenceSync(kSyncGpuCommandsComplete, 0)) {
        // Drawing should be finished before the swap, or the flip could slip to a later refresh.
        // The flush bit sends the fence to the GPU, and the wait gives up after 50 ms.
        gl.clientWaitSync(fence, kSyncFlushCommandsBit, 50000000ull);
        gl.deleteSync(fence);
      }
    } else {
      gl.finish();
    }
    glfwSwapBuffers(window_);
    // Taken right after the swap returns; both the frame time and the eye command's deadline count
    // from here.
    const Clock::time_point t = Clock::now();
    int n = 1;
    if (!first) {
      const double dt = std::chrono::duration<double>(t - previous).count();
      n = RefreshPeriodsOf(dt, period);
      // A flip of n periods missed n - 1 refreshes: n = 5 adds 4 and goes into the last bucket,
      // which gathers 4 and more.
      missed += static_cast<uint64_t>(n - 1);
      ++buckets[n >= 4 ? 3 : n - 1];
      maxFrameMs = std::max(maxFrameMs, dt * 1000.0);
    }
    first = false;
    previous = t;
    if (emitterActive) {
      std::unique_lock<std::mutex> lock(queue.mutex);
      const auto delay = std::chrono::nanoseconds(static_cast<int64_t>(irDelayUs_.load() * 1000.0f));
      // A full queue holds back the flips instead of dropping a command. The eye thread keeps
      // draining it, as stop is set only after this loop.
      queue.notFull.wait(lock, [&] { return queue.count < 8; });
      const int slot = (queue.head + queue.count) % 8;
      queue.deadline[slot] = t + delay;
      queue.eye[slot] = eye;
      ++queue.count;
      lock.unlock();
      queue.notEmpty.notify_one();
    }
    ++flips;
    ++windowFlips;
    const double windowSeconds = std::chrono::duration<double>(t - windowStart).count();
    // Published about once a second. Flips and misses are totals since the start, while the
    // buckets and the longest frame cover this window and start again at 0.
    if (windowSeconds >= 1.0) {
      std::lock_guard<std::mutex> lock(statusLock_);
      stats_.flips = flips;
      stats_.missedVblanks = missed;
      stats_.eyeCommandFailures = queue.failures.load();
      stats_.framesSubmitted = submitted;
      stats_.leftMissing = leftMissing;
      stats_.rightMissing = rightMissing;
      stats_.flipsPerSecond = static_cast<double>(windowFlips) / windowSeconds;
      stats_.submitsPerSecond = static_cast<double>(submitted - lastSubmitted) / windowSeconds;
      stats_.flips1 = buckets[0];
      stats_.flips2 = buckets[1];
      stats_.flips3 = buckets[2];
      stats_.flips4Plus = buckets[3];
      stats_.maxFrameMs = maxFrameMs;
      stats_.emitterActive = emitterActive;
      lastSubmitted = submitted;
      buckets[0] = buckets[1] = buckets[2] = buckets[3] = 0;
      maxFrameMs = 0;
      windowFlips = 0;
      windowStart = t;
    }
    // With the emitter the glasses are told the eye of each flip, so the eyes simply alternate.
    // Without it phase counts refreshes: after a flip of two periods the same eye comes again,
    // which keeps the eye tied to odd or even refreshes.
    phase += emitterActive ? 1 : static_cast<uint64_t>(n);
  }
  // The eye thread uses the queue and the emitter, both locals of this function, so it is joined
  // before the emitter is closed and they go out of scope.
  if (eyeThread.Running()) {
    {
      std::lock_guard<std::mutex> lock(queue.mutex);
      queue.stop = true;
    }
    queue.notEmpty.notify_all();
    eyeThread.Join();
  }
  if (emitterActive) emitter->Close();
  running_ = false;
  glfwMakeContextCurrent(nullptr);
}

// A 0 means that eye has no new image: its last texture stays in use and the gap is counted. Names
// are stored, not pixels, so the textures must stay valid while the panel may draw them.
void FrameSequentialPanel::SubmitFrame(uint32_t left, uint32_t right, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(frameLock_);
  if (left) {
    leftTexture_ = left;
  } else {
    ++leftMissing_;
  }
  if (right) {
    rightTexture_ = right;
  } else {
    ++rightMissing_;
  }
  if (width > 0 && height > 0) {
    width_ = width;
    height_ = height;
  }
  ++framesSubmitted_;
}

FrameSequentialStats FrameSequentialPanel::Stats() const {
  std::lock_guard<std::mutex> lock(statusLock_);
  FrameSequentialStats s = stats_;
  // Taken from the live flag, since the other figures can be a second old.
  s.running = running_.load();
  return s;
}

std::string FrameSequentialPanel::LastError() const {
  std::lock_guard<std::mutex> lock(statusLock_);
  return lastError_;
}

void FrameSequentialPanel::SetError(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    lastError_ = text;
  }
  // The stereo menu shows it.
  platform::WakeFrameLoop();
}

}  // namespace lumetra
