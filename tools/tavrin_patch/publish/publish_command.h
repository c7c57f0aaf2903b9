// `tavrin-patch publish`: its usage and help, the reading of its options, and the
// summary it prints of what was published.
#pragma once

#include "tools/tavrin_patch/cli/tool_arguments.h"

extern const ToolCommand PUBLISH_COMMAND;
