// tavrin-patch: publish a game directory as an update server tree, check or prune such
// a tree, or bring a game directory up to date from an update server; make the key pair
// that signs a tree. Each command lives beside what it runs (README.md); this table
// gives their order in the tool's help.
#include <vector>

#include "tools/tavrin_patch/cli/tool_arguments.h"
#include "tools/tavrin_patch/publish/prune_command.h"
#include "tools/tavrin_patch/publish/publish_command.h"
#include "tools/tavrin_patch/signing/keygen_command.h"
#include "tools/tavrin_patch/signing/resign_command.h"
#include "tools/tavrin_patch/update/update_command.h"
#include "tools/tavrin_patch/verify/verify_command.h"

int main(int argc, char** argv) {
    const std::vector<ToolCommand> commands = {PUBLISH_COMMAND, RESIGN_COMMAND, UPDATE_COMMAND,
                                               KEYGEN_COMMAND,  VERIFY_COMMAND, PRUNE_COMMAND};
    return runTool(commands, argc, argv);
}
