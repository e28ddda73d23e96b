// The commands' side of the editor's tools: the tool set they install into the
// editor (editor/tool_set.h), the tool commands of CadExecute, the host-defined
// tools and the base of the tools that place one thing per point.
#pragma once
#include <cstdint>

#include "editor/cmd_tool.h"
#include "platform/win_types.h"

class CDwgEdit;

// Installs the built-in tools and these commands into every editor (done once
// when the engine is loaded; again does no harm).
void vdInstallCommandTools();

// The tool commands of CadExecute: -1 when the id is not one of them.
int vdCmdExecute(CDwgEdit* dwg, HWND wnd, int command);
// The tool commands no engine tool serves (they answer with the missing tool's prompt).
bool vdToolCommand(int command);
// The commands that start another tool with an option: that tool and option.
bool vdForwardedToolCommand(int command, int* tool, int* option);

// Forgets what the editor and its tools keep for a deleted drawing (its
// settings, hatch boundaries, the navigation view's and the layer window's link),
// so a later drawing at the same address starts afresh.
void vdForgetEditorState(const CDwgEdit* d);

// A tool that places one thing at every clicked or typed point until Enter or
// Esc, prompting with the same message each time.
class CToolRepeatPoint : public CCmdTool {
 public:
  CToolRepeatPoint(CDwgEdit* dwg, uint32_t id, int name_id, int prompt_id)
      : CCmdTool(dwg, id, name_id, true, false), m_prompt(prompt_id) {}
  void Start() override;
  void OnLBDown() override;
  int PutValue(const char* text, int code) override;

 protected:
  virtual void Place(const MPOINT& p) = 0;

 private:
  int m_prompt;
};

// Host-defined tools: ids from 11001; the name and alias become typed commands.
// 0 for a lower id or one in use. The tool's cursor: 0 the editor's arrow (the
// system cursor when the settings show it, else the cross-hair alone), -1 the
// cross-hair alone, else the host's own cursor shape.
int vdAddCustomCmd(CDwgEdit* dwg, int id, const char* name, const char* alias, intptr_t cursor,
                   bool needs_selection);
// The own name text of a host-defined tool ("" for the built-in ones).
const char* vdToolName(CCmdTool* t);
// CadCmdPrompt: the tool's name, ":  " and the message (formatted with a non-empty argument).
void vdToolPrompt(CCmdTool* t, const char* message, const char* arg);
