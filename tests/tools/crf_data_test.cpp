// Tests of the crf-data tool, run as a program: JSON dumps of every kind of engine file checked
// by Python's json module, refusals of bad files, and image conversions checked with Pillow.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio_net/sound.h"
#include "core/file_io.h"
#include "core/filter_tga.h"
#include "core/font.h"
#include "core/image.h"
#include "core/palette.h"
#include "core/str.h"
#include "scene/file_version.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"

#ifndef CRF_DATA_TOOL
// The fallback is a relative path, so it resolves against the directory the tests are started in.
// A build that runs them from elsewhere has to define the macro itself.
#define CRF_DATA_TOOL "tools/crf-data"
#endif

namespace {

// The folder is made on the first call and its name kept in a static, so the tests of one run
// share it. Files with the same name, such as pillow.tga or colours.pal, are overwritten by
// whichever test runs later, and each test therefore writes what it reads.
std::string TempDir() {
  static std::string dir = [] {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal. If no folder can be made, plain /tmp is used.
    char name[] = "/tmp/crf_data_test_XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return dir;
}

std::string PathOf(const std::string& name) { return TempDir() + "/" + name; }

// Takes the length from the string, so zero bytes inside the content are kept. Truncating matters
// for names written repeatedly, such as cut.3dd, where a shorter file must not keep the tail of
// the last one.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened reads as an empty string, so callers that depend on the content have
// to check its size.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Quote(const std::string& arg) {
  std::string q = "'";
  // Nothing is special to the shell inside single quotes except the quote itself, which is written
  // by closing the string, adding an escaped quote and opening it again: it's becomes 'it'\''s'.
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The output streams are kept apart because the tests put different demands on each. The status
// also stays -1 when the program could not be started at all.
struct Result {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// The line goes through the shell by way of popen. The command is inserted as it stands, so a
// caller whose command could contain spaces quotes it first, as Tool does; the arguments are
// quoted here.
Result Run(const std::string& command, const std::vector<std::string>& args) {
  std::string line = command;
  for (const std::string& a : args) line += " " + Quote(a);
  // popen pipes standard output only, so standard error is sent to a file and read back
  // afterwards. That one file serves each run, so two runs must not overlap.
  const std::string errPath = PathOf("stderr.txt");
  line += " 2>" + Quote(errPath);
  Result r;
  FILE* p = popen(line.c_str(), "r");
  if (p == nullptr) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  // The pipe has been read to its end before this point, so a program with a long dump can't block
  // on a full pipe while pclose waits for it.
  const int status = pclose(p);
  // WEXITSTATUS has a meaning only after a normal exit. A tool killed by a signal gives either -1
  // or the shell's code above 128, and neither matches the 0, 1 or 2 the tests expect.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read only after pclose, when the program has ended and its error output is complete.
  r.err = ReadFile(errPath);
  return r;
}

Result Tool(const std::vector<std::string>& args) { return Run(Quote(CRF_DATA_TOOL), args); }

// Runs Python with json (and PIL when asked) at hand; the program's exit status is returned and
// its error output is shown on failure.
int Python(const std::string& body, const std::vector<std::string>& args = {}) {
  const std::string script = PathOf("check.py");
  // The imports take up the first line of the script, so line numbers in a Python traceback are
  // one higher than in the body passed in.
  WriteFile(script, "import json, struct, sys\n" + body);
  // The script path comes first, which makes the caller's own arguments start at sys.argv[1].
  std::vector<std::string> all = {script};
  all.insert(all.end(), args.begin(), args.end());
  const Result r = Run("/usr/bin/python3", all);
  // A failed Python assert exits with status 1 and prints its message on standard error, which
  // ends up in the test's report here. ADD_FAILURE does not stop the test, so callers that need
  // the script's result assert on the returned status.
  if (r.status != 0) ADD_FAILURE() << "python: " << r.err << r.out;
  return r.status;
}

// Dumps the file and checks the JSON with the Python assertions (the object is d).
void ExpectDump(const std::string& path, const std::string& asserts) {
  SCOPED_TRACE(path);
  const Result r = Tool({"dump", path});
  // A fatal failure returns from this helper only; the calling test carries on with its next
  // statement.
  ASSERT_EQ(r.status, 0) << r.err;
  // A good dump must also be silent on standard error, so a stray warning fails the test even when
  // the JSON is right.
  EXPECT_EQ(r.err, "");
  const std::string json = PathOf("dump.json");
  WriteFile(json, r.out);
  // Reading as ASCII makes any byte from 0x80 up an error, so the tool has to escape such
  // characters in the JSON and not write them raw.
  EXPECT_EQ(Python("d = json.load(open(sys.argv[1], encoding='ascii'))\n" + asserts, {json}), 0)
      << r.out;
}

// A refused file: exit status 1, nothing on standard output, one message naming the problem
// on standard error, and no sanitizer report.
void ExpectRefused(const std::vector<std::string>& args) {
  // The last argument is the input file for a dump and the output file for a conversion.
  SCOPED_TRACE(args.back());
  const Result r = Tool(args);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(r.err.rfind("crf-data: ", 0), 0u) << r.err;
  // Sanitizer reports are looked for by text, because some of them, like those of the undefined
  // behaviour checker, can be printed without changing the exit status.
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
}

// Pixel (x, y) of the test pictures, as 0xRRGGBB.
uint32_t TestColour(int32_t x, int32_t y) {
  return (static_cast<uint32_t>(x * 40) << 16) | (static_cast<uint32_t>(y * 60) << 8) |
         static_cast<uint32_t>((x + y) * 10);
}
// The same formula as TestColour for use in the scripts, returned as the tuple that getpixel gives
// for an RGB image. The two have to be changed together.
const char* const kPythonTestColour = "def colour(x, y): return (x * 40, y * 60, (x + y) * 10)\n";

// Both statics are set up on the first call: the filter outlives the call that registers it, and
// the registration runs once however many pictures are saved.
Filter_TGA& TgaFilter() {
  static Filter_TGA filter;
  static bool registered = RegisterImageFilter(&filter) == 1;
  (void)registered;
  return filter;
}

// The filter is registered before anything is saved, so the one helper can write native images and
// TGA files. A failed save ends this helper but not the test that called it.
void SaveTrueColour(const std::string& path, int32_t w, int32_t h) {
  TgaFilter();
  Image image(w, h, IPF_888_RGB, nullptr);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) image.PutPixel(x, y, TestColour(x, y));
  }
  ASSERT_EQ(image.Save(path.c_str()), 1);
}

// Gives the four bytes of the value in the machine's own order. On a little-endian machine Word(3)
// is 03 00 00 00, the same as struct.pack('<i', 3) in the scripts.
std::string Word(int32_t v) {
  std::string b(4, '\0');
  std::memcpy(b.data(), &v, 4);
  return b;
}

// ---- Dumps ---------------------------------------------------------------------------------

TEST(CrfDataDump, Images) {
  // Width and height differ in both pictures, so a dump that swaps them fails.
  SaveTrueColour(PathOf("rgb.image"), 5, 3);
  SaveTrueColour(PathOf("rgb.tga"), 7, 2);
  Palette palette;
  Image indexed(4, 4, IPF_8_I, &palette);
  // The capitals in the name require the tool to recognise the extension whatever its case.
  ASSERT_EQ(indexed.Save(PathOf("Indexed.IMAGE").c_str()), 1);
  // Comparing the whole object means that an extra key fails as well as a wrong value. The 5 is
  // the number of IPF_888_RGB; IPF_8_I shows up as 1 below.
  ExpectDump(PathOf("rgb.image"),
             "assert d == {'kind': 'image', 'width': 5, 'height': 3, 'pixelType': 5, "
             "'palette': False}, d\n");
  ExpectDump(PathOf("rgb.tga"),
             "assert d['kind'] == 'image' and (d['width'], d['height']) == (7, 2), d\n"
             "assert d['pixelType'] == 5 and d['palette'] is False, d\n");
  ExpectDump(PathOf("Indexed.IMAGE"),
             "assert d['pixelType'] == 1 and d['palette'] is True and d['width'] == 4, d\n");
  // A TGA of Pillow's making, colour-mapped.
  ASSERT_EQ(Python("from PIL import Image\n"
                   "im = Image.new('P', (3, 9))\n"
                   "im.putpalette([i % 256 for i in range(768)])\n"
                   "im.save(sys.argv[1])\n",
                   {PathOf("pillow.tga")}),
            0);
  ExpectDump(PathOf("pillow.tga"),
             "assert (d['width'], d['height'], d['pixelType'], d['palette']) == (3, 9, 1, True), d\n");
}

TEST(CrfDataDump, PalettesAndFonts) {
  // 768 bytes are 256 colours of three bytes each, which the dump reports as a picture 256 wide
  // and 1 high.
  WriteFile(PathOf("colours.pal"), std::string(768, '\x42'));
  ExpectDump(PathOf("colours.pal"),
             "assert d['kind'] == 'palette' and d['palette'] is True, d\n"
             "assert (d['width'], d['height']) == (256, 1) and 'pixelType' in d, d\n");
  // A font of every cell, laid out by Python.
  ASSERT_EQ(Python("out = open(sys.argv[1], 'wb')\n"
                   "out.write(struct.pack('<i', 94))\n"
                   "for i in range(94): out.write(struct.pack('<4i', i * 8, 0, 7, 12))\n",
                   {PathOf("default.font")}),
            0);
  // The script writes a count of 94 and then four integers for each cell, 4 + 94 * 16 = 1508
  // bytes.
  ExpectDump(PathOf("default.font"), "assert d == {'kind': 'font', 'cells': 94}, d\n");
}

// Names with quotes, backslashes, control characters and bytes from 0x80 up come back as the
// same text (each byte its own code point).
TEST(CrfDataDump, ArchivesWithAwkwardNames) {
  // After three integers, the last being the number of entries, each entry has an integer 0, the
  // length of its name, the name, its offset and its kind. Backslashes are doubled once for C++
  // and once for Python, so back\\\\slash.box here names a file with one backslash.
  ASSERT_EQ(Python("names = [b'palette.tga', b'say \"hi\".image', b'back\\\\slash.box',\n"
                   "         b'tab\\tnew\\nline.pal', b'\\x01\\x1f.font', b'caf\\xe9 \\xff.3dd', b'']\n"
                   "out = open(sys.argv[1], 'wb')\n"
                   "out.write(struct.pack('<iii', 7, -2, len(names)))\n"
                   "for i, n in enumerate(names):\n"
                   "    out.write(struct.pack('<ii', 0, len(n)) + n + struct.pack('<ii', 100 * i, i % 6))\n",
                   {PathOf("engine.gbl")}),
            0);
  // The kind comes from the stored number and not from the name: caf\xe9 \xff.3dd has number 5 and
  // must be reported as unknown. The seventh entry wraps round to number 0 and has an empty name,
  // which must still be listed.
  ExpectDump(PathOf("engine.gbl"),
             "names = [b'palette.tga', b'say \"hi\".image', b'back\\\\slash.box',\n"
             "         b'tab\\tnew\\nline.pal', b'\\x01\\x1f.font', b'caf\\xe9 \\xff.3dd', b'']\n"
             "assert d['kind'] == 'archive', d\n"
             "e = d['entries']\n"
             "assert [x['name'] for x in e] == [n.decode('latin-1') for n in names], e\n"
             "assert [x['offset'] for x in e] == [100 * i for i in range(7)], e\n"
             "kinds = ['unknown', 'image', 'model', 'palette', 'font', 'unknown']\n"
             "assert [x['kind'] for x in e] == [kinds[i % 6] for i in range(7)], e\n");
}

// A model with something in every named list, written by our own writer in both forms. Both
// files describe the same model.
class CrfDataModel : public ::testing::Test {
protected:
  // Runs once before the tests of this fixture. They only read the two files, so they can run in
  // any order.
  static void SetUpTestSuite() {
    // The global version is given the same value as the version string written at the head of the
    // files below.
    fileVersion.Assign(kCurrentFileVersion);
    Model3D model;
    model.name.Assign("Track \"One\"");
    for (int i = 0; i < 4; ++i) {
      const float f = static_cast<float>(i);
      // Vertex 3, for example, is (3, -3, 1.5). Inserting at i puts each one at the end of the
      // list.
      model.InsertVertex(Vec(f, -f, 0.5f * f), i);
    }
    // What is created with new in this function is handed to the model or to one of its lists and
    // is not deleted here.
    Material* material = new Material();
    material->name.Assign("mud");
    model.InsertMaterial(material, 0);
    Model3D* wheel = new Model3D(Model3D::kConstructed, &model);
    wheel->name.Assign("wheel");
    for (const char* name : {"spin 0", "spin 1"}) {
      KeyFrame* frame = new KeyFrame();
      frame->name.Assign(name);
      wheel->GetKeyFrames().Append(frame);
    }
    model.InsertSubModel(wheel, 0);
    Sound* sound = new Sound();
    sound->name.Assign("splash");
    model.InsertSound(sound, 0);
    Object3D* gate = new Object3D(&model);
    gate->name.Assign("gate 1");
    // These coordinates are exact in binary floating point, so they survive the text form and JSON
    // unchanged and Python can compare them with ==.
    gate->SetPosition(Vec(1.5f, -2.25f, 3.0f));
    gate->parameterLines.Append(new Str("width=4"));
    // The tab checks that a control character inside a parameter line comes through both file
    // forms and is escaped in the JSON.
    gate->parameterLines.Append(new Str("tab\there"));
    model.InsertObject(gate, 0);
    // These values are taken from the model as built and not written as constants, so the
    // expectation follows whatever a new model starts with.
    expectedLights = model.GetLightCount();
    expectedCameras = model.GetCameraCount();
    expectedGroups = model.GetGroupCount();
    expectedFlags = model.flags;
    for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
      // The two names also cover both model extensions, one of them in capitals.
      const std::string path = PathOf(format == TypeIO::kFormatBinary ? "world.3dd" : "text.BOX");
      FileIO out(path.c_str());
      ASSERT_EQ(out.Open(format, TypeIO::kWrite), 1);
      // Magic and version come ahead of the model as two strings, and the reader depends on that
      // order. In the binary form each string is a length followed by its characters, as the
      // hand-made files in BadFilesAreRefused show.
      Str magic("R3DW"), version(kCurrentFileVersion);
      ASSERT_EQ(magic.Write(out), 1);
      ASSERT_EQ(version.Write(out), 1);
      ASSERT_EQ(model.Write(out), 1);
      // The tool is another process and sees only what has reached the file, so the file is closed
      // before a test starts it.
      ASSERT_EQ(out.Close(), 1);
    }
  }

  // Built on each call because the expected counts are known only after SetUpTestSuite. The
  // version is spelled out here while the files take it from kCurrentFileVersion, so a new version
  // needs a change in this text. The object's flags are compared with themselves: the key must be
  // there, but its value is left open.
  static std::string Asserts() {
    return "assert d['kind'] == 'model' and d['magic'] == 'R3DW' and d['version'] == 'V8.14.97', d\n"
           "assert d['name'] == 'Track \"One\"' and d['flags'] == " + std::to_string(expectedFlags) + ", d\n"
           "assert (d['vertices'], d['faces'], d['extraFaces'], d['lightMaps']) == (4, 0, 0, 0), d\n"
           "assert (d['lights'], d['cameras'], d['groups']) == (" + std::to_string(expectedLights) +
           ", " + std::to_string(expectedCameras) + ", " + std::to_string(expectedGroups) + "), d\n"
           "assert (d['paths'], d['polygonNodes'], d['bspNodes']) == (0, 0, 0), d\n"
           "assert (d['materials'], d['subModels'], d['sounds']) == (['mud'], ['wheel'], ['splash']), d\n"
           "assert d['keyFrames'] == {'wheel': ['spin 0', 'spin 1']}, d\n"
           "assert d['objects'] == [{'name': 'gate 1', 'type': '', 'behaviour': None,\n"
           "    'flags': d['objects'][0]['flags'],\n"
           "    'position': [1.5, -2.25, 3.0], 'lines': ['width=4', 'tab\\there']}], d\n";
  }

  // Static because gtest makes a new fixture object for each test, while SetUpTestSuite fills
  // these in just once.
  static int32_t expectedLights, expectedCameras, expectedGroups, expectedFlags;
};
int32_t CrfDataModel::expectedLights, CrfDataModel::expectedCameras, CrfDataModel::expectedGroups,
    CrfDataModel::expectedFlags;

TEST_F(CrfDataModel, BinaryAndTextFilesDumpAlike) {
  ExpectDump(PathOf("world.3dd"), Asserts());
  ExpectDump(PathOf("text.BOX"), Asserts());
  const Result binary = Tool({"dump", PathOf("world.3dd")});
  const Result text = Tool({"dump", PathOf("text.BOX")});
  // Comparing the raw output also covers what the assertions leave open, such as the object's
  // flags and the order of the keys.
  EXPECT_EQ(binary.out, text.out);
}

// Every cut of the model file is refused cleanly.
TEST_F(CrfDataModel, CutModelsAreRefused) {
  const std::string bytes = ReadFile(PathOf("world.3dd"));
  // A missing file reads as empty and would make the loop below pass without a single check.
  ASSERT_GT(bytes.size(), 40u);
  // The step keeps the number of runs at 40 or fewer by sampling the lengths. A file of 1000 bytes
  // gives a step of 26 and cuts at 0, 26, 52 and so on up to 988. The complete length is not among
  // them, since that file would be accepted.
  for (size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 40) {
    WriteFile(PathOf("cut.3dd"), bytes.substr(0, cut));
    ExpectRefused({"dump", PathOf("cut.3dd")});
  }
}

TEST(CrfDataDump, BadFilesAreRefused) {
  WriteFile(PathOf("empty.image"), "");
  WriteFile(PathOf("empty.tga"), "");
  WriteFile(PathOf("empty.pal"), "");
  WriteFile(PathOf("empty.font"), "");
  WriteFile(PathOf("empty.gbl"), "");
  WriteFile(PathOf("empty.3dd"), "");
  // One byte short of a full palette of 768.
  WriteFile(PathOf("short.pal"), std::string(767, 'p'));
  // A picture of 30000 by 30000 pixels at 32 bits has rows of 120000 bytes and needs 3,600,000,000
  // bytes, more than a signed 32-bit integer holds. Only 64 bytes follow, so the tool must refuse
  // it without relying on the claimed size.
  WriteFile(PathOf("huge.image"), Word(30000) + Word(30000) + Word(32) + Word(6) + Word(0) +
                                      Word(120000) + Word(0) + std::string(64, '\0'));
  WriteFile(PathOf("wrong.image"), Word(3) + Word(3) + Word(32) + Word(99) + std::string(64, 'x'));
  WriteFile(PathOf("negative.font"), Word(-1));
  // Claims 1000 cells, while the 32 bytes that follow are enough for two.
  WriteFile(PathOf("long.font"), Word(1000) + std::string(32, '\0'));
  // Uses the archive layout of ArchivesWithAwkwardNames with three entries announced; the first
  // claims a name of 100 bytes and the file ends after three.
  WriteFile(PathOf("cut.gbl"), Word(1) + Word(2) + Word(3) + Word(0) + Word(100) + "abc");
  // The string lengths here and in version.box are correct, so the refusal has to come from what
  // the strings say.
  WriteFile(PathOf("magic.3dd"), Word(4) + "R3DX" + Word(8) + "V8.14.97");
  WriteFile(PathOf("version.box"), Word(4) + "R3DD" + Word(7) + "V9.1.99");
  // Any 32-bit integer read from this file is 0x7F7F7F7F, about 2.1 billion, so the very first
  // string length is far beyond the end of the file.
  WriteFile(PathOf("noise.3dd"), std::string(100, '\x7f'));
  WriteFile(PathOf("notes.txt"), "hello");
  // The last two names differ from the rest: notes.txt is readable but of a kind the tool does not
  // handle, and missing.image is not written at all.
  for (const char* name : {"empty.image", "empty.tga", "empty.pal", "empty.font", "empty.gbl",
                           "empty.3dd", "short.pal", "huge.image", "wrong.image", "negative.font",
                           "long.font", "cut.gbl", "magic.3dd", "version.box", "noise.3dd",
                           "notes.txt", "missing.image"}) {
    ExpectRefused({"dump", PathOf(name)});
  }
}

// A wrong command line exits with 2, which sets it apart from the 1 of a refused file. The cases
// are no arguments, a command without its file, an unknown command and a conversion without an
// output.
TEST(CrfDataCommandLine, UsageIsShownForUnknownCommands) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"dump"}, {"list", "x"}, {"convert", "a.tga"}}) {
    const Result r = Tool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: crf-data"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
}

// ---- Conversions -----------------------------------------------------------------------------

TEST(CrfDataConvert, TrueColourRoundTripsThroughPillow) {
  SaveTrueColour(PathOf("source.image"), 6, 5);
  ASSERT_EQ(Tool({"convert", PathOf("source.image"), PathOf("out.tga")}).status, 0);
  // Pillow reads our TGA with the same pixels, then writes its own.
  ASSERT_EQ(Python(std::string(kPythonTestColour) +
                       "from PIL import Image\n"
                       "im = Image.open(sys.argv[1])\n"
                       "assert im.format == 'TGA' and im.size == (6, 5), (im.format, im.size)\n"
                       "im = im.convert('RGB')\n"
                       "for y in range(5):\n"
                       "    for x in range(6):\n"
                       "        assert im.getpixel((x, y)) == colour(x, y), (x, y, im.getpixel((x, y)))\n"
                       "im.save(sys.argv[2])\n",
                   {PathOf("out.tga"), PathOf("pillow.tga")}),
            0);
  // Here the tool reads a TGA laid out by another writer, so the way back does not depend on its
  // own habits as a TGA writer.
  ASSERT_EQ(Tool({"convert", PathOf("pillow.tga"), PathOf("back.IMAGE")}).status, 0);
  Image back;
  ASSERT_EQ(back.Load(PathOf("back.IMAGE").c_str()), 1);
  ASSERT_EQ(back.width, 6);
  ASSERT_EQ(back.height, 5);
  // Checked before the loop, which takes three bytes from each pixel address.
  ASSERT_EQ(back.pixelType, IPF_888_RGB);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      const uint8_t* p = back.PixelAddress(x, y);
      // The bytes lie in memory as blue, green, red. Pixel (2, 3) is stored as 32 B4 50 and read
      // back as 0x50B432.
      const uint32_t v = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
      EXPECT_EQ(v, TestColour(x, y)) << x << "," << y;
    }
  }
}

TEST(CrfDataConvert, ColourMappedRoundTripsThroughPillow) {
  // Pillow's colour-mapped TGA into a native image with its palette, then back to TGA.
  ASSERT_EQ(Python("from PIL import Image\n"
                   "im = Image.new('P', (4, 3))\n"
                   "im.putpalette([(i * 3 + c * 50) % 256 for i in range(256) for c in range(3)])\n"
                   "for y in range(3):\n"
                   "    for x in range(4): im.putpixel((x, y), x + 4 * y + 10)\n"
                   "im.save(sys.argv[1])\n",
                   {PathOf("mapped.tga")}),
            0);
  // The palette written above gives entry i the channels i * 3, i * 3 + 50 and i * 3 + 100, modulo
  // 256, so no two entries are alike. Entry 10 is (30, 80, 130), and a pixel whose index is off by
  // one changes colour.
  ASSERT_EQ(Tool({"convert", PathOf("mapped.tga"), PathOf("mapped.image")}).status, 0);
  ExpectDump(PathOf("mapped.image"), "assert d['pixelType'] == 1 and d['palette'] is True, d\n");
  ASSERT_EQ(Tool({"convert", PathOf("mapped.image"), PathOf("mapped2.tga")}).status, 0);
  // Colours and indices are compared separately. Equal colours alone would also pass if the tool
  // had reordered the palette and the pixels together; the indices have to stay 10 to 21.
  ASSERT_EQ(Python("from PIL import Image\n"
                   "a, b = Image.open(sys.argv[1]), Image.open(sys.argv[2])\n"
                   "assert b.mode == 'P' and b.size == (4, 3), (b.mode, b.size)\n"
                   "assert list(a.convert('RGB').getdata()) == list(b.convert('RGB').getdata())\n"
                   "assert [b.getpixel((x, y)) for y in range(3) for x in range(4)] == "
                   "[x + 4 * y + 10 for y in range(3) for x in range(4)]\n",
                   {PathOf("mapped.tga"), PathOf("mapped2.tga")}),
            0);
}

TEST(CrfDataConvert, BadInputsAreRefusedAndWriteNothing) {
  WriteFile(PathOf("bad.tga"), "not a tga");
  WriteFile(PathOf("colours.pal"), std::string(768, '\x42'));
  SaveTrueColour(PathOf("fine.image"), 2, 2);
  // The five cases are an input that can't be decoded, one that doesn't exist, an output extension
  // that isn't supported, a palette given as the picture, and an output folder that doesn't exist.
  ExpectRefused({"convert", PathOf("bad.tga"), PathOf("never1.image")});
  ExpectRefused({"convert", PathOf("absent.image"), PathOf("never2.tga")});
  ExpectRefused({"convert", PathOf("fine.image"), PathOf("never3.png")});
  ExpectRefused({"convert", PathOf("colours.pal"), PathOf("never4.tga")});
  ExpectRefused({"convert", PathOf("fine.image"), PathOf("no such folder/x.tga")});
  for (const char* name : {"never1.image", "never2.tga", "never3.png", "never4.tga"}) {
    // These names are used nowhere else in the tests, so a file found here can only come from a
    // conversion that should have been refused.
    EXPECT_FALSE(std::ifstream(PathOf(name)).good()) << name;
  }
}

// A world of the standard behaviours and a gate loads with each object's behaviour bound: the
// tool installs the creators before it reads worlds, and the dump names each behaviour's class.
TEST(CrfDataModelBehaviours, StandardAndGameBehavioursAreBoundAndNamed) {
  fileVersion.Assign(kCurrentFileVersion);
  Model3D model;
  model.name.Assign("behaviours");
  // Gives the objects a sub-model to refer to, since each of them sets subModelIndex to 0 below.
  model.InsertSubModel(new Model3D(Model3D::kConstructed, &model), 0);
  // The position in this list is the object's index in the dump. The empty type stands for an
  // object without a behaviour and must come out as None.
  const char* types[] = {"Region", "Height Field", "Sound play", "Define camera", "", "Gate"};
  for (int i = 0; i < 6; ++i) {
    Object3D* object = new Object3D(&model);
    object->name.Assign((std::string("object ") + std::to_string(i)).c_str());
    object->subModelIndex = 0;
    object->behaviourType.Assign(types[i]);  // no creators here: the name alone is written
    model.InsertObject(object, i);
  }
  model.GetObjects().ItemAt(0)->parameterLines.Append(new Str("type water"));
  model.GetObjects().ItemAt(1)->parameterLines.Append(new Str("tilesPerImage 4"));
  model.GetObjects().ItemAt(2)->parameterLines.Append(new Str("sound wind"));
  model.GetObjects().ItemAt(5)->parameterLines.Append(new Str("NodeNumber 0"));
  {
    FileIO out(PathOf("behaviours.3dd").c_str());
    ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    Str magic("R3DW"), version(kCurrentFileVersion);
    ASSERT_EQ(magic.Write(out), 1);
    ASSERT_EQ(version.Write(out), 1);
    ASSERT_EQ(model.Write(out), 1);
    ASSERT_EQ(out.Close(), 1);
  }
  // The test sets no flags on the objects, so the bits asked for must come from binding the
  // behaviours, and object 4, which has none, must lack 0x200. In Python & binds tighter than ==,
  // unlike in C++, so these masks need no parentheses.
  ExpectDump(PathOf("behaviours.3dd"),
             "o = d['objects']\n"
             "assert [x['type'] for x in o] == ['Region', 'Height Field', 'Sound play', "
             "'Define camera', '', 'Gate'], o\n"
             "assert [x['behaviour'] for x in o] == ['RegionExec', 'HeightFieldExec', "
             "'SoundPlayExec', 'DefineCamera', None, 'GateExec'], o\n"
             "assert o[1]['flags'] & 0x200 and o[3]['flags'] & 0x6000000 == 0x6000000, o\n"
             "assert o[0]['flags'] & 0xC00000 == 0xC00000 and not o[4]['flags'] & 0x200, o\n");
}

// A WAV file sox writes: the layout and frames as soxi reads them, the checksum of the samples
// as zlib computes it over sox's raw output.
TEST(CrfDataTool, DumpOfAWaveFileMatchesSox) {
  const std::string wav = PathOf("tone.wav");
  ASSERT_EQ(Python("import subprocess\n"
                   "subprocess.run(['sox', '-n', '-r', '11025', '-b', '16', '-c', '2', sys.argv[1], "
                   "'synth', '0.3', 'sine', '500', 'sine', '700'], check=True)\n",
                   {wav}),
            0);
  // Layout and frame count come from soxi and the samples from sox's raw output, so the tool is
  // not checked against its own reading. The chained comparisons also tie both to the values the
  // file was made with.
  ExpectDump(wav,
             "import subprocess, zlib\n"
             "raw = subprocess.run(['sox', '" + wav + "', '-t', 'raw', '-'], check=True, "
             "stdout=subprocess.PIPE).stdout\n"
             "soxi = lambda o: subprocess.run(['soxi', o, '" + wav + "'], check=True, "
             "stdout=subprocess.PIPE).stdout.decode().strip()\n"
             "assert d['kind'] == 'wave' and d['format'] == 1, d\n"
             "assert d['channels'] == int(soxi('-c')) == 2, d\n"
             "assert d['samplesPerSecond'] == int(soxi('-r')) == 11025, d\n"
             "assert d['bitsPerSample'] == int(soxi('-b')) == 16, d\n"
             "assert d['frames'] == int(soxi('-s')), d\n"
             "assert d['bytes'] == len(raw) and d['crc32'] == zlib.crc32(raw), d\n");
  WriteFile(PathOf("bad.wav"), "RIFF\x04\0\0\0WAVE");
  ExpectRefused({"dump", PathOf("bad.wav")});
}

// A MIDI file mido writes: the header, and the converted events against mido's own reading
// (tracks merged by time, sysex and meta events other than tempo dropped).
TEST(CrfDataTool, DumpOfAMIDIFileMatchesMido) {
  const std::string mid = PathOf("tune.mid");
  // Times are relative to the event before. The text event is dropped, but its 100 ticks still
  // count, so the second tempo falls on tick 600. In the other track the notes end at 120 * 60 =
  // 7200 and the control change falls on 7200 + 7 + 3 = 7210. The 240 note events must take up
  // more than one buffer.
  ASSERT_EQ(Python("import mido\n"
                   "f = mido.MidiFile(type=1, ticks_per_beat=240)\n"
                   "a = mido.MidiTrack(); b = mido.MidiTrack(); f.tracks += [a, b]\n"
                   "a.append(mido.MetaMessage('set_tempo', tempo=400000))\n"
                   "a.append(mido.MetaMessage('text', text='hello', time=100))\n"
                   "a.append(mido.MetaMessage('set_tempo', tempo=700000, time=500))\n"
                   "for i in range(120):\n"
                   "    b.append(mido.Message('note_on', note=50 + i % 20, velocity=90, time=30))\n"
                   "    b.append(mido.Message('note_on', note=50 + i % 20, velocity=0, time=30))\n"
                   "b.append(mido.Message('sysex', data=[1, 2, 3], time=7))\n"
                   "b.append(mido.Message('control_change', control=7, value=80, time=3))\n"
                   "f.save(sys.argv[1])\n",
                   {mid}),
            0);
  // An event packs its status and data bytes from the lowest byte up: note 50 at velocity 90 is
  // 0x005A3290. A tempo is marked with 0x01000000, so 400000 becomes 0x01061A80, and controller 7
  // with 0x40000000, so value 80 becomes 0x405007B0. Sorting by tick, then track, then position
  // settles the order of events on the same tick.
  ExpectDump(mid,
             "import mido\n"
             "f = mido.MidiFile('" + mid + "')\n"
             "want = []\n"
             "for ti, t in enumerate(f.tracks):\n"
             "    now = 0\n"
             "    for i, m in enumerate(t):\n"
             "        now += m.time\n"
             "        if m.is_meta and m.type != 'set_tempo' or m.type == 'sysex': continue\n"
             "        if m.is_meta: w = m.tempo | 0x01000000\n"
             "        else:\n"
             "            x = m.bytes() + [0, 0]\n"
             "            w = x[0] | x[1] << 8 | x[2] << 16 | (0x40000000 if x[0] & 0xF0 == 0xB0 and x[1] == 7 else 0)\n"
             "        want.append((now, ti, i, w))\n"
             "want.sort()\n"
             "got = [(e['tick'], e['event']) for e in d['events']]\n"
             "assert got == [(w[0], w[3]) for w in want], (got[:10], want[:10])\n"
             "assert d['kind'] == 'midi' and d['format'] == 1 and d['division'] == 240, d\n"
             "assert d['tracks'] == 2 and d['complete'] and d['buffers'] > 1, d\n");
  // The length is given because the header contains zero bytes, at which a plain literal would
  // end. The division 0xE728 has its top bit set, which in MIDI means SMPTE time, 25 frames of 40
  // ticks, and not ticks per beat.
  WriteFile(PathOf("smpte.mid"), std::string("MThd\0\0\0\x06\0\0\0\x01\xE7\x28", 14));
  ExpectRefused({"dump", PathOf("smpte.mid")});
}

}  // namespace
