// Writes the seed corpus of the page file fuzzer: every page of the demo set, and a few cut and
// damaged ones.
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/lib/demo_menus.h"

int main(int argc, char** argv) {
  const char* dir = SeedFolder(argc, argv);
  bool ok = dir != nullptr;
  for (const std::string& code : DemoMenuCodes()) {
    const std::string text = DemoMenuPageText(code);
    ok = ok && WriteSeed(dir, "page_" + code, text);
    ok = ok && WriteSeed(dir, "cut_" + code, text.substr(0, text.size() / 2));
  }
  ok = ok && WriteSeed(dir, "hex_octal", "GF GF.box 0 0x1 01 1 3 0x14 0 012 0x106 3 25 OP");
  ok = ok && WriteSeed(dir, "too_many", "MM MM.box 1 0 0 9 0 SP -1");
  return ok ? 0 : 1;
}
