// The command state of an editor: its tools, the running tool, the pending
// command of a needs-selection tool, the selection, the undo stack, the
// command line and the input-point history. Created on first use and freed
// with the editor.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/cmd_access.h"
#include "editor/cmd_line.h"
#include "editor/grips.h"
#include "editor/undo_stack.h"
#include "db/vd_base.h"

class CDwgEdit;
class CEntity;
class CCmdTool;

struct vdCmdState {
  std::vector<std::unique_ptr<CCmdTool>> tools;  // in the order of creation
  CUndoStack undo;
  CCmdWnd line;
  std::vector<CEntity*> selection;  // in selection order
  std::vector<CGrip> grips;
  std::vector<uint32_t> prev_selection;  // entity ids
  int pending_id = 0;               // a needs-selection tool waiting for entities
  int last_cmd = 0, last_option = 0;  // the last tool (or undo 301, redo 302) and its option
  int last_command = 0;               // the last table command (801..811), when no tool came after it
  std::string last_command_name;      // its name ("LAYER" ...), at most 15 characters
  int cancelled = 0;                // the last tool was ended by the cancel command
  int snap_once = 0;                // one-shot object-snap mode bits of the next point
  MPOINT input[2]{};                // the last two input points of the running tool
  int input_count = 0;
  MPOINT mouse_point{};             // model point of the last mouse move given to the tool
  // The property pick (CadSetActiveFeathureEnabled): armed for the next tool click;
  // the picked entity's properties go to the next entity a tool creates.
  int prop_pick_armed = 0;
  struct PickedProps {
    int16_t color;
    uint32_t ltype;
    int16_t lweight;
    uint32_t page, layer;
  };
  std::unique_ptr<PickedProps> picked_props;
  std::shared_ptr<struct vdPickResults> picks;  // results of the host's picking tools (pick_tools.h)
  // The insert whose attribute grip was right-clicked: the attribute edit it
  // starts opens on it (taken by the tool's start).
  CEntity* grip_insert = nullptr;
};

vdCmdState* vdCmdOf(CDwgEdit* dwg);
