#pragma once
// The rules of running engine commands by number that need no drawing: which
// commands the host refuses and which become the "last command" that Space
// repeats.

namespace lumetra {

// Engine command numbers the shell handles itself.
enum CadCommandId : int {
  kCadCancel = -1,
  kCadZoomExtents = 102,
  kCadZoomIn = 103,
  kCadZoomOut = 104,
  kCadZoomPrevious = 105,
  kCadZoomWindow = 106,
  kCadZoomSelection = 108,
  kCadPan = 112,
  kCadUndo = 301,
  kCadRedo = 302,
  kCadPaste = 305,
  kCadSelectByLayer = 508,
  kCadSelectByText = 509,
  kCadReset = 911,
  kCadSquaring = 5019,
};

// Ids 200..300, 303..399, 500..899 and from 1000 on are remembered for repeating.
bool RemembersAsLastCommand(int command);

// The translation key of the host's refusal of a command, null when it goes
// on: undo without an undo step, redo without a redo step, paste without CAD
// objects on the engine's clipboard.
const char* CadCommandRefusal(int command, bool canUndo, bool canRedo);

}  // namespace lumetra
