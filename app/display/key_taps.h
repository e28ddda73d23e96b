#pragma once
// Quick key taps on a slow frame.
//
// The interface reads a key's state once, when a frame starts. A key that went
// down and up again while one frame was being drawn (a quick tap, or an
// Alt+4 typed during a heavy redraw) would never read as down and the press
// would be lost. The window's key events go through here: a release that comes
// in the same batch of events as its own press is held back until the next
// batch, so the following frame sees the key down once and the one after sees
// it up; so is the release of a modifier that comes after another key's press
// in the batch (Alt held since an earlier frame, then a quick 4 and Alt let go
// during one frame). A line typed ahead is taken line by line: after a Return
// (its press or its release) the rest of the batch, keys and characters, waits
// for the next batch, so the frame that takes a line sees only that line and
// the next one starts in a frame of its own. Everything else passes straight
// to the interface.

struct GLFWwindow;

namespace lumetra {

// Routes the window's key events through the tap keeper; call once, after the
// interface's window-system backend has installed its callbacks.
void KeepQuickKeyTaps(GLFWwindow* window);

// Lets go the releases held back from the last batch of events, and the
// events kept after a Return; call just before each glfwPollEvents of the frame
// loop.
void ReleaseHeldKeyTaps();

// Whether events typed after a Return still wait for a batch: the frame loop
// does not sleep while they do.
bool KeyTapsWaiting();

namespace detail {
// The keeper's event road, for tests that feed events by hand.
void KeyTapEvent(GLFWwindow* window, int key, int scancode, int action, int mods);
void CharTapEvent(GLFWwindow* window, unsigned int codepoint);
}  // namespace detail

}  // namespace lumetra
