/*
 * Keeps eight context menus that the host can empty and refill, and shows one as a popup whose
 * chosen command is then executed. The constant tables are only the starting content: the first
 * access to the shared state copies them into editable lists, and appends and clears touch those
 * copies alone. Menus are numbered from 1, while the lists are indexed from 0.
 */
#include "editor/context_menus.h"

#include <string>
#include <vector>

#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "platform/host_services.h"

namespace {

const vdMenuItem kMenu1[] = {{401, 904}, {402, 902}, {0, 0}, {403, 102}, {404, 107}, {405, 111}};
const vdMenuItem kMenu2[] = {{406, 911}, {407, 306}, {0, 0},     {408, 312}, {409, 313}, {410, 314}, {411, 315},
                             {412, 316}, {413, 317}, {414, 318}, {415, 311}, {416, 257}};
const vdMenuItem kMenu3[] = {{417, 913}, {0, 0},     {403, 102}, {418, 106}, {419, 105}, {0, 0},     {420, 301},
                             {421, 302}, {0, 0},     {407, 306}, {422, 956}, {423, 951}};
const vdMenuItem kMenu4[] = {{424, 261}, {425, 262}, {436, 297}, {426, 263}, {0, 0},
                             {427, 267}, {428, 266}, {420, 265}, {0, 0},     {430, 264}};
const vdMenuItem kMenu5[] = {{424, 271}, {425, 272}, {426, 273}, {420, 275}, {0, 0}, {430, 274}};
const vdMenuItem kMenu6[] = {{424, 281}, {425, 282}, {420, 284}, {0, 0}, {430, 283}};
const vdMenuItem kMenu7[] = {{431, 331}, {432, 332}, {0, 0}, {433, 333}};
const vdMenuItem kMenu8[] = {{432, 334}};

}  // namespace

const vdMenuItem* vdContextMenu(int menu, int* count) {
// The count comes from the array's own type, so the macro needs the table itself; a pointer would
// give a wrong count.
#define MENU(n, a) \
  case n: *count = int(sizeof(a) / sizeof(a[0])); return a;
  switch (menu) {
    MENU(1, kMenu1)
    MENU(2, kMenu2)
    MENU(3, kMenu3)
    MENU(4, kMenu4)
    MENU(5, kMenu5)
    MENU(6, kMenu6)
    MENU(7, kMenu7)
    MENU(8, kMenu8)
    default: *count = 0; return nullptr;
  }
#undef MENU
}

namespace {

struct MenuEntry {
  std::string text;  // empty: the host text of textId
  int textId;
  int command;
};

struct Menus {
  std::vector<MenuEntry> items[8];
  // Equals the command of item 417 in kMenu3, so the two must change together.
  int repeat = 913;
  Menus() {
    for (int m = 1; m <= 8; ++m) {
      int n = 0;
      const vdMenuItem* it = vdContextMenu(m, &n);
      for (int i = 0; i < n; ++i) items[m - 1].push_back({"", it[i].textId, it[i].command});
    }
  }
};
Menus& M() {
  static Menus m;
  return m;
}

}  // namespace

int vdMenuAppend(int menu, const char* text, int command) {
  if (menu < 1 || menu > 8) return 0;
  std::string t = text ? text : "";
  // An empty text would be shown as host text 0, so "?" takes its place; a command of -5 is stored
  // as 0, a separator.
  M().items[menu - 1].push_back({t.empty() ? std::string("?") : t, 0, command > 0 ? command : 0});
  // The last such item appended wins, wherever it stands in the menu.
  if (menu == 3 && command > 0 && t == vdLoadString(417)) M().repeat = command;
  return 1;
}

void vdMenuClear(int menu) {
  if (menu < 1 || menu > 8) return;
  M().items[menu - 1].clear();
  if (menu == 3) M().repeat = 0;
}

int vdMenuRepeatCommand() { return M().repeat; }

int vdShowContextMenu(CDwgEdit* d, VWindow* wnd, int menu, int x, int y, const char* repeatText, bool repeatEnabled) {
  if (menu < 1 || menu > 8) return 0;
  const std::vector<MenuEntry>& items = M().items[menu - 1];
  const int n = int(items.size());
  if (n == 0) return 0;
  std::vector<std::string> texts;
  std::vector<const char*> ptrs;
  std::vector<int> commands;
  for (const MenuEntry& it : items) {
    texts.push_back(it.command <= 0 ? std::string("-") : it.text.empty() ? std::string(vdLoadString(it.textId)) : it.text);
    commands.push_back(it.command > 0 ? it.command : 0);
  }
  const MenuEntry& first = items.front();
  // A start-up item is known by its text id, an appended one by its text, since its id is 0.
  const bool isRepeat = first.command > 0 && (first.textId == 417 || first.text == vdLoadString(417));
  if (menu == 3 && repeatText && isRepeat) {
    texts.front() = repeatText;
    if (!repeatEnabled) commands.front() = -commands.front();
  }
  // Pointers are taken only once texts is final, because growing it or replacing its first string
  // could leave them dangling.
  for (const std::string& t : texts) ptrs.push_back(t.c_str());
  int chosen = vdHostPopupMenu(wnd, x, y, ptrs.data(), commands.data(), n);
  if (chosen <= 0) return 0;
  vdExecute(d, wnd, chosen);
  return chosen;
}
