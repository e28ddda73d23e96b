#pragma once
// The CAD engine's own dialogs, drawn by Lumetra. The engine asks for a dialog
// inside one of its calls (a command typed in the CAD command window, a menu
// command) and waits for the answer; the host shows it modally in a frame loop
// of its own, over the main window, with a Dear ImGui context of its own, and
// hands the edited values back.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "drafcore.h"

struct DrafcoreApi;

namespace lumetra::cadhost {

// Gives the engine of a bound table this host's file choosers, message boxes,
// clipboard and dialog provider; false when the engine has no dialog provider entry.
bool InstallEngineDialogs(const DrafcoreApi& api);

// Frees the dialogs' ImGui context; call while its window's GL context is current.
void ReleaseEngineDialogs();

// The provider itself: answers 2 at once when no window with a GL context is
// current (console use, tests without a display).
int ShowEngineDialog(CadHwnd window, CadDlgForm* form);

// The engine's message boxes, drawn like its dialogs (a text and the buttons of
// the style: OK, OK/Cancel, Yes/No, Yes/No/Cancel). Answers 1 OK, 2 Cancel,
// 6 Yes, 7 No; Escape, a closed window or no window answer the box's negative.
// Scripted runs see it as a form of id kEngineMessageForm with the buttons as
// fields (their ids are the answers).
constexpr int kEngineMessageForm = 0;  // no engine dialog has this id
int ShowEngineMessage(CadHwnd window, const char* text, const char* title, uint32_t style);

// The engine's open- and save-file requests through the desktop's file chooser.
int OpenFileForEngine(CadHwnd window, const char* title, const char* filter, char* path, int capacity);
int SaveFileForEngine(CadHwnd window, const char* title, const char* filter, const char* initial, char* path,
                      int capacity);

// Draws the form's fields into the current ImGui window; sets *answer when a
// button, OK, Cancel or a notifying field ends the dialog.
void DrawEngineDialogFields(CadDlgForm& form, int* answer);
// The fields alone (no OK and Cancel), for an engine window drawn beside the
// drawing: *answer is the id of the field whose edit ended or button was pressed.
void DrawEngineFormFields(CadDlgForm& form, int* answer);

// The menu of the engine's drawing settings dialogs and of its tools that start
// with a dialog; run starts an engine command by its number and name,
// the font items open the engine's font viewer and its shape and TrueType
// font converters (each greyed when empty).
struct EngineFontActions {
  std::function<void()> viewer, convertShape, convertTrueType;
};
void DrawEngineDialogsMenu(bool enabled, const std::function<void(int command, const char* name)>& run,
                           const EngineFontActions& fonts = {});

// The colours of a colour field's palette, row by row, as the engine's colour
// picker lays them out: first 1 to 9 and 250 to 255, then ten rows of 24
// columns, column c holding the shades 10c + 10 to 10c + 19 of one hue (18, 16,
// 14, 12, 10 from the top row down to the middle, then 11, 13, 15, 17, 19).
// The palette of a field of the engine's colour lists (CAD_DLG_COLOR_LIST) has
// no colour 255.
std::vector<std::vector<int>> EngineColourPickerRows(bool colour_list = false);

// What a colour field shows for a value: its swatch (0xFFRRGGBB) and its name,
// both as the engine gave them in the field (ByLayer the colour of its layer);
// "?" on black for a value outside 0..256. A field without them shows the
// form's palette (ByLayer and ByBlock colour 7) and the value's number.
struct EngineColourShown {
  uint32_t argb = 0xFF000000u;
  std::string label;
};
EngineColourShown ShowEngineColour(const CadDlgForm& form, const CadDlgField& field, int value);

// Where a form opens in a window of the given size with the mouse pointer at
// (mouse_x, mouse_y) (negative: not in the window): the point the window is
// set at and which of its points lies there (pivot, 0..1 of its size). A form
// asked at the pointer is centred on it, one asked above the pointer has its
// bottom edge form.y pixels below it; without the pointer, or with a place
// that is not a screen position, the form is centred; else at its place.
struct EngineFormPlace {
  float x, y, pivot_x, pivot_y;
};
// window_width and window_height: the form's own size as last drawn (0 before
// its first frame), which a form placed around a screen point is centred by.
EngineFormPlace PlaceEngineForm(const CadDlgForm& form, float width, float height, double mouse_x, double mouse_y,
                                float window_width = 0, float window_height = 0);

// For tests and scripted runs: called once per frame of a shown dialog after it
// was drawn (frame counts from 0); a return other than 0 ends the dialog with
// that answer. The window is the GLFW window the dialog is drawn in.
using EngineDialogScript = std::function<int(CadDlgForm& form, int frame, void* glfw_window)>;
void SetEngineDialogScript(EngineDialogScript script);

}  // namespace lumetra::cadhost
