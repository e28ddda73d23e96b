// The tools of an editor are made by the layer above (commands/), which also
// runs the commands that start and steer them and knows the names of the
// host-defined tools. It installs itself with vdInstallToolSet when the engine is
// loaded; before that an editor gets no tools.
#pragma once
#include <memory>
#include <vector>

#include "platform/win_types.h"

class CCmdTool;
class CDwgEdit;

struct vdToolSet {
  // Every built-in tool of a new editor, in creation order.
  void (*make_tools)(CDwgEdit* dwg, std::vector<std::unique_ptr<CCmdTool>>& out);
  // The tool commands of CadExecute: -1 when the id is not one of them.
  int (*execute)(CDwgEdit* dwg, HWND wnd, int command);
  // The own name text of a host-defined tool ("" for the built-in ones).
  const char* (*tool_name)(CCmdTool* t);
  // A key of the drawing window that the running tool takes before the command
  // line (t may be null): 1 when used.
  int (*tool_key)(CCmdTool* t, int vk);
};

void vdInstallToolSet(const vdToolSet* set);
// The installed set, or one that makes no tools and takes no command.
const vdToolSet& vdTools();
