// Fuzzes the page file reader: any bytes give a refused page, a page cut after its fully read
// items, or a whole page, and never more than five items, a list of more than nine rows, or a
// name or code without its terminating zero.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "game/screens/menu_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MenuPage page;
  char message[96];
  const int result = ReadMenuPage(reinterpret_cast<const char*>(data), size, &page, message,
                                  sizeof message);
  Check(result == 0 || result == 1 || result == 2);
  Check(std::memchr(message, 0, sizeof message) != nullptr);
  Check(page.itemCount >= 0 && page.itemCount <= MenuPage::kMaxItems);
  Check(std::memchr(page.code, 0, sizeof page.code) != nullptr);
  Check(std::memchr(page.backCode, 0, sizeof page.backCode) != nullptr);
  Check(std::memchr(page.okCode, 0, sizeof page.okCode) != nullptr);
  Check(std::memchr(page.boxName, 0, sizeof page.boxName) != nullptr);
  if (result == 0) Check(page.itemCount == 0);
  for (int i = 0; i < page.itemCount; ++i) {
    const MenuItem& item = page.items[i];
    Check(page.itemTypes[i] >= 0 && page.itemTypes[i] < kItemTypeCount);
    Check(std::strlen(item.Text(MenuItem::kTarget)) <= MenuItem::kMaxTargetLength ||
          page.itemTypes[i] != kItemLink);
    if (page.itemTypes[i] == kItemKeyList) {
      Check(item.words[MenuItem::kListRows] >= 0 &&
            item.words[MenuItem::kListRows] <= MenuPage::kMaxKeyRows);
      Check(std::strlen(item.Text(MenuItem::kListPicture)) <= MenuItem::kMaxNameLength);
    }
    if (page.itemTypes[i] == kItemPreviewChooser) {
      Check(std::strlen(item.Text(MenuItem::kPreviewModel)) <= MenuItem::kMaxNameLength);
    }
  }
  return 0;
}
