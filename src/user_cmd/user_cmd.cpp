#include "user_cmd/user_cmd.h"

namespace user_cmd {
// Placeholder until the commands land: every name is declined.
bool dispatch_command(const CommandCall&) { return false; }
}  // namespace user_cmd
