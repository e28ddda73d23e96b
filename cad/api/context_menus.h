// The eight context menus built at start-up: host text ids and command ids
// (a command id of 0 or below is a separator).
#pragma once

class CDwgEdit;
struct VWindow;

struct vdMenuItem {
  int textId;
  int command;
};

// The items of menu 1 .. 8 (count written), or null for another number.
const vdMenuItem* vdContextMenu(int menu, int* count);
// Shows a menu through the host at a client pixel and runs the chosen command; the command or 0.
int vdShowContextMenu(CDwgEdit* d, VWindow* wnd, int menu, int x, int y);
