// `tavrin-patch prune`: its usage and help, and the removal of old version folders
// from the command line, each one named as it goes.
#pragma once

#include "tools/tavrin_patch/cli/tool_arguments.h"

extern const ToolCommand PRUNE_COMMAND;
