// An editor header that reaches up into the commands: the rule must name it.
#include "editor/dwg_edit.h"
#include "commands/cmd_tool.h"
