// ShellContext: the one instance start-up fills.
#include "game/screens/shell_context.h"

ShellContext shellContext;
