// `tavrin-patch resign`: its usage and help, and signing the current version again
// from the command line.
#pragma once

#include "tools/tavrin_patch/cli/tool_arguments.h"

extern const ToolCommand RESIGN_COMMAND;
