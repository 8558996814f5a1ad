// Fuzzes Model3D::Read, the body of a model file, over an in-memory file in binary and text form
// under every file version, and the header check with Load on the same bytes.
//
// Byte 0 of an input: bit 0 set reads binary, else text; bit 1 loads grey; bit 2 hands the bytes
// to Model3D::Load as a whole file (header and body) instead. Byte 1 picks fileVersion for a body
// read: 0-9 the versions oldest first, anything else a string outside the list. The rest is the
// stream. The seed writer uses the same layout.
#include <cstddef>
#include <cstdint>

#include "core/file_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "scene/file_version.h"
#include "scene/model3d.h"

namespace {

constexpr uint8_t kBinary = 0x01;
constexpr uint8_t kGrey = 0x02;
constexpr uint8_t kWholeFile = 0x04;

MemoryFileSystem& Files() {
  static MemoryFileSystem files;
  static bool installed = (SetFileSystem(&files), true);
  (void)installed;
  return files;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A body that read cleanly writes in the current layout and reads back the same counts.
void WriteAndReadBack(Model3D& model) {
  fileVersion.Assign(kCurrentFileVersion);
  {
    FileIO out("back.dat");
    Check(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite) == 1);
    Check(model.Write(out) == 1);
    Check(out.Close() == 1);
  }
  Model3D back;
  FileIO in("back.dat");
  Check(in.Open(TypeIO::kFormatBinary, TypeIO::kRead) == 1);
  Check(back.Read(in) == 1);
  Check(back.GetVertexCount() == model.GetVertexCount());
  Check(back.GetFaceCount() == model.GetFaceCount());
  Check(back.GetObjectCount() == model.GetObjectCount());
  Check(back.GetSubModelCount() == model.GetSubModelCount());
  Check(back.faceStream.Count() == model.faceStream.Count());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  MemoryFileSystem& files = Files();
  const int format = (data[0] & kBinary) ? TypeIO::kFormatBinary : TypeIO::kFormatText;
  Model3D model;
  if (data[0] & kGrey) model.flags |= Model3D::kLoadGrey;
  if (data[0] & kWholeFile) {
    files.AddFile("in.3dd", data + 1, size - 1);
    model.fileName.Assign("in.3dd");
    const int loaded = model.Load();
    Check(loaded == 0 || loaded == 1);
    if (loaded == 0) return 0;
    Check((model.flags & Model3D::kLoadFailed) == 0);
  } else {
    fileVersion.Assign(data[1] < kFileVersionCount ? kFileVersions[data[1]] : "V0.0.0");
    files.AddFile("in.dat", data + 2, size - 2);
    FileIO in("in.dat");
    if (!in.Open(format, TypeIO::kRead)) return 0;
    if (model.Read(in) != 1) return 0;
  }
  // What every successful read leaves: a camera, no reset mark, ownership by place.
  Check(model.GetCameraCount() >= 1);
  Check((model.flags & Model3D::kJustReset) == 0);
  Check(model.IsTopLevel());
  for (int32_t i = 0; i < model.GetSubModelCount(); ++i) {
    Check(!model.GetSubModel(i)->IsTopLevel());
    Check(model.GetSubModel(i)->GetMaterials() == model.GetMaterials());
  }
  WriteAndReadBack(model);
  return 0;
}
