/*
 * Turns key presses of a drawing window into commands and tool values, and keeps the text line and
 * history that echo them. A virtual key becomes a character, an edit or the end of the input;
 * finished text is looked up as a command while new_line is set and otherwise goes to the running
 * tool. Prompt and typed text share one string, m_line, split at m_promptLen, so code that
 * replaces the line has to set both. Typed points are worked out in the editor's current UCS and
 * stored in world coordinates as last_point, from which later relative input measures.
 */
#include "editor/cmd_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>


#include "db/events.h"
#include "db/table.h"
#include "db/text_convert.h"
#include "editor/cmd_access.h"
#include "editor/tool_set.h"
#include "db/geom.h"
#include "db/ucs.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {
constexpr size_t kLineMax = 256, kTypedMax = 246, kHistoryMax = 2048;
// Keys of the typing keyboard that the platform header does not name.
constexpr int kVkComma = 0xBC, kVkMinus = 0xBD, kVkPeriod = 0xBE, kVkOem102 = 0xE2, kVkDecimal = 0x6E;

// Puts arg in place of the first "%s". A format with no "%s", or with another '%' after it, comes
// back unchanged, so a host string is never used as a printf format with arguments missing.
std::string FormatArg(const std::string& fmt, const std::string& arg) {
  size_t at = fmt.find("%s");
  if (at == std::string::npos || fmt.find('%', at + 2) != std::string::npos) return fmt;
  return fmt.substr(0, at) + arg + fmt.substr(at + 2);
}
}  // namespace

// Prints with fixed decimals, then strips zeros and a bare point: with 4 decimals 2.5 goes
// "2.5000" to "2.5", and 3 goes "3.0000" to "3". The test for '.' keeps the zeros of a whole
// number such as "100" when decimals is 0.
std::string vdNumText(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A tiny negative such as -0.00001 prints as "-0.0000" and is trimmed to "-0".
  if (s == "-0") s = "0";
  return s;
}

std::string vdFormatValue(double value) {
  char buf[400];  // room for the widest double with its five decimals
  std::snprintf(buf, sizeof buf, "%.5f", value);
  std::string s(buf);
  for (char& c : s)
    if (c == ',') c = '.';
  const size_t dot = s.find('.');
  // Stopping at dot + 2 keeps one decimal: "2.00000" has its dot at 1 and ends at three
  // characters, "2.0".
  if (dot != std::string::npos) {
    while (s.size() > dot + 2 && s.back() == '0') s.pop_back();
  }
  if (s == "-0.0") s = "0.0";
  return s;
}

void CCmdWnd::Init() {
  echo_point = cursor_point = MPOINT{};
  m_commands.clear();
  m_history = "\n";
  m_arg.clear();
  last_value.clear();
  ResetLine();
}

// Init resets both points, so they are copied first and put back afterwards.
void CCmdWnd::Reload() {
  MPOINT echo = echo_point, cursor = cursor_point;
  Init();
  ClearCommands();
  echo_point = echo;
  cursor_point = cursor;
}

void CCmdWnd::ResetLine() {
  m_line = std::string(vdLoadString(29052)) + "  ";
  if (m_line.size() >= kLineMax) m_line.resize(kLineMax - 1);
  // The whole line counts as prompt, so Typed() is empty until a key adds to it.
  m_promptLen = m_line.size();
  new_line = 1;
  Paint();
}

// The newest line stands first, so the cut at the size limit drops the oldest text. new_line is
// left alone; callers that want an idle line call ResetLine next.
void CCmdWnd::PushHistory() {
  m_history = m_line + "\n" + m_history;
  // The buffer's last two bytes are a line feed and the terminator.
  if (m_history.size() > kHistoryMax - 1) {
    m_history.resize(kHistoryMax - 1);
    m_history.back() = '\n';
  }
  m_line.clear();
  m_promptLen = 0;
}

void CCmdWnd::PromptAdd(const char* text) {
  std::string t = text ? text : "";
  if (!m_arg.empty()) {
    t = FormatArg(t, m_arg);
    m_arg.clear();
  }
  // Text typed so far stays on the line and becomes part of the prompt, out of reach of Backspace
  // and Escape. The test keeps 8 bytes spare: a 40-byte line takes at most 207 more. A pending
  // argument is used up even when the text is then refused.
  size_t typed = m_line.size() - m_promptLen;
  if (typed + 8 + m_promptLen + t.size() >= kLineMax) return;
  m_line += " " + t;
  m_promptLen = m_line.size();
  Paint();
}

void CCmdWnd::SetArgument(const char* text) {
  m_arg = text ? text : "";
  m_arg.resize(vdtext::Utf8Prefix(m_arg, 127));  // cut between characters
}

void CCmdWnd::EchoPoint(const MPOINT& p) {
  std::string s = vdNumText(p.x, 4) + ", " + vdNumText(p.y, 4) + ", " + vdNumText(p.z, 4);
  PromptAdd(s.c_str());
  echo_point = p;
}

void CCmdWnd::EchoValue(double v) { PromptAdd(vdNumText(v, 4).c_str()); }

namespace {
// Equal names without regard to case, accented letters included.
bool SameText(const std::string& a, const std::string& b) {
  // Empty text matches nothing, so commands without an alias do not clash with one another.
  return !a.empty() && vdtext::FoldCase(a) == vdtext::FoldCase(b);
}

// At most n bytes of a name, cut between its characters.
std::string Cut(const char* text, size_t n) {
  const std::string s = text ? text : "";
  return s.substr(0, vdtext::Utf8Prefix(s, n));
}
}  // namespace

int CCmdWnd::AddCommand(int id, const char* name, const char* alias) {
  const std::string n = Cut(name, 15), a = Cut(alias, 5);
  // A listed id is handled before the limit of 500, so its names can still change when the table
  // is full.
  for (Command& c : m_commands)
    if (c.id == id) {
      c.name = n;
      c.alias = a;
      return 1;
    }
  if (m_commands.size() >= 500) return 0;
  for (const Command& c : m_commands)
    if (SameText(c.name, n) || SameText(c.alias, n) || SameText(c.name, a) || SameText(c.alias, a)) return 0;
  m_commands.push_back({id, n, a});
  return 1;
}

int CCmdWnd::FindCommand(const std::string& text) const {
  for (const Command& c : m_commands)
    if (SameText(c.name, text) || SameText(c.alias, text)) return c.id;
  // 0 stands for "not found", so a command listed under id 0 could not be told from an unknown
  // word.
  return 0;
}

int CCmdWnd::OnKey(CDwgEdit* dwg, int vk) {
  int used = Key(dwg, vk);
  if (used) Paint();
  return used;
}

// Letters arrive as capitals because virtual-key codes carry no case, which is why typed words can
// be compared with "P" or the snap keywords directly. A return of 0 leaves the key to the caller.
int CCmdWnd::Key(CDwgEdit* dwg, int vk) {
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0, ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  // A Control combination other than Q is not the line's: the window keeps its editor.
  if (ctrl && vk != 'Q') return 0;
  if (dwg) SetEditor(dwg);
  char c = 0;
  // Only Q gets here with Control down. AltGr also sets the Control state, so AltGr+Q types '@' as
  // well.
  if (ctrl) {
    c = '@';
  } else if (vk >= 'A' && vk <= 'Z') {
    c = (vk == 'Q' && shift) ? '@' : (vk == 'M' && shift) ? '<' : char(vk);
  } else if (vk >= '0' && vk <= '9') {
    c = (vk == '2' && shift) ? '@' : char(vk);
  } else if (vk >= VK_NUMPAD0 && vk <= (VK_NUMPAD0 + 9)) {
    c = char('0' + vk - VK_NUMPAD0);
  } else if (vk == kVkComma || vk == kVkOem102) {
    c = shift ? '<' : ',';
  } else if (vk == VK_SUBTRACT) {
    c = '-';
  } else if (vk == kVkDecimal || vk == kVkPeriod) {
    c = '.';
  } else if (vk == kVkMinus) {
    c = shift ? '_' : '-';
  }
  // The divide tool's block name (its step 3) may hold blanks: a Space is typed there.
  const CCmdTool* tool = dwg ? dwg->cur_tool : nullptr;
  // Needs a character already typed, so a name cannot begin with a blank; in other cases Space
  // ends the input like Enter.
  if (!c && vk == VK_SPACE && !new_line && vdToolAtStep(dwg, 5094, 3) && m_line.size() > m_promptLen)
    c = ' ';
  if (c) {
    if (m_line.size() - m_promptLen < kTypedMax) m_line += c;
    return 1;
  }
  if (vk == VK_ESCAPE) {
    // Only the typed part is dropped; the prompt stays and a running tool goes on.
    m_line.resize(m_promptLen);
    return 1;
  }
  if (vk == VK_BACK) {
    if (m_line.size() > m_promptLen) m_line.pop_back();
    return 1;
  }
  if (vk != VK_RETURN && vk != VK_SPACE && vk != VK_TAB) return 0;
  std::string typed = Typed();
  // With nothing typed, a running tool receives code 1, for which vdToolPutValue passes an empty
  // text. With no tool, Enter or Space on a fresh line repeats the last command, while Tab is just
  // swallowed.
  if (typed.empty()) {
    if (tool) {
      std::string arg = m_arg;
      vdToolPutValue(dwg, arg.c_str(), 1);
    } else if (dwg && new_line && vk != VK_TAB) {
      RunCommand(dwg, 913);  // repeats the last command
    }
    return 1;
  }
  if (new_line) {
    int id = FindCommand(typed);
    // The host is asked only about words the command table does not know.
    if (!id && dwg) id = vdAskShortcut(dwg, typed.c_str());
    if (id) {
      // Cleared before the command runs: the typed word already names the command, and
      // CCmdTool::Begin would otherwise append the tool's prompt to it.
      new_line = 0;
      RunCommand(dwg, id);
      return 1;
    }
    // The message follows what was typed on the line that goes to the history.
    SetArgument(typed.c_str());
    PromptAdd(vdLoadString(29053));
    PushHistory();
    ResetLine();
    return 1;
  }
  last_value = typed.substr(0, 255);
  if (!tool) {
    const int pending = dwg ? vdPendingCmd(dwg) : 0;
    std::vector<CEntity*> prev;
    // While a tool waits for a selection, "P" replaces the current selection with the previous one
    // and repeats the request to select. If an entity of the previous selection is gone,
    // vdGetPrevSelection fails and nothing changes.
    if (pending && typed == "P" && vdGetPrevSelection(dwg, &prev)) {
      vdSelClear(dwg, 0);
      for (CEntity* e : prev) vdSelectEntity(dwg, e, 1);
      vdInvalidate(dwg, vdViewOf(dwg)->wnd);
      vdShowPromptId(dwg, vdToolPromptId(dwg, pending), 301);
    }
    return 1;
  }
  // Kept so that a refused value can be asked for again: the line with the typed text and the
  // message goes to the history, and the bare prompt returns.
  std::string prompt = m_line.substr(0, m_promptLen);
  if (!vdToolPutValue(dwg, typed.c_str(), 0)) {
    m_promptLen = m_line.size();
    PromptAdd(vdLoadString(29054));
    PushHistory();
    m_line = prompt;
    m_promptLen = prompt.size();
  }
  return 1;
}

void CCmdWnd::RunCommand(CDwgEdit* dwg, int id) {
  if (!dwg) return;
  HWND wnd = vdViewOf(dwg)->wnd;
  vdExecute(dwg, wnd, id);
  // The handle was read before the command ran, and the command may have closed that window.
  if (wnd && IsWindow(wnd)) SetFocus(wnd);
  // While a tool runs or waits for entities, the line keeps its prompt.
  if (!dwg->cur_tool && !vdPendingCmd(dwg)) {
    new_line = 1;
    PushHistory();
    ResetLine();
  }
}

int vdAskShortcut(CDwgEdit* d, const char* text) {
  using Fn = int (*)(void*, const char*, void**, int*, void**, void**, int*, void**);
  auto fn = reinterpret_cast<Fn>(vdGetEventFn("GetShortcut"));
  if (!fn) return 0;
  // What the host leaves untouched stays as it is: no record, and a colour and a
  // lineweight that name none. Only a lineweight of its own (0 or more) is taken,
  // never by-layer, by-block or the default (-1 to -3).
  constexpr int kNoLineweight = -100;
  void *layer = nullptr, *ltype = nullptr, *unused = nullptr, *pstyle = nullptr;
  int color = -1, lweight = kNoLineweight;
  vdClearReturn();
  int id = fn(d, text, &layer, &color, &ltype, &unused, &lweight, &pstyle);
  // Without a command id, the properties the host filled in are ignored too.
  if (!id) return 0;
  if (layer) d->layers()->SetCurrent(static_cast<CTableRec*>(layer));
  if (ltype) d->linetypes()->SetCurrent(static_cast<CTableRec*>(ltype));
  if (color >= 0 && color <= 256) d->cur_color = color;
  if (lweight >= 0 && lweight <= 211) d->cur_lweight = lweight;
  if (pstyle) d->SetCurPntStyle(static_cast<CPntStyle*>(pstyle));
  return id;
}

namespace {

// Null or the world system itself means no conversion; ToWorld is the way back.
MPOINT ToUcs(CDwgEdit* d, const MPOINT& w) {
  const CCADUCS* u = d->GetCurUCS();
  return u && !u->IsWCS() ? u->WCSToUCS(w) : w;
}

MPOINT ToWorld(CDwgEdit* d, const MPOINT& p) {
  const CCADUCS* u = d->GetCurUCS();
  return u && !u->IsWCS() ? u->UCSToWCS(p) : p;
}

}  // namespace

// '<' is looked for before ',', and text with neither is a distance. With the world system and
// last_point at 10,10,0, "@3,4" gives 13,14,0, and "5<90" gives about 0,5,0. On failure neither
// out nor last_point is touched.
int vdParsePoint(CDwgEdit* d, const char* text, MPOINT* out) {
  if (!d || !text || !out) return 0;
  std::string t = text;
  const bool rel = !t.empty() && t[0] == '@';
  const char* body = text + (rel ? 1 : 0);
  vdEditView* v = vdViewOf(d);
  MPOINT p;
  if (const char* lt = std::strchr(text, '<')) {
    double a = std::strtod(lt + 1, nullptr) * M_PI / 180.0;
    double r = std::strtod(body, nullptr);
    MPOINT base = rel ? ToUcs(d, v->cursorModel) : MPOINT{};
    p = MPOINT{base.x + r * std::cos(a), base.y + r * std::sin(a), base.z};
  } else if (const char* comma = std::strchr(body, ',')) {
    // strtod yields 0 where no number stands, so ",5" reads as 0,5.
    double x = std::strtod(body, nullptr), y = std::strtod(comma + 1, nullptr);
    const char* c2 = std::strchr(comma + 1, ',');
    double z = c2 ? std::strtod(c2 + 1, nullptr) : 0;
    if (rel) {
      MPOINT last = ToUcs(d, d->last_point);
      p = MPOINT{last.x + x, last.y + y, last.z + z};
    } else {
      // An absolute point typed without z lies at the display's current elevation; a relative one
      // keeps the z of the last point.
      p = MPOINT{x, y, c2 ? z : v->disp->GetDispZ()};
    }
  } else {
    // Reads the whole text, '@' included, so "@5" gives 0 and is refused, as are plain words.
    double dist = std::strtod(text, nullptr);
    if (dist == 0) return 0;
    // The direction is the cursor as a click there would take it: snapped.
    const MPOINT toward = vdSnappedCursor(d);
    MPOINT base = ToUcs(d, d->last_point), dir = ToUcs(d, toward);
    // A cursor on the last point gives no direction to measure along.
    if (vdPointsNear(base, dir, 0.0001)) return 0;
    vdPlanePolarPointTo(base, &p, vdGetPlaneAngle(base, dir, 0), dist, 0);
  }
  // "1e999,0" or "nan" name no place in the drawing.
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return 0;
  *out = ToWorld(d, p);
  vdPushInputPoint(d, out);
  // Typing "@1,0" twice from the origin therefore reaches 1,0 and then 2,0.
  d->last_point = *out;
  return 1;
}
