// FontCell and FontCellArray: registration, the shared character table, ".font" loading and text width.
#include "core/font.h"

#include <cstring>
#include <new>

#include "core/file_io.h"

// No Type factory: see FontCell.
CRF_REGISTER_TYPE(FontCell, "FontCell", nullptr, Type::ClassRecord());
CRF_REGISTER_TYPE(FontCellArray, "FontCellArray", DefaultFactory<FontCellArray>,
                  Type::ClassRecord());

FontCell* FontCell::Create() { return new (std::nothrow) FontCell{}; }

// ---- FontCellArrayBase ----------------------------------------------------------------------

int FontCellArrayBase::SetCapacity(int32_t n) {
  const int32_t old = capacity;
  if (!Array::SetCapacity(n)) return 0;
  if (capacity > old) {
    std::memset(static_cast<void*>(data + old), 0,
                static_cast<size_t>(capacity - old) * sizeof(FontCell));
  }
  return 1;
}

int32_t FontCellArrayBase::Find(const FontCell*, int32_t) const { return -1; }

// ---- FontCellArray --------------------------------------------------------------------------

int32_t cellIndexTable[256];

namespace {

// The 32 punctuation characters in cell order, after A-Z, a-z and 0-9.
constexpr char kPunctuation[] = "`~!@#$%^&*()-_=+\\|[{]};:'\",<.>/?";
static_assert(sizeof kPunctuation - 1 == 32);

bool cellIndexTableFilled = false;

void FillCellIndexTable() {
  for (int32_t& entry : cellIndexTable) entry = kFontCellNone;
  int32_t cell = 0;
  for (int c = 'A'; c <= 'Z'; ++c) cellIndexTable[c] = cell++;
  for (int c = 'a'; c <= 'z'; ++c) cellIndexTable[c] = cell++;
  for (int c = '0'; c <= '9'; ++c) cellIndexTable[c] = cell++;
  for (const char* p = kPunctuation; *p != '\0'; ++p)
    cellIndexTable[static_cast<unsigned char>(*p)] = cell++;
  cellIndexTableFilled = true;
}

constexpr int32_t kCellBytes = 4 * 4;  // four int32 per stored cell

}  // namespace

FontCellArray::FontCellArray() {
  if (!cellIndexTableFilled) FillCellIndexTable();
}

int32_t FontCellArray::CellIndex(char character) const {
  return cellIndexTable[static_cast<unsigned char>(character)];
}

const FontCell* FontCellArray::CellFor(char character) const {
  const int32_t index = CellIndex(character);
  if (index < 0 || index >= count) return nullptr;
  return data + index;
}

int32_t FontCellArray::TextWidth(const char* text, int32_t length) const {
  if (count == 0 || text == nullptr) return 0;
  // Widths come from files: sum with wrap-around rather than signed overflow.
  uint32_t width = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] == ' ') {
      width += kFontSpaceAdvance;
    } else if (const FontCell* cell = CellFor(text[i])) {
      width += static_cast<uint32_t>(cell->width);
    }
  }
  return static_cast<int32_t>(width);
}

int FontCellArray::Load(const char* path) {
  FileIO file(path);
  if (!file.Open(TypeIO::kFormatBinary, TypeIO::kRead)) return 0;
  // The stored count must fit in the file before it becomes an allocation.
  const int32_t fileLength = file.Length();
  int32_t n = 0;
  file.ReadInt(n);
  if (!file.Good() || n < 0 || fileLength < 4 ||
      static_cast<int64_t>(n) * kCellBytes > static_cast<int64_t>(fileLength) - 4 ||
      !file.Seek(0)) {
    file.Close();
    return 0;
  }
  // Read into a fresh array so that a bad file leaves this font as it was.
  FontCellArray loaded;
  const int ok = loaded.Read(file) && file.Good();
  file.Close();
  if (!ok) return 0;
  TakeFrom(loaded);
  return 1;
}
