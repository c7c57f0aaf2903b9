// `tavrin-patch keygen`: its usage and help, and making the operator's key pair from
// the command line.
#pragma once

#include "tools/tavrin_patch/cli/tool_arguments.h"

extern const ToolCommand KEYGEN_COMMAND;
