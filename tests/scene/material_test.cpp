// Tests of Material and MaterialList: records of every version against Python-written bytes,
// round trips, link fix-ups, translucency tables against a Python reference and planar mapping.
#include "scene/material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/arrays.h"
#include "core/file_io.h"
#include "core/image.h"
#include "core/palette.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "render/point.h"
#include "render/view_transform.h"
#include "scene/file_version.h"
#include "tests/support/file_version_fixture.h"
#include "tests/support/python.h"

namespace {

// Python helpers that pack the material record of revision r the way old engines wrote it.
const char* kPyRecord = R"(
def i32(v): return struct.pack('<i', v)
def f32(v): return struct.pack('<f', v)
def s(t): return i32(len(t)) + t.encode()
def image64x32():
    # width, height, bits, type, colour-table mode, stride, has palette; then the rows
    return struct.pack('<7i', 64, 32, 8, 1, 0, 64, 0) + bytes((x * 7) & 255 for x in range(64 * 32))
def record(hasrev, r, images, flags=0x101):
    b = b''
    if hasrev: b += i32(r)
    if r >= 2: b += f32(3.0) + f32(5.0)
    if r >= 6: b += i32(2)
    b += i32(flags) + f32(0.25) + f32(2.5) + s('Rock') + i32(0x123456)
    b += i32(1) + image64x32() if images else i32(0)
    if r >= 3: b += i32(4) + i32(7) + i32(9)
    if r >= 5: b += f32(0.5)
    if r >= 4: b += i32(2) + s('a=1') + s('b = two') + s('note')
    return b
)";

// Checks how materials are stored, linked, blended and mapped, largely against answers worked out
// apart from the C++ code. The record tests pack bytes with the Python record() helper or with
// Written, pass them to ReadFrom and compare fields. FillMaterial and record() hold the same
// values apart from the flags and images, so a change to one needs the same change in the other.
// The translucency tests swap the global defaultPalette in their own fixture and compare whole
// tables with a Python blend. The mapping tests make points from known plane coordinates, then
// expect ProjectTexCoords to give those coordinates back, scaled.
class MaterialTest : public VersionedRecordStream {};

// A palette whose entries are spread over the colour cube without a pattern.
void FillPalette(Palette& p, int seed) {
  // Each entry takes three bytes, and the seed shifts each channel by a different amount. Entry 0
  // is 11, 12, 14 for seed 1 and 22, 17, 17 for seed 2, so a mix-up of two palettes shows in the
  // results.
  for (int i = 0; i < Palette::kColourCount; ++i) {
    p.colours[3 * i + 0] = static_cast<uint8_t>((i * 37 + seed * 11) & 255);
    p.colours[3 * i + 1] = static_cast<uint8_t>((i * 91 + 7 + seed * 5) & 255);
    p.colours[3 * i + 2] = static_cast<uint8_t>((i * 53 + 11 + seed * 3) & 255);
  }
}
// The same formula as FillPalette, with entries as tuples in the same channel order. If the two
// drift apart, the table comparison fails although the blend is right.
const char* kPyPalette =
    "def pal(seed):\n"
    "    return [((i*37+seed*11)&255, (i*91+7+seed*5)&255, (i*53+11+seed*3)&255) "
    "for i in range(256)]\n";

// A material with every persistent field away from its default.
void FillMaterial(Material& m) {
  // These three bits together are the 0x200101 that the layout test passes to record().
  m.flags = Material::kTranslucent | Material::kColourKey | Material::kNoDepthTest;
  m.userFloat = 2.5f;
  m.opacity = 0.25f;
  m.alphaReference = 0.5f;
  // U and V get different sizes, and the two links below different indices, so that swapped fields
  // can't pass unnoticed.
  m.textureSizeU = 3.0f;
  m.textureSizeV = 5.0f;
  m.linkedMaterialA = 4;
  m.linkedMaterialB = 7;
  m.linkValue = 9;
  m.lightMapShift = 2;
  m.parameterLines.Append(new Str("a=1"));
  m.parameterLines.Append(new Str("b = two"));
  m.text.Assign("note");
  m.name.Assign("Rock");
  m.colour = 0x123456;
  // This palette goes out of scope when the function returns while the image lives on in the
  // material, so the setup relies on the image keeping colours of its own.
  Palette palette;
  FillPalette(palette, 1);
  Image* indexed = new Image(4, 2, IPF_8_I, &palette);
  // Stores the palette indices 200 to 207, a different one in each pixel, so a shifted or swapped
  // row changes the bytes.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) indexed->PutPixel(x, y, static_cast<uint32_t>(y * 4 + x + 200));
  m.images.Append(indexed);
  // A second image without a palette takes the comparison through its null-palette case and mixes
  // two pixel sizes in one record.
  Image* rgb = new Image(2, 2, IPF_565_RGB, nullptr);
  rgb->PutPixel(1, 1, 0xF81F);
  m.images.Append(rgb);
}

// Takes whole rows, stride times height, so any padding bytes at the row ends are compared too.
// The cast comes before the multiplication so that the product is formed in size_t.
std::string Pixels(Image& image) {
  return std::string(reinterpret_cast<const char*>(image.pixels),
                     static_cast<size_t>(image.stride) * image.height);
}

// Text of a string, a null one as "" (a null string is stored as an empty one).
std::string S(const Str& s) { return s.Text() != nullptr ? s.Text() : ""; }

// Floats are compared exactly, because a round trip must not lose a bit even in text form. The
// translucency table and the listener are not compared. A failing ASSERT in here leaves this
// helper only; the calling test goes on.
void ExpectSameMaterial(Material& a, Material& b) {
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.userFloat, b.userFloat);
  EXPECT_EQ(a.opacity, b.opacity);
  EXPECT_EQ(a.alphaReference, b.alphaReference);
  EXPECT_EQ(a.textureSizeU, b.textureSizeU);
  EXPECT_EQ(a.textureSizeV, b.textureSizeV);
  EXPECT_EQ(a.linkedMaterialA, b.linkedMaterialA);
  EXPECT_EQ(a.linkedMaterialB, b.linkedMaterialB);
  EXPECT_EQ(a.linkValue, b.linkValue);
  EXPECT_EQ(a.lightMapShift, b.lightMapShift);
  EXPECT_EQ(S(a.name), S(b.name));
  EXPECT_EQ(S(a.text), S(b.text));
  EXPECT_EQ(a.colour, b.colour);
  // The counts must agree before the loop, which uses the count of a to index both lists. The same
  // holds for the images below.
  ASSERT_EQ(a.parameterLines.Count(), b.parameterLines.Count());
  for (int32_t i = 0; i < a.parameterLines.Count(); ++i) {
    EXPECT_STREQ(a.parameterLines.ItemAt(i)->Text(), b.parameterLines.ItemAt(i)->Text());
  }
  ASSERT_EQ(a.images.Count(), b.images.Count());
  for (int32_t i = 0; i < a.images.Count(); ++i) {
    Image* x = a.images.ItemAt(i);
    Image* y = b.images.ItemAt(i);
    EXPECT_EQ(x->width, y->width);
    EXPECT_EQ(x->height, y->height);
    EXPECT_EQ(x->pixelType, y->pixelType);
    EXPECT_EQ(Pixels(*x), Pixels(*y));
    // Both palettes must be present or both absent; otherwise the memcmp below could read through
    // a null pointer.
    ASSERT_EQ(x->palette != nullptr, y->palette != nullptr);
    if (x->palette != nullptr) {
      EXPECT_EQ(0, std::memcmp(x->palette->colours, y->palette->colours, Palette::kColourBytes));
    }
  }
}

TEST_F(MaterialTest, NewMaterialHasTheDefaults) {
  Material m;
  EXPECT_EQ(m.flags, 0);
  EXPECT_EQ(m.opacity, 1.0f);
  EXPECT_EQ(m.textureSizeU, 8.0f);
  EXPECT_EQ(m.textureSizeV, 8.0f);
  // A link of -1 means no linked material, since 0 is a valid library index.
  EXPECT_EQ(m.GetLinkedMaterialA(), -1);
  EXPECT_EQ(m.GetLinkedMaterialB(), -1);
  EXPECT_EQ(m.linkValue, 1);
  EXPECT_EQ(m.GetLightMapShift(), 0);
  EXPECT_EQ(m.colour, 0x7F7F7F);
  EXPECT_TRUE(m.name.IsNull());
  EXPECT_EQ(m.translucencyTable, nullptr);
  EXPECT_EQ(m.GetType(), Material::ClassRecord());
  EXPECT_STREQ(Material::ClassRecord()->name, "Material");
  EXPECT_STREQ(MaterialList::ClassRecord()->name, "MaterialList");
  EXPECT_EQ(Material::ClassRecord()->parent, Type::ClassRecord());
  EXPECT_EQ(MaterialList::ClassRecord()->parent, List::ClassRecord());
}

TEST_F(MaterialTest, WritesTheCurrentLayout) {
  Material m;
  FillMaterial(m);
  // record() can write either no image or one fixed 64 by 32 image, neither of which matches the
  // two images of FillMaterial, so they are dropped before the bytes are compared.
  m.images.Clear();
  const std::string expected = Python(std::string(kPyRecord) + "out.write(record(True, 6, False, 0x200101))\n");
  EXPECT_EQ(Written(m), expected);
}

TEST_F(MaterialTest, RoundTripIsExactInBinaryAndText) {
  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    SCOPED_TRACE(format);
    Material m;
    FillMaterial(m);
    const std::string first = Written(m, format);
    Material back;
    ASSERT_EQ(ReadFrom(back, first, format), 1);
    ExpectSameMaterial(m, back);
    // Writing the copy again and comparing the bytes also catches a stored field that
    // ExpectSameMaterial doesn't look at.
    EXPECT_EQ(Written(back, format), first);
  }
}

// Every stored layout: the fields its revision carries, the defaults for the others.
TEST_F(MaterialTest, ReadsEveryOlderLayout) {
  // When revisionStored is false the record starts directly with its fields, and only the version
  // string tells the reader so. Revision 0 then stands for the oldest set of fields in both the
  // Python record and the expectations.
  struct Case {
    const char* version;
    bool revisionStored;
    int32_t revision;  // stored, or 0 for the older versions
  };
  const Case cases[] = {
      {"V7.7.96", false, 0},  {"V6.2.97", false, 0}, {"V6.17.97", false, 0},
      {"V6.32.97", false, 0}, {"V7.5.97", false, 0}, {"V7.6.97", false, 0},
      {"V7.13.97", false, 0}, {"V7.30.97", false, 0}, {"V8.1.97", false, 0},
      {"V8.14.97", true, 0},  {"V8.14.97", true, 1}, {"V8.14.97", true, 2},
      {"V8.14.97", true, 3},  {"V8.14.97", true, 4}, {"V8.14.97", true, 5},
      {"V8.14.97", true, 6},  {"V9.9.99", true, 6},
  };
  for (const Case& c : cases) {
    const int32_t r = c.revision;
    SCOPED_TRACE(std::string(c.version) + " r" + std::to_string(r));
    // The extra integer after the record is a marker. If the reader takes too few or too many
    // bytes, the tail read from there is no longer 0x5A5A.
    const std::string bytes =
        Python(std::string(kPyRecord) + "out.write(record(" + (c.revisionStored ? "True" : "False") +
               ", " + std::to_string(r) + ", True) + i32(0x5A5A))\n");
    // Must be set before ReadFrom, because the reader uses it to decide whether a revision number
    // comes first. Read the wrong way, the fields would be shifted by four bytes.
    fileVersion.Assign(c.version);
    // Fields that an older record lacks must not keep what was there before.
    Material m;
    m.linkedMaterialA = 11;
    m.linkedMaterialB = 12;
    m.linkValue = 13;
    m.alphaReference = 0.9f;
    m.lightMapShift = 5;
    m.parameterLines.Append(new Str("old"));
    m.text.Assign("old");
    int32_t tail = 0;
    ASSERT_EQ(ReadFrom(m, bytes, TypeIO::kFormatBinary, &tail), 1);
    EXPECT_EQ(tail, 0x5A5A);  // the whole record and nothing more was read
    // The record holds 0x101 for each revision; for revisions up to 4 the reader adds the bit
    // 0x100000 itself.
    EXPECT_EQ(m.flags, r <= 4 ? 0x100101 : 0x101);
    EXPECT_EQ(m.opacity, 0.25f);
    EXPECT_EQ(m.userFloat, 2.5f);
    EXPECT_STREQ(m.name.Text(), "Rock");
    EXPECT_EQ(m.colour, 0x123456);
    ASSERT_EQ(m.images.Count(), 1);
    EXPECT_EQ(m.images.ItemAt(0)->width, 64);
    // Revisions 0 and 1 store no texture size, so it comes from the first image: 64 by 32 pixels
    // give 8 by 4. From revision 2 on the stored 3 and 5 win over the image.
    EXPECT_EQ(m.textureSizeU, r >= 2 ? 3.0f : 8.0f);
    EXPECT_EQ(m.textureSizeV, r >= 2 ? 5.0f : 4.0f);
    EXPECT_EQ(m.lightMapShift, r >= 6 ? 2 : 0);
    EXPECT_EQ(m.linkedMaterialA, r >= 3 ? 4 : -1);
    EXPECT_EQ(m.linkedMaterialB, r >= 3 ? 7 : -1);
    EXPECT_EQ(m.linkValue, r >= 3 ? 9 : 1);
    EXPECT_EQ(m.alphaReference, r >= 5 ? 0.5f : 0.0f);
    ASSERT_EQ(m.parameterLines.Count(), r >= 4 ? 2 : 0);
    // EXPECT_STREQ tells a null string from an empty one, so an older record must leave the text
    // empty, neither null nor the earlier "old".
    EXPECT_STREQ(m.text.Text(), r >= 4 ? "note" : "");
  }
}

// The counterpart of the 8 by 4 case: with no image to take proportions from, the default of 8 by
// 8 stays.
TEST_F(MaterialTest, OldRecordWithoutImagesKeepsItsTextureSize) {
  fileVersion.Assign("V7.30.97");
  Material m;
  ASSERT_EQ(ReadFrom(m, Python(std::string(kPyRecord) + "out.write(record(False, 0, False))\n")), 1);
  EXPECT_EQ(m.textureSizeU, 8.0f);
  EXPECT_EQ(m.textureSizeV, 8.0f);
}

TEST_F(MaterialTest, EveryTruncatedRecordFails) {
  Material full;
  FillMaterial(full);
  const std::string bytes = Written(full);
  // Cuts the record at each length from 0 to one byte short, which covers cuts between fields as
  // well as inside them. No field at the end may therefore be treated as optional.
  for (size_t n = 0; n < bytes.size(); ++n) {
    Material m;
    EXPECT_EQ(ReadFrom(m, bytes.substr(0, n)), 0) << n;
  }
}

TEST_F(MaterialTest, HugeCountsEndAsFailures) {
  // An image count and a parameter-line count far beyond the data.
  const std::string images = Python(std::string(kPyRecord) +
      "out.write(i32(6) + f32(1) + f32(1) + i32(0) + i32(0) + f32(1) + f32(0) + s('x') + i32(0)"
      " + i32(0x7FFFFFFF))\n");
  Material a;
  EXPECT_EQ(ReadFrom(a, images), 0);
  // The fields before the count are well formed, so the read gets as far as the parameter lines.
  // One line is present, so the failure comes after an element has been read, and the read must
  // end there instead of working through two billion missing ones.
  const std::string lines = Python(std::string(kPyRecord) +
      "out.write(i32(6) + f32(1) + f32(1) + i32(0) + i32(0) + f32(1) + f32(0) + s('x') + i32(0)"
      " + i32(0) + i32(-1) + i32(-1) + i32(1) + f32(0) + i32(0x7FFFFFFF) + s('only'))\n");
  Material b;
  EXPECT_EQ(ReadFrom(b, lines), 0);
}

TEST_F(MaterialTest, TranslucentAndChangeAcknowledgement) {
  // Records the flags at the moment of the call, which shows whether kChanged was cleared before
  // or after the listener was told. The start values can't be mistaken for a real call.
  struct Listener : MaterialListener {
    void MaterialChanged(Material* m) override {
      told = m;
      flagsSeen = m->flags;
    }
    Material* told = nullptr;
    int32_t flagsSeen = -1;
  };
  Material m;
  EXPECT_EQ(m.SetTranslucent(1), 1);
  EXPECT_EQ(m.flags, Material::kTranslucent);
  EXPECT_EQ(m.SetTranslucent(0), 1);
  EXPECT_EQ(m.flags, 0);
  m.flags = Material::kChanged | Material::kTwoSided;
  m.AcknowledgeChange();  // without a listener
  EXPECT_EQ(m.flags, Material::kTwoSided);
  Listener listener;
  m.listener = &listener;
  m.flags |= Material::kChanged;
  m.AcknowledgeChange();
  EXPECT_EQ(listener.told, &m);
  // The changed bit is already gone when the listener runs, while the unrelated two-sided bit is
  // kept. Clearing it after the call would make this fail.
  EXPECT_EQ(listener.flagsSeen, Material::kTwoSided);
}

// ---- Library index fix-ups --------------------------------------------------------------

TEST_F(MaterialTest, LinksFollowTheLibrary) {
  // Each row gives both links before and after one change, so a single case can test an index on
  // either side of the changed one. The row with index -1 matters because both links lie above -1
  // and a plain comparison would lower them to 1 and 4.
  struct Case {
    const char* what;
    int32_t index, kind, operation;
    int32_t a, b;            // links before
    int32_t wantA, wantB;    // links after
  };
  const int32_t M = ModelChange::kMaterials;
  const Case cases[] = {
      {"removed 2: equal goes, above shifts", 2, M, ModelChange::kRemoved, 2, 5, -1, 4},
      {"removed 2: below stays", 2, M, ModelChange::kRemoved, 1, -1, 1, -1},
      {"added 0 raises both", 0, M, ModelChange::kAdded, 0, 3, 1, 4},
      {"added 3: below stays, at rises", 3, M, ModelChange::kAdded, 2, 3, 2, 4},
      {"modified changes nothing", 0, M, ModelChange::kModified, 2, 5, 2, 5},
      {"other kind changes nothing", 0, ModelChange::kFaces, ModelChange::kRemoved, 2, 5, 2, 5},
      {"negative index changes nothing", -1, M, ModelChange::kRemoved, 2, 5, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Material m;
    m.SetLinkedMaterialA(c.a);
    m.SetLinkedMaterialB(c.b);
    // No list is passed, so the material can't be recognised as the one just added, and an
    // insertion moves its links like those of any other material.
    m.OnListChanged(c.index, c.kind, c.operation, nullptr);
    EXPECT_EQ(m.GetLinkedMaterialA(), c.wantA);
    EXPECT_EQ(m.GetLinkedMaterialB(), c.wantB);
  }
}

// The new material's links already count with the new numbering and must stay 1 and 2. The older
// one's 0 and 1 date from before the insertion and must become 1 and 2.
TEST_F(MaterialTest, AddedMaterialKeepsItsOwnLinks) {
  MaterialList library;
  Material* older = new Material();
  older->SetLinkedMaterialA(0);
  older->SetLinkedMaterialB(1);
  Material* added = new Material();
  added->SetLinkedMaterialA(1);
  added->SetLinkedMaterialB(2);
  ASSERT_EQ(library.Append(older), 1);
  ASSERT_EQ(library.InsertAt(added, 0), 1);
  // The change is announced after the insertion, when index 0 of the list already holds the new
  // material. The loop tells the new material as well, and OnListChanged has to leave its links
  // alone.
  for (int32_t i = 0; i < library.Count(); ++i) {
    library.ItemAt(i)->OnListChanged(0, ModelChange::kMaterials, ModelChange::kAdded, &library);
  }
  EXPECT_EQ(added->GetLinkedMaterialA(), 1);
  EXPECT_EQ(added->GetLinkedMaterialB(), 2);
  EXPECT_EQ(older->GetLinkedMaterialA(), 1);
  EXPECT_EQ(older->GetLinkedMaterialB(), 2);
}

TEST_F(MaterialTest, UsesAskedByKindAndIndex) {
  Material m;
  m.SetLinkedMaterialA(3);
  m.SetLinkedMaterialB(8);
  EXPECT_TRUE(m.Uses(3, ModelChange::kMaterials));
  EXPECT_TRUE(m.Uses(8, ModelChange::kMaterials));
  EXPECT_FALSE(m.Uses(4, ModelChange::kMaterials));
  // Links are material indices, so index 3 of another kind is no use of this material's link 3.
  EXPECT_FALSE(m.Uses(3, ModelChange::kFaces));
  Material none;
  // The unset links are -1 and so don't match index 0.
  EXPECT_FALSE(none.Uses(0, ModelChange::kMaterials));
}

// ---- The library ------------------------------------------------------------------------

TEST_F(MaterialTest, LibraryFindsByExactNameAndTakesMaterialsOnly) {
  MaterialList library;
  for (const char* n : {"Grass", "Rock", "Rock", "mud"}) {
    Material* m = new Material();
    m->name.Assign(n);
    ASSERT_EQ(library.Append(m), 1);
  }
  // Two materials are named "Rock", at 1 and 2; the lower index is returned. Case and full length
  // count, so "Mud" and "Roc" find nothing.
  EXPECT_EQ(library.IndexOfName("Rock"), 1);
  EXPECT_EQ(library.IndexOfName("mud"), 3);
  EXPECT_EQ(library.IndexOfName("Mud"), -1);
  EXPECT_EQ(library.IndexOfName("Roc"), -1);
  EXPECT_EQ(library.IndexOfName(nullptr), -1);
  Image image;
  EXPECT_EQ(library.Append(&image), 0);  // refused; the caller keeps the image
  EXPECT_EQ(library.Count(), 4);
  EXPECT_EQ(library.ItemAt(4), nullptr);
  EXPECT_EQ(library.ItemAt(-1), nullptr);
}

TEST_F(MaterialTest, LibraryRoundTripAndBadElement) {
  MaterialList library;
  Material* first = new Material();
  FillMaterial(*first);
  Material* second = new Material();
  second->name.Assign("Plain");
  library.Append(first);
  library.Append(second);
  const std::string bytes = Written(library);
  MaterialList back;
  ASSERT_EQ(ReadFrom(back, bytes), 1);
  ASSERT_EQ(back.Count(), 2);
  // The library holds the very objects appended above, so first and second can still be used for
  // the comparison as long as the library exists.
  ExpectSameMaterial(*first, *back.ItemAt(0));
  ExpectSameMaterial(*second, *back.ItemAt(1));
  // The second material cut short: the list read fails and keeps the first.
  MaterialList cut;
  EXPECT_EQ(ReadFrom(cut, bytes.substr(0, bytes.size() - 3)), 0);
  ASSERT_EQ(cut.Count(), 1);
  ExpectSameMaterial(*first, *cut.ItemAt(0));
}

// ---- Translucency tables ----------------------------------------------------------------

class TranslucencyTest : public MaterialTest {
protected:
  // BuildTranslucencyTable takes the destination colours from the global defaultPalette, so it has
  // to point at the screen palette before a table is built.
  void SetUp() override {
    MaterialTest::SetUp();
    saved = defaultPalette;
    FillPalette(screen, 2);
    defaultPalette = &screen;
  }
  void TearDown() override {
    // Puts the global pointer back before the fixture goes away; otherwise later tests would
    // follow a pointer to the destroyed screen member.
    defaultPalette = saved;
    MaterialTest::TearDown();
  }
  // A material whose first image is 8-bit indexed with the texture palette.
  void GiveIndexedImage(Material& m) {
    Palette texture;
    // Seed 1 against the screen's seed 2 keeps source and destination colours apart, matching
    // pal(1) and pal(2) in the Python program.
    FillPalette(texture, 1);
    m.images.Append(new Image(2, 2, IPF_8_I, &texture));
  }
  Palette screen;
  Palette* saved = nullptr;
};

TEST_F(TranslucencyTest, TableMatchesAnIndependentBlend) {
  // Rows are source indices and columns destination indices. Opacity becomes a whole weight: 0.5
  // times 255.99 is cut to 127, 0.3 gives 76. The blend divides by 256, so a channel of 255 ends
  // as 254 even when opaque. The search starts at 0x30000, above the largest possible distance of
  // 195075. Equal distances go to the later entry, but an exact match returns at once. The C++
  // code must follow these rules to the letter.
  const std::string program = std::string(kPyPalette) + R"(
def f32(x): return struct.unpack('<f', struct.pack('<f', x))[0]
src = pal(1); dst = pal(2)
def nearest(b, g, r):
    best = 0x30000; result = 0
    for i, (pb, pg, pr) in enumerate(dst):
        d = (b-pb)**2 + (g-pg)**2 + (r-pr)**2
        if d <= best:
            if d == 0: return i
            best = d; result = i
    return result
for opacity in (1.0, 0.0, 0.5, 0.3):
    d = int(f32(f32(opacity) * f32(255.99)))
    table = bytearray(65536)
    cache = {}
    for s in range(256):
        for t in range(256):
            c = tuple((d * src[s][k] + (255 - d) * dst[t][k]) // 256 for k in range(3))
            if c not in cache: cache[c] = nearest(*c)
            table[s * 256 + t] = cache[c]
    out.write(table)
)";
  const std::string expected = Python(program);
  // Stops here if Python delivered too little, since substr throws when its start lies past the
  // end.
  ASSERT_EQ(expected.size(), 4u * 65536u);
  // Must keep the order of the Python tuple, because k selects the k-th block of 65536 bytes.
  const float opacities[] = {1.0f, 0.0f, 0.5f, 0.3f};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(opacities[k]);
    Material m;
    GiveIndexedImage(m);
    m.opacity = opacities[k];
    ASSERT_EQ(m.BuildTranslucencyTable(), 1);
    ASSERT_NE(m.translucencyTable, nullptr);
    ASSERT_EQ(m.translucencyTable->count, 65536);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.translucencyTable->data), 65536),
              expected.substr(static_cast<size_t>(k) * 65536, 65536));
  }
}

TEST_F(TranslucencyTest, RebuildUsesTheExistingTable) {
  Material m;
  GiveIndexedImage(m);
  m.opacity = 1.0f;
  ASSERT_EQ(m.BuildTranslucencyTable(), 1);
  ByteArray* table = m.translucencyTable;
  m.opacity = 0.0f;
  ASSERT_EQ(m.BuildTranslucencyTable(), 1);
  // A rebuild overwrites the bytes in place: the same array object, still 65536 long, not a second
  // table appended or allocated.
  EXPECT_EQ(m.translucencyTable, table);
  EXPECT_EQ(table->count, 65536);
  // Fully clear: every source colour gives the destination colour, so the rows agree.
  EXPECT_EQ(0, std::memcmp(table->data + 5 * 256, table->data + 7 * 256, 256));
}

// Opacities from a file outside 0..1 blend as the nearest end of the range.
TEST_F(TranslucencyTest, OpacityOutsideTheRangeIsHeldAtItsEnds) {
  // Returns a copy of the bytes, since the material is local to the lambda. EXPECT is used because
  // ASSERT returns without a value and won't compile in a function that returns a string.
  auto table = [&](float opacity) {
    Material m;
    GiveIndexedImage(m);
    m.opacity = opacity;
    EXPECT_EQ(m.BuildTranslucencyTable(), 1);
    return std::string(reinterpret_cast<const char*>(m.translucencyTable->data), 65536);
  };
  const std::string opaque = table(1.0f);
  const std::string clear = table(0.0f);
  // If the two ends gave the same table, the comparisons below would prove nothing.
  EXPECT_NE(opaque, clear);
  // Unlimited, 2.0 would give a weight of 511 and a destination weight of -256. For 1e30 the
  // product doesn't fit an int at all, so the limit has to be applied before the conversion.
  EXPECT_EQ(table(2.0f), opaque);
  EXPECT_EQ(table(1e30f), opaque);
  EXPECT_EQ(table(-0.5f), clear);
  EXPECT_EQ(table(-1e30f), clear);
  // Comparisons with NaN are false, so a limit written as two plain comparisons could let it
  // through; it must count as fully clear.
  EXPECT_EQ(table(std::nanf("")), clear);
}

TEST_F(TranslucencyTest, RefusedWithoutAnIndexedFirstImage) {
  struct Case {
    const char* what;
    int32_t type;
    bool palette;
  };
  const Case cases[] = {{"no image", IPF_None, false},
                        {"16-bit image", IPF_565_RGB, false},
                        {"alpha image", IPF_8_A, false},
                        {"indexed without palette", IPF_8_I, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Material m;
    if (c.type != IPF_None) m.images.Append(new Image(2, 2, c.type, nullptr));
    m.opacity = 0.5f;
    // A refusal leaves no half-made table behind and doesn't touch the flags.
    EXPECT_EQ(m.BuildTranslucencyTable(), 0);
    EXPECT_EQ(m.translucencyTable, nullptr);
    EXPECT_EQ(m.flags, 0);
  }
}

// ---- Planar mapping -----------------------------------------------------------------------

// An analytic check: the reference points span a plane with unit axes, so a point on the
// plane at P0 + a (P1 - P0) + b (P2 - P0) gets u = scale a and v = scale b, and a point on
// the ray from the eye through it gets the same; its depth value is near / eye depth.
TEST_F(MaterialTest, PlanarMappingProjectsOntoTheReferencePlane) {
  ViewTransform camera(Vec(3.0f, -5.0f, 2.0f), Vec(10.0f, 20.0f, 30.0f), 0, 1.0f, 160.0f,
                       160.0f);
  // The view has to be rebuilt before TransformPoint is used, and again after the camera moves.
  camera.RebuildView();
  Material m;
  m.flags = Material::kPlanarMapped;
  // A plane in front of the camera, axes along two orthogonal unit directions.
  Vec origin(3.0f, 20.0f, 2.0f);
  Vec axisU(std::cos(0.3f), 0.0f, std::sin(0.3f));
  Vec axisV(0.0f, -std::sin(0.2f), std::cos(0.2f));
  // Make V orthogonal to U (both remain unit length).
  {
    const float d = axisU.x * axisV.x + axisU.y * axisV.y + axisU.z * axisV.z;
    axisV = Vec(axisV.x - d * axisU.x, axisV.y - d * axisU.y, axisV.z - d * axisU.z);
    // Removing the part along U shortens V. Here d is about 0.29, which leaves a length of about
    // 0.957, so V must be scaled back to 1 or the expected v would be off by that factor.
    const float l = axisV.Length();
    axisV = Vec(axisV.x / l, axisV.y / l, axisV.z / l);
  }
  // Turns plane coordinates into a world point. The reference points and the test points both come
  // from here, so a and b are the expected u and v before scaling.
  auto on = [&](float a, float b) {
    return Vec(origin.x + a * axisU.x + b * axisV.x, origin.y + a * axisU.y + b * axisV.y,
               origin.z + a * axisU.z + b * axisV.z);
  };
  m.SetReferencePoints(origin, on(1, 0), on(0, 1));

  // Includes values below 0 and above 1 to show that coordinates are not wrapped or limited: -2
  // and 3 become -512 and 768.
  const float ab[][2] = {{0, 0}, {0.5f, 0.25f}, {-2, 3}, {1.5f, -1}};
  Point points[8];
  for (int i = 0; i < 4; ++i) {
    Vec world = on(ab[i][0], ab[i][1]);
    camera.TransformPoint(world, points[i]);
    // The same ray, twice as far from the eye in view space.
    points[4 + i].x = points[i].x * 2.0f;
    points[4 + i].y = points[i].y * 2.0f;
    points[4 + i].z = points[i].z * 2.0f;
  }
  const int32_t indices[] = {0, 1, 2, 3, 4, 5, 6, 7};
  m.ProjectTexCoords(camera, points, 8, indices, 256.0f);
  EXPECT_NE(m.flags & Material::kTexFrameComputed, 0);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const float a = ab[i % 4][0], b = ab[i % 4][1];
    EXPECT_NEAR(points[i].u, 256.0f * a, 2e-2);
    EXPECT_NEAR(points[i].v, 256.0f * b, 2e-2);
    // Eye depth of the point on the plane, in world units.
    const float eyeDepth = points[i % 4].y * camera.inverseScale.y;
    EXPECT_NEAR(points[i].lightU, camera.near / eyeDepth, 1e-6);
  }

  // A camera that moved gets a new frame: the plane's points keep their coordinates.
  camera.SetPosition(Vec(-4.0f, 1.0f, 0.0f));
  camera.RebuildView();
  Point again;
  camera.TransformPoint(on(0.5f, 0.25f), again);
  // An index list of one entry, which refers to point 0.
  const int32_t one = 0;
  m.ProjectTexCoords(camera, &again, 1, &one, 256.0f);
  EXPECT_NEAR(again.u, 128.0f, 2e-2);
  EXPECT_NEAR(again.v, 64.0f, 2e-2);
}

TEST_F(MaterialTest, PlanarMappingTouchesOnlyTheListedPoints) {
  ViewTransform camera(Vec(0, 0, 0), Vec(0, 0, 0), 0, 1.0f, 100.0f, 100.0f);
  camera.RebuildView();
  Material m;
  // The plane y = 10 with axes along world x and z, so the point (2, 10, 3) maps to u = 2 and v =
  // 3 at scale 1. The planar flag is not set here; the projection works without it.
  m.SetReferencePoints(Vec(0, 10, 0), Vec(1, 10, 0), Vec(0, 10, 1));
  Point points[3];
  // All three points start out equal, so only the index list can make a difference. The mark -7
  // lies far from the correct u of 2.
  for (Point& p : points) {
    camera.TransformPoint(Vec(2, 10, 3), p);
    p.u = -7.0f;
  }
  const int32_t indices[] = {2};
  // The count 1 is the number of indices, not of points; the entry 2 reaches the last point.
  m.ProjectTexCoords(camera, points, 1, indices, 1.0f);
  EXPECT_EQ(points[0].u, -7.0f);
  EXPECT_EQ(points[1].u, -7.0f);
  EXPECT_NEAR(points[2].u, 2.0f, 1e-4);
  EXPECT_NEAR(points[2].v, 3.0f, 1e-4);
  EXPECT_NEAR(points[2].lightU, 0.1f, 1e-6);  // near 1 over depth 10
}

}  // namespace
