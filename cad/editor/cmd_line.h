// CCmdWnd: the command line of an editor: the current line (the prompt part and
// what was typed after it), the history of earlier lines, the echo of accepted
// points, and the parser of typed points that the tools share.
#pragma once
#include <string>
#include <vector>

#include "db/vd_base.h"
#include "platform/win_types.h"

class CDwgEdit;

class CCmdWnd {
 public:
  CCmdWnd() { Init(); }
  void Init();
  // As Init, keeping the echo and cursor points (typed command names are cleared too).
  void Reload();
  // The idle prompt (host string 29052) and two blanks; the line is fresh again.
  // Every change of the line is painted on the command window when it shows it.
  void ResetLine();
  // The current line goes to the front of the history; the line is emptied.
  void PushHistory();
  // Appends a blank and the text (formatted with the pending argument, which is
  // then cleared); nothing when the line would reach 256 bytes.
  void PromptAdd(const char* text);
  void SetArgument(const char* text);
  // "x, y, z" with up to 4 decimals; stores the echo point.
  void EchoPoint(const MPOINT& p);
  void EchoValue(double v);
  // A key of the drawing window (virtual-key code); 1 when used. Completed
  // values go to the running tool of the editor.
  int OnKey(CDwgEdit* dwg, int vk);

  // Typed command names (at most 500): the name (15 characters) and alias (5)
  // of an id already listed are replaced; a new name or alias that equals,
  // ignoring case, one already listed is refused (0).
  int AddCommand(int id, const char* name, const char* alias);
  // The id of a typed name or alias (case ignored); 0 when unknown.
  int FindCommand(const std::string& text) const;
  void ClearCommands() { m_commands.clear(); }

  // The process-wide window ("Command window"): its handle and rectangle; keys
  // reach the command line only while it exists and is visible.
  static void SetWindow(void* wnd, int left, int top, int right, int bottom);
  static void* Window();
  static RECT Rect();
  static int IsActive();
  // The editor whose line the window shows (set when a drawing window gets keys).
  static void SetEditor(CDwgEdit* dwg);
  void Paint();
  // A command line is being painted (the caret timer then leaves it).
  static bool Painting();
  void SetOwner(CDwgEdit* dwg) { m_owner = dwg; }

  const std::string& Line() const { return m_line; }
  const std::string& History() const { return m_history; }
  std::string Typed() const { return m_line.substr(m_promptLen); }

  int new_line = 1;
  MPOINT echo_point{};
  MPOINT cursor_point{};
  std::string last_value;

 private:
  int Key(CDwgEdit* dwg, int vk);
  // Runs a typed command, gives the drawing window the keyboard back and, when
  // no tool runs and none waits for a selection, starts a fresh line.
  void RunCommand(CDwgEdit* dwg, int id);
  struct Command {
    int id;
    std::string name, alias;
  };
  std::vector<Command> m_commands;
  std::string m_history;
  std::string m_line;
  std::string m_arg;
  size_t m_promptLen = 0;
  CDwgEdit* m_owner = nullptr;
};

// CadCWCreate and CadCWDelete: width and height 0 fill the parent inside a 2-pixel margin.
void* vdCWCreate(void* parent, int left, int top, int width, int height);
void vdCWDelete();

// Reads a typed point in the current UCS of the editor: "x,y[,z]", "@dx,dy[,dz]"
// (from the last point), "d<a" and "@d<a" (degrees), or a single distance towards
// the cursor. Returns 1 with the world point (also made the editor's last point
// and appended to the input history), 0 when the text is no point.
int vdParsePoint(CDwgEdit* dwg, const char* text, MPOINT* out);
// Number formatting of the echoes: up to `decimals` decimals, trailing zeros trimmed.
std::string vdNumText(double v, int decimals);
// A number as the edit boxes and the tools' default values show it: five
// decimals, trailing zeros removed but one decimal kept ("2.0", "1.5", "0.125");
// the decimal mark is always '.'.
std::string vdFormatValue(double value);
// The host's shortcut resolution of a typed word: a command id (0 unknown); the
// current layer, linetype, colour, lineweight and point style it returns are applied.
int vdAskShortcut(CDwgEdit* dwg, const char* text);
