// Palette: the 256 colours of 8-bit images and display modes, nearest-colour search and tables.
#include "core/palette.h"

#include <cstring>
#include <new>

#include "core/arrays.h"
#include "core/file_io.h"
#include "core/type_io.h"
#include "platform/palette_handle.h"

CRF_REGISTER_TYPE(Palette, "Palette", DefaultFactory<Palette>, Type::ClassRecord());

// Constant-initialised: valid before any dynamic initialiser runs, destroyed at exit.
static Palette defaultPaletteObject;
Palette* defaultPalette = &defaultPaletteObject;

Palette::Palette(const Palette& other)
    : Type(), gdiPalette(nullptr), inverseTable(nullptr), referenceCount(0) {
  std::memcpy(colours, other.colours, sizeof(colours));
}

Palette::~Palette() {
  delete inverseTable;
  DeletePaletteHandle(gdiPalette);
}

TypeRecord* Palette::GetType() { return ClassRecord(); }

int Palette::Read(TypeIO& stream) { return stream.GetBytes(colours, kColourBytes) ? 1 : 0; }

int Palette::Write(TypeIO& stream) { return stream.PutBytes(colours, kColourBytes) ? 1 : 0; }

int Palette::Load(const char* path) {
  FileIO file(path);
  if (!file.Open(TypeIO::kFormatBinary, TypeIO::kRead)) return 0;
  // The block transfer sets no flag: its result counts as much as the stream's state.
  const int read = Read(file);
  const int good = file.Good();
  file.Close();
  return read && good ? 1 : 0;
}

void Palette::SetColours(const uint8_t* source, int32_t first, int32_t count) {
  if (source == nullptr || first < 0 || count < 0 || count > kColourCount - first) return;
  std::memcpy(colours + 3 * first, source, 3 * static_cast<size_t>(count));
}

int32_t Palette::NearestIndex(uint32_t colour) const {
  const int32_t r = (colour >> 16) & 0xFF;
  const int32_t g = (colour >> 8) & 0xFF;
  const int32_t b = colour & 0xFF;
  if (inverseTable != nullptr) {
    return inverseTable->data[(r >> 4) * 256 + (g >> 4) * 16 + (b >> 4)];
  }
  int32_t best = kFarDistance;
  int32_t result = 0;
  const uint8_t* c = colours;
  for (int32_t i = 0; i < kColourCount; ++i, c += 3) {
    const int32_t db = b - c[0];
    const int32_t dg = g - c[1];
    const int32_t dr = r - c[2];
    const int32_t d = db * db + dg * dg + dr * dr;
    // "<=" hands ties to the later entry; an exact match ends the search at the first one.
    if (d <= best) {
      if (d == 0) return i;
      best = d;
      result = i;
    }
  }
  return result;
}

int Palette::BuildInverseTable() {
  // Detached while it is filled, so that the searches below are linear.
  ByteArray* table = inverseTable;
  inverseTable = nullptr;
  if (table == nullptr) table = new (std::nothrow) ByteArray();
  if (table == nullptr) return 0;
  if (!table->SetCapacity(kInverseTableSize)) {
    delete table;
    return 0;
  }
  table->count = kInverseTableSize;
  for (int32_t r = 0; r < 16; ++r) {
    for (int32_t g = 0; g < 16; ++g) {
      for (int32_t b = 0; b < 16; ++b) {
        // The lower corner of the cell, not its centre.
        const uint32_t corner = (uint32_t(r * 16) << 16) | (uint32_t(g * 16) << 8) | uint32_t(b * 16);
        table->data[r * 256 + g * 16 + b] = static_cast<uint8_t>(NearestIndex(corner));
      }
    }
  }
  inverseTable = table;
  return 1;
}

void Palette::RemapTable(const Palette& other, uint8_t* out) const {
  for (int32_t i = 0; i < kColourCount; ++i) {
    out[i] = static_cast<uint8_t>(other.NearestIndex(ColourAt(i)));
  }
}

int Palette::FadeTable(uint8_t* out, uint32_t colour) const {
  // 16.16 accumulators per entry and channel (blue, green, red), starting at the fade colour.
  const int32_t start[3] = {int32_t(colour & 0xFF) << 16, int32_t((colour >> 8) & 0xFF) << 16,
                            int32_t((colour >> 16) & 0xFF) << 16};
  int32_t accumulator[kColourCount][3];
  int32_t step[kColourCount][3];
  for (int32_t i = 0; i < kColourCount; ++i) {
    for (int32_t c = 0; c < 3; ++c) {
      accumulator[i][c] = start[c];
      step[i][c] = ((int32_t(colours[3 * i + c]) << 16) - start[c]) / kFadeSteps;
    }
  }
  for (int32_t s = 0; s < kFadeSteps; ++s) {
    for (int32_t i = 0; i < kColourCount; ++i) {
      const uint32_t blue = uint32_t(accumulator[i][0] >> 16);
      const uint32_t green = uint32_t(accumulator[i][1] >> 16);
      const uint32_t red = uint32_t(accumulator[i][2] >> 16);
      out[s * kColourCount + i] =
          static_cast<uint8_t>(NearestIndex(0xFF000000u | (red << 16) | (green << 8) | blue));
      for (int32_t c = 0; c < 3; ++c) accumulator[i][c] += step[i][c];
    }
  }
  return 1;
}

PaletteHandle* Palette::Handle() {
  if (gdiPalette == nullptr) {
    PaletteHandleEntry entries[kColourCount];
    for (int32_t i = 0; i < kColourCount; ++i) {
      entries[i].red = colours[3 * i + 2];
      entries[i].green = colours[3 * i + 1];
      entries[i].blue = colours[3 * i];
      entries[i].flags = PaletteHandle::kNoCollapse;
    }
    // The system's fixed ends: black first, white last, without flags.
    entries[0] = PaletteHandleEntry{0, 0, 0, 0};
    entries[kColourCount - 1] = PaletteHandleEntry{255, 255, 255, 0};
    gdiPalette = CreatePaletteHandle(PaletteHandle::kVersion, kColourCount, entries);
  }
  return gdiPalette;
}
