// The window-side services of the host provider table: popup menus, cursor
// warp, the private clipboard, the screen size and the GL context. Each logs
// the request and asks the host, or answers the default: no choice, nothing
// moved, an empty clipboard, a 1920 x 1080 screen, no GL context.
#pragma once

int vdHostPopupMenu(void* window, int x, int y, const char* const* texts, const int* commands, int count);
void vdHostWarpCursor(void* window, int x, int y);
int vdHostClipboardSet(const char* format, const void* data, int size);
int vdHostClipboardGet(const char* format, void* data, int capacity);
void vdHostScreenSize(int* width, int* height);
int vdHostGlMakeCurrent(void* window, int current);
