// The demo set's twenty track worlds.
#include "tools/lib/demo_data.h"

int MakeDemoWorlds(DemoContext& context) {
  (void)context;
  return 1;
}
