// Writes the seed corpus of the group records fuzzer: group and surface-override lists written
// by their own Write in binary and text form, and the older group layout under old versions.
#include <cstdint>
#include <string>

#include "core/file_io.h"
#include "fuzz/fuzz_support.h"
#include "scene/brush_surface_override.h"
#include "scene/file_version.h"
#include "scene/group.h"

namespace {

constexpr uint8_t kOverrides = 0x02;
constexpr uint8_t kCurrentIndex = kFileVersionCount - 1;

// One seed: the mode byte, the version byte, then what the list's Write put into a file.
bool Seed(const char* folder, const std::string& name, uint8_t mode, uint8_t version, Type& list) {
  std::string stream;
  if (!FuzzStream(FuzzFormat(mode), &stream, [&list](FileIO& io) { list.Write(io); })) {
    return false;
  }
  return WriteSeed(folder, name, mode, static_cast<char>(version) + stream);
}

// A group in the older layout: no revision, then three arrays after the members.
class OldGroup : public Group {
public:
  int Write(TypeIO& stream) override {
    name.Write(stream);
    stream.WriteInt(groupValue);
    objectIndices.Write(stream);
    IntArray extra;
    extra.Append(4);
    for (int i = 0; i < kOldExtraArrayCount; ++i) extra.Write(stream);
    return stream.Good() ? 1 : 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  fileVersion.Assign(kCurrentFileVersion);

  GroupList groups;
  Group* a = new Group(nullptr);
  a->name.Assign("Default");
  Group* b = new Group(nullptr);
  b->name.Assign("Gates");
  b->groupValue = 3;
  for (int32_t i : {2, 5, 9}) b->objectIndices.Append(i);
  groups.Append(a);
  groups.Append(b);

  GroupList oldGroups;
  OldGroup* old = new OldGroup();
  old->name.Assign("Old");
  old->objectIndices.Append(1);
  oldGroups.AppendRef(old);

  BrushSurfaceOverrideList overrides;
  BrushSurfaceOverride* o = new BrushSurfaceOverride();
  o->surfaceIndex = 2;
  o->materialIndex = 5;
  o->intA = 1;
  o->intB = 9;
  o->floats[0] = 0.5f;
  overrides.Append(o);
  overrides.Append(new BrushSurfaceOverride());

  bool ok = true;
  for (uint8_t binary : {uint8_t{0}, kFuzzBinary}) {
    const std::string form = binary ? "bin" : "text";
    ok &= Seed(folder, "groups_" + form, binary, kCurrentIndex, groups);
    ok &= Seed(folder, "groups_old_" + form, binary, 8, oldGroups);
    ok &= Seed(folder, "overrides_" + form, uint8_t(binary | kOverrides), kCurrentIndex,
               overrides);
    // The same bytes read as one of the four oldest versions: no intB.
    ok &= Seed(folder, "overrides_oldest_" + form, uint8_t(binary | kOverrides), 0, overrides);
  }
  oldGroups.Clear();
  delete old;
  return ok ? 0 : 1;
}
