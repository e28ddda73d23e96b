#pragma once
// The property combo toolbars: the drawing's current layer, colour, linetype,
// lineweight, point style and dimension style for new entities, each a small
// floating window stacked at the top left. User-interface thread only.
#include <span>
#include <string>

struct CadComboToolbarsHost;

struct CadValueLabel {
  int value;
  const char* label;  // fixed English text, or a translation key (point shapes)
};

std::span<const CadValueLabel> ColorChoices();            // 11 entries
std::span<const CadValueLabel> ComboLineweightChoices();  // 27 entries
std::span<const CadValueLabel> PointShapeChoices();       // 7 entries, labels are keys
// "Default", "ByBlock", "ByLayer" for -3, -2, -1; else "%.2f mm".
std::string ComboLineweightLabel(int value);
// The colour combo's text: the choice's label, else "ACI %d".
std::string ColorChoiceLabel(int value);
// A typed point size: 0.01..50, or false (ignored) when 0 or less.
bool AcceptPointSize(double typed, double& stored);

// 801 (layer manager), 802 (layer order) and 951 (point style).
bool IsLayerPanelCommand(int commandId);
// Opens the layer manager (801) or the layer order panel (802) when the
// drawing allows; false otherwise, so the command goes on to the engine.
bool OpenPanelForCommand(const CadComboToolbarsHost& host, int commandId);

void DrawCadComboToolbars(const CadComboToolbarsHost& host);
