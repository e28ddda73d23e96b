#pragma once
// The tool dialog "##lmtr_hosttool_dialog" shared by host tools 2 to 13, and the
// option widgets the tool windows share.
#include <optional>
#include <string>

namespace lumetra::cadtools {

struct HostToolEnv;

void OpenToolDialog(int tool);
void CloseToolDialog();
// Each frame: draws the dialog while it is open (closes it without a drawing).
void DrawToolDialog(const HostToolEnv& env);

// The value typed into a number option: nothing when no finite number can be read;
// otherwise clamped to [minimum, maximum] when maximum > minimum, else raised to
// the minimum when that is above 0, and rounded for integer options.
std::optional<double> ParseOptionNumber(const std::string& text, double minimum, double maximum, bool integer);

}  // namespace lumetra::cadtools
