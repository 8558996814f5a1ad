// BrushSurfaceOverride and its list: a placed object's per-surface material overrides.
#include "scene/brush_surface_override.h"

#include "core/type_io.h"
#include "scene/file_version.h"

CRF_REGISTER_TYPE(BrushSurfaceOverride, "BrushSurfaceOverride",
                  DefaultFactory<BrushSurfaceOverride>, Type::ClassRecord());
CRF_REGISTER_TYPE(BrushSurfaceOverrideList, "BrushSurfaceOverrideList",
                  DefaultFactory<BrushSurfaceOverrideList>, List::ClassRecord());

TypeRecord* BrushSurfaceOverride::GetType() { return ClassRecord(); }

int BrushSurfaceOverride::Read(TypeIO& stream) {
  stream.ReadInt(surfaceIndex).ReadInt(materialIndex).ReadInt(intA);
  if (!stream.Good()) return 0;
  for (float& value : floats) {
    if (!stream.GetFloat(&value)) {
      // The raw transfer sets no bit; mark the stream so that the readers above see it too.
      stream.flags |= TypeIO::kErrRead;
      return 0;
    }
  }
  // The four oldest versions stored no intB.
  if (FileVersionAtLeast(kFileVersionV7_5_97)) {
    stream.ReadInt(intB);
    if (!stream.Good()) return 0;
  }
  return 1;
}

int BrushSurfaceOverride::Write(TypeIO& stream) {
  stream.WriteInt(surfaceIndex).WriteInt(materialIndex).WriteInt(intA);
  if (!stream.Good()) return 0;
  for (const float value : floats) {
    if (!stream.PutFloat(value)) {
      stream.flags |= TypeIO::kErrWrite;
      return 0;
    }
  }
  stream.WriteInt(intB);
  return stream.Good() ? 1 : 0;
}

TypeRecord* BrushSurfaceOverrideList::GetType() { return ClassRecord(); }
