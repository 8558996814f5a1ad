// Model3D files: Load, the header check, the body's Read and Write with every version gate, and
// the conversions of old face streams and offsets.
#include <cstring>
#include <new>

#include "core/file_io.h"
#include "scene/file_version.h"
#include "scene/model3d.h"

FileFilterList modelImportFilters;

namespace {

// Body revisions that brought in (or changed) items.
constexpr int32_t kRevisionKeyFrames = 1;
constexpr int32_t kRevisionUserData = 2;
constexpr int32_t kRevisionStreamModes = 3;
constexpr int32_t kRevisionLightMaps = 4;
constexpr int32_t kRevisionShading = 5;        // vertex shading and shading kind
constexpr int32_t kRevisionNormalMode = 7;
constexpr int32_t kRevisionSounds = 9;
constexpr int32_t kRevisionBounds = 11;
constexpr int32_t kRevisionPolygonNodes = 12;
// Up to these revisions the stored streams need converting.
constexpr int32_t kLastOldFlag800Revision = 9;
constexpr int32_t kLastOldRunStreamRevision = 7;
constexpr int32_t kLastStaleOffsetsRevision = 12;
constexpr int32_t kLastStaleStreamRevision = 5;

// Texture coordinate mode and coordinate pairs of files without them.
constexpr int32_t kOldTexCoordMode = 1;
constexpr int32_t kOldStreamCoordPairs = 1;

bool IsModelMagic(const Str& magic) {
  for (const char* m : kModelMagics) {
    if (magic.Equals(m)) return true;
  }
  return false;
}

bool IsKnownVersion(const Str& version) { return VersionIndex(version) >= 0; }

// True when the name's text after its last dot is "3DD" or "BOX", in any case.
bool IsNativeModelName(const char* name) {
  if (name == nullptr) return false;
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return false;
  const char* ext = dot + 1;
  auto equalsNoCase = [ext](const char* upper) {
    size_t i = 0;
    for (; upper[i] != '\0'; ++i) {
      char c = ext[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != upper[i]) return false;
    }
    return ext[i] == '\0';
  };
  return equalsNoCase("3DD") || equalsNoCase("BOX");
}

// Reads one item through its own Read; false on a failed result or a stream error.
template <class T>
bool ReadItemOk(T& item, TypeIO& stream) {
  return item.Read(stream) != 0 && stream.Good() != 0;
}

bool ReadIntOk(TypeIO& stream, int32_t& value) {
  stream.ReadInt(value);
  return stream.Good() != 0;
}

}  // namespace

// ---- Header and load ----------------------------------------------------------------------

int CheckModelHeader(FileIO& stream) {
  uint8_t first = 0;
  stream.ReadChar(first);
  if (!stream.Good()) return 0;
  if (first == '4') {
    stream.Close();
    if (!stream.Open(TypeIO::kFormatText, TypeIO::kRead)) return 0;
  } else if (first == 0x04) {
    if (!stream.Seek(0)) return 0;
  } else {
    return 0;
  }
  Str magic;
  magic.Read(stream);
  fileVersion.Read(stream);
  return stream.Good() && IsModelMagic(magic) && IsKnownVersion(fileVersion) ? 1 : 0;
}

int Model3D::Load() {
  flags &= ~kLoadFailed;
  if (!IsNativeModelName(fileName.Text())) {
    FileFilterInfo info(fileName.Text(), this);
    return modelImportFilters.Import(&info);
  }
  Reset();
  FileIO stream(fileName.Text());
  if (!stream.Open(TypeIO::kFormatBinary, TypeIO::kRead)) return 0;
  if (!CheckModelHeader(stream)) {
    stream.Close();
    return 0;
  }
  const int read = Read(stream);
  const bool good = stream.Good() != 0;
  stream.Close();
  if (read == 1 && good) {
    flags &= ~kLoadFailed;  // a run-time mark, whatever the file's flags held
    return 1;
  }
  // The header was accepted: whatever stopped the body, the load failed.
  flags |= kLoadFailed;
  return 0;
}

// ---- Body ---------------------------------------------------------------------------------

int Model3D::Read(TypeIO& stream) {
  // 1. Only what the file holds remains (the camera "Start" until the cameras are read).
  Reset();
  staticLights.Clear();
  groups.Clear();
  const int result = ReadBody(stream);
  return result != 0 && stream.Good() ? 1 : 0;
}

int Model3D::ReadBody(TypeIO& stream) {
  // 2. Revision.
  int32_t r = 0;
  if (!ReadRevision(stream, r)) return 0;

  // 3. Flags and load options.
  const int32_t options = flags & kLoadOptions;
  int32_t fileFlags = 0;
  if (!ReadIntOk(stream, fileFlags)) return 0;
  // Ownership of the libraries follows the model's place: a sub-model shares its parent's
  // libraries, so a record that claims them would empty and refill the very lists its parent
  // is reading.
  if (parent != nullptr && (fileFlags & kTopLevel) != 0) return 0;
  const bool fileHasLibraries = (fileFlags & kTopLevel) != 0;
  flags = fileFlags & ~(kTopLevel | kLoadOptions);
  const int greyOption = (options & kLoadGrey) != 0 ? 1 : 0;
  if (greyOption != 0) {
    flags &= ~kColourLightingBits;
  } else {
    flags |= kColourLightingBits;
  }
  faces.SetLightMapOption(greyOption);
  objects.SetGreyOption(greyOption);
  lightMaps.SetOption(greyOption);
  flags |= options;
  if (parent == nullptr) flags |= kTopLevel;

  // 4.
  if (r <= kLastOldFlag800Revision && (flags & kOldFlag800) != 0) {
    flags = (flags & ~kOldFlag800) | kFlag4000;
  }

  // 5. Libraries (items 3-5).
  if (IsTopLevel()) {
    if (!CreateLibraries()) return 0;
    subModels->ownerModel = this;
    subModels->loadOptions = options;
    if (fileHasLibraries) {
      if (!ReadItemOk(*materials, stream)) return 0;
      if (!ReadItemOk(*subModels, stream)) return 0;
      if (r >= kRevisionSounds) {
        if (!ReadItemOk(*sounds, stream)) return 0;
        for (TypeRef* node = sounds->Head(); node != nullptr; node = node->next) {
          if (IsKindOf(node->item->GetType(), Sound::ClassRecord())) {
            static_cast<Sound*>(node->item)->SetOwner(this);
          }
        }
      } else {
        sounds->Clear();
      }
    }
  }

  // 6. Items 6-10.
  if (!ReadItemOk(name, stream)) return 0;
  if (!ReadItemOk(vertices, stream)) return 0;
  if (!ReadItemOk(faces, stream)) return 0;
  if (!ReadItemOk(extraFaces, stream)) return 0;
  if (r >= kRevisionPolygonNodes) {
    PolygonNodeList read;
    if (!ReadItemOk(read, stream)) return 0;
    polygonNodes.TakeFrom(read);
  } else {
    polygonNodes.Clear();
  }

  // 7. Items 11-28.
  const bool boundsStored = r >= kRevisionBounds;
  if (boundsStored) {
    if (!boundsMin.Read(stream) || !boundsMax.Read(stream) || !stream.Good()) return 0;
  }
  if (r >= kRevisionLightMaps) {
    if (!ReadItemOk(lightMaps, stream)) return 0;
  } else {
    lightMaps.Clear();
  }
  // "V8.1.97" and the current version carry normals. A stream read before any header (an
  // archive entry read first thing) counts as current, as the revision fields do.
  if (FileVersionAtLeast(kFileVersionV8_1_97)) {
    if (!ReadItemOk(vertexNormals, stream)) return 0;
  } else {
    vertexNormals.Clear();
  }
  if (r >= kRevisionShading) {
    if (!ReadItemOk(vertexShading, stream)) return 0;
  } else {
    vertexShading.Clear();
  }
  if (r >= kRevisionKeyFrames) {
    if (!ReadIntOk(stream, currentKeyFrame)) return 0;
    if (!ReadItemOk(keyFrames, stream)) return 0;
  } else {
    currentKeyFrame = 0;
    keyFrames.Clear();
  }
  if (r >= kRevisionUserData) {
    if (!ReadItemOk(userIntsA, stream)) return 0;
    if (!ReadIntOk(stream, userInt)) return 0;
    if (!ReadItemOk(userBytes, stream)) return 0;
    if (!ReadItemOk(userIntsB, stream)) return 0;
  } else {
    userIntsA.Clear();
    userInt = 0;
    userBytes.Clear();
    userIntsB.Clear();
  }
  if (FileVersionAtLeast(kFileVersionV7_13_97) || (flags & kStreamsBuilt) != 0) {
    if (!ReadItemOk(faceStream, stream)) return 0;
    if (!ReadItemOk(vertexTexCoords, stream)) return 0;
    if (r >= kRevisionStreamModes) {
      if (!ReadIntOk(stream, texCoordMode)) return 0;
      if (!ReadIntOk(stream, streamCoordPairs)) return 0;
    } else {
      texCoordMode = kOldTexCoordMode;
      streamCoordPairs = kOldStreamCoordPairs;
    }
    if (!ReadItemOk(streamOffsets, stream)) return 0;
    if (!ReadIntOk(stream, streamExtra)) return 0;
  } else {
    faceStream.Clear();
    vertexTexCoords.Clear();
    streamOffsets.Clear();
    texCoordMode = kOldTexCoordMode;
    streamCoordPairs = kOldStreamCoordPairs;
    streamExtra = 0;
  }
  if (!fileVersion.Equals(kFileVersionV7_7_96) && !fileVersion.Equals(kFileVersionV6_2_97)) {
    if (!ReadItemOk(objectInts, stream)) return 0;
  } else {
    objectInts.Clear();
  }
  if ((flags & kHasBSPTree) != 0) {
    BSPTree* tree = new (std::nothrow) BSPTree(this);
    if (tree == nullptr) return 0;
    bspTree = tree;
    if (!ReadItemOk(*tree, stream)) return 0;
  } else if (bspTree != nullptr) {
    delete bspTree;
    bspTree = nullptr;
  }
  if (!ReadItemOk(staticLights, stream)) return 0;
  if (!ReadItemOk(paths, stream)) return 0;
  if (!fileVersion.Equals(kFileVersionV7_7_96)) {
    if (!ReadItemOk(groups, stream)) return 0;
  } else {
    groups.Clear();
  }
  if (!ReadItemOk(cameras, stream)) return 0;
  if (!ReadItemOk(userText, stream)) return 0;
  if (!ReadIntOk(stream, userValueA)) return 0;
  if (!ReadIntOk(stream, userValueB)) return 0;
  if (!ReadItemOk(objects, stream)) return 0;
  if (r >= kRevisionShading) {
    if (!ReadIntOk(stream, shadingKind)) return 0;
  } else {
    shadingKind = kShadingLightMapped;
  }
  if (r >= kRevisionNormalMode) {
    if (!ReadIntOk(stream, normalMode)) return 0;
  } else {
    normalMode = kNormalsPerVertex;
  }

  // 8. Old run streams become one run.
  if (r <= kLastOldRunStreamRevision && shadingKind == kShadingVertex) {
    if (!ConvertOldStream()) return 0;
  }
  // 9 and 10. Offsets of older files are rebuilt from the stream; the light-mapped streams of
  // the oldest revisions are dropped instead, to be built again (their layout is not parsed).
  if (r <= kLastStaleStreamRevision && shadingKind == kShadingLightMapped) {
    DiscardStreams(0);
  } else if (r <= kLastStaleOffsetsRevision) {
    if (!RebuildStreamOffsets()) return 0;
  }

  // Bounds the file does not hold are computed now that the objects are in. A sub-model does
  // its own, so that the objects of the models read after it are placed against real boxes.
  if (!boundsStored) ComputeBounds(IsTopLevel() ? 1 : 0);

  // 11.
  flags &= ~kJustReset;
  if (cameras.Count() == 0) AddCamera(nullptr);
  return 1;
}

int Model3D::ConvertOldStream() {
  // [header, then per face: 3 (or 6) ints and one extra int] -> [0, faces, per face 3 (or 6)].
  if (faceStream.Count() == 0) return 1;  // no stream was stored: nothing to convert
  const int64_t group = (texCoordMode & kTexCoordCorners) != 0 ? 6 : 3;
  const int64_t faceCount = faces.Count();
  if (int64_t{faceStream.Count()} != 1 + faceCount * (group + 1)) return 0;
  const int64_t length = 2 + faceCount * group;
  if (length > INT32_MAX) return 0;
  IntArray converted;
  if (!converted.SetCapacity(static_cast<int32_t>(length))) return 0;
  converted.data[0] = 0;
  converted.data[1] = static_cast<int32_t>(faceCount);
  for (int64_t f = 0; f < faceCount; ++f) {
    std::memcpy(converted.data + 2 + f * group, faceStream.data + 1 + f * (group + 1),
                static_cast<size_t>(group) * sizeof(int32_t));
  }
  converted.count = static_cast<int32_t>(length);
  faceStream.TakeFrom(converted);
  return 1;
}

int Model3D::RebuildStreamOffsets() {
  streamOffsets.Clear();
  const int64_t length = faceStream.Count();
  const int32_t* s = faceStream.data;
  int64_t position = 0;
  if (shadingKind == kShadingLightMapped) {
    if (streamCoordPairs < 0) return length == 0 ? 1 : 0;
    const int64_t perVertex = int64_t{streamCoordPairs} + 1;
    while (position < length) {
      if (position + 2 > length) return 0;
      const int64_t k = s[position + 1];
      if (k < 0 || position + 2 + k * perVertex > length) return 0;
      if (!streamOffsets.Append(static_cast<int32_t>(position + 1))) return 0;
      position += 2 + k * perVertex;
    }
    return 1;
  }
  const int64_t triangle = (texCoordMode & kTexCoordCorners) != 0 ? 6 : 3;
  while (position < length) {
    if (position + 2 > length) return 0;
    const int64_t n = s[position + 1];
    if (n < 0 || position + 2 + n * triangle > length) return 0;
    for (int64_t t = 0; t < n; ++t) {
      if (!streamOffsets.Append(static_cast<int32_t>(position + 2 + t * triangle))) return 0;
    }
    position += 2 + n * triangle;
  }
  return 1;
}

int Model3D::Write(TypeIO& stream) {
  // A flag must not promise what is not there: the tree and the libraries.
  int32_t written = flags;
  if (bspTree == nullptr) written &= ~kHasBSPTree;
  const bool withLibraries = (written & kTopLevel) != 0;
  if (!WriteRevision(stream, kRevision)) return 0;
  stream.WriteInt(written);
  if (!stream.Good()) return 0;
  if (withLibraries) {
    List empty;
    if (!(materials != nullptr ? materials->Write(stream) : empty.Write(stream))) return 0;
    if (!(subModels != nullptr ? subModels->Write(stream) : empty.Write(stream))) return 0;
    if (!(sounds != nullptr ? sounds->Write(stream) : empty.Write(stream))) return 0;
  }
  if (!name.Write(stream) || !vertices.Write(stream) || !faces.Write(stream) ||
      !extraFaces.Write(stream) || !polygonNodes.Write(stream) || !boundsMin.Write(stream) ||
      !boundsMax.Write(stream) || !lightMaps.Write(stream) || !vertexNormals.Write(stream) ||
      !vertexShading.Write(stream)) {
    return 0;
  }
  stream.WriteInt(currentKeyFrame);
  if (!stream.Good() || !keyFrames.Write(stream) || !userIntsA.Write(stream)) return 0;
  stream.WriteInt(userInt);
  if (!stream.Good() || !userBytes.Write(stream) || !userIntsB.Write(stream) ||
      !faceStream.Write(stream) || !vertexTexCoords.Write(stream)) {
    return 0;
  }
  stream.WriteInt(texCoordMode).WriteInt(streamCoordPairs);
  if (!stream.Good() || !streamOffsets.Write(stream)) return 0;
  stream.WriteInt(streamExtra);
  if (!stream.Good() || !objectInts.Write(stream)) return 0;
  if ((written & kHasBSPTree) != 0 && !bspTree->Write(stream)) return 0;
  if (!staticLights.Write(stream) || !paths.Write(stream) || !groups.Write(stream) ||
      !cameras.Write(stream) || !userText.Write(stream)) {
    return 0;
  }
  stream.WriteInt(userValueA).WriteInt(userValueB);
  if (!stream.Good() || !objects.Write(stream)) return 0;
  stream.WriteInt(shadingKind).WriteInt(normalMode);
  if (!stream.Good()) return 0;
  flags &= ~kJustReset;
  return 1;
}
