// `tavrin-patch verify`: its usage and help, the reading of its options, and the
// problems it prints of the tree and of each mirror.
#pragma once

#include "tools/tavrin_patch/cli/tool_arguments.h"

extern const ToolCommand VERIFY_COMMAND;
