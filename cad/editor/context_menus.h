// The eight context menus built at start-up: host text ids and command ids
// (a command id of 0 or below is a separator).
#pragma once

class CDwgEdit;
struct VWindow;

struct vdMenuItem {
  int textId;
  int command;
};

// The items of menu 1 .. 8 as built at start-up (count written), or null for another number.
const vdMenuItem* vdContextMenu(int menu, int* count);
// The menus as the host has changed them: appends an item (a host text; command
// 0 or below a separator) or empties a menu; 0 for another menu number.
int vdMenuAppend(int menu, const char* text, int command);
void vdMenuClear(int menu);
// The command of menu 3's repeat item (the item titled with host text 417), 0 when none.
int vdMenuRepeatCommand();
// Shows a menu through the host at a client pixel and runs the chosen command; the command or 0.
// For menu 3 a repeat text, when given, replaces the text of a first item that
// is the repeat item; not enabled, it is handed over greyed (its command negated).
int vdShowContextMenu(CDwgEdit* d, VWindow* wnd, int menu, int x, int y, const char* repeatText = nullptr,
                      bool repeatEnabled = true);
