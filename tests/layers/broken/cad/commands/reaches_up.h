// A command that opens a dialog itself instead of through the tool windows.
#pragma once
#include "dialogs/dlg_frame.h"
