// Object3D records: the old type-index table, grey colours, the placement of old records' stored
// vertices, and the record reader and writer of every revision.
#include <cmath>

#include "scene/file_version.h"
#include "scene/object3d.h"
#include "scene/object3d_model_seams.h"
#include "scene/object_node.h"
#include "scene/smart_solid.h"

// Reads and writes the records of placed objects and brings old records to the current form. Read
// takes the fields in stream order, letting the record's revision and the file version decide
// which are present, then sets up matrix, sub-model, node tree and behaviour. Old type numbers
// become behaviour names through this table, and old placed vertices become a matrix. Write
// produces the newest layout only, so its order must stay the one Read follows there.
const char* const Object3D::kOldTypeNames[kOldTypeCount] = {
    nullptr,          "Bounce",      "Twirl",         nullptr,        nullptr,
    "Object Follows Path", "Light Follows Path", "Door", "Sky",       "Ripple",
    "Trigger",        "Key Frame",   "Height Field",  "Helicopter",   "Player Object",
};

// A number outside the table and an empty slot both give null, so -1 and 3 look the same to Read.
const char* Object3D::OldTypeName(int32_t index) {
  if (index < 0 || index >= kOldTypeCount) return nullptr;
  return kOldTypeNames[index];
}

// Weighs the channels and repeats the result in all three, dropping the top byte. Red 200, green
// 100, blue 50 sum to 124.5, cut to 124, so the result is 0x7C7C7C.
int32_t Object3D::GreyOf(int32_t colour) {
  const uint32_t c = static_cast<uint32_t>(colour);
  const float red = static_cast<float>((c >> 16) & 0xFFu);
  const float green = static_cast<float>((c >> 8) & 0xFFu);
  const float blue = static_cast<float>(c & 0xFFu);
  const float grey = 0.3f * red + 0.59f * green + 0.11f * blue;
  int32_t g = static_cast<int32_t>(grey);
  if (g < 0) g = 0;
  if (g > 255) g = 255;
  return g | g << 8 | g << 16;
}

// Builds the matrix that carries the box s0..s1 onto lo..hi, then turns and moves it. With unit
// scale and no angles or position, s0.x = -1, s1.x = 1, lo.x = 10 and hi.x = 14 give a factor of
// 2: -1 goes to 10 and 1 to 14. The order matters, since scaling must start from the corner s0
// moved to the origin.
Matrix Object3D::LegacyPlacement(const Vec& lo, const Vec& hi, const Vec& s0, const Vec& s1,
                                 const Vec& scale, const Vec& angles, const Vec& position) {
  Vec size(s1.x - s0.x, s1.y - s0.y, s1.z - s0.z);
  // A flat axis has no extent to divide by; 1 keeps the factor finite.
  if (size.x == 0.0f) size.x = 1.0f;
  if (size.y == 0.0f) size.y = 1.0f;
  if (size.z == 0.0f) size.z = 1.0f;
  const Vec newScale(scale.x * (hi.x - lo.x) / size.x, scale.y * (hi.y - lo.y) / size.y,
                     scale.z * (hi.z - lo.z) / size.z);
  Matrix placement;
  placement.MakeTranslation(Vec(-s0.x, -s0.y, -s0.z));
  Matrix step;
  step.MakeScale(newScale);
  placement.Multiply(step);
  step.MakeTranslation(lo);
  placement.Multiply(step);
  step.FromEuler(angles);
  placement.Multiply(step);
  step.MakeTranslation(position);
  placement.Multiply(step);
  return placement;
}

void Object3D::ConvertLegacyVertices() {
  // The old record stored the placed vertices; the sub-model's box mapped onto their box is
  // the placement.
  Vec lo, hi;
  // The box must be taken before the vertices are cleared. The caller guarantees a sub-model,
  // because ModelGetBounds leaves s0 and s1 untouched without one.
  legacyVertices.GetBounds(lo, hi);
  legacyVertices.Clear();
  Vec s0, s1;
  ModelGetBounds(GetSubModel(), s0, s1);
  SetMatrix(LegacyPlacement(lo, hi, s0, s1, scale, angles, position));
  UpdateBounds();
}

int Object3D::Read(TypeIO& stream) {
  int32_t revision = 0;
  if (!ReadRevision(stream, revision)) return 0;
  if (!name.Read(stream)) return 0;
  // The grey request sits in the flags set before the call, so it is saved before the stored flags
  // replace them.
  const bool grey = (flags & kReadGrey) != 0;
  int32_t storedFlags = 0;
  stream.ReadInt(storedFlags);
  if (!stream.Good()) return 0;
  flags = storedFlags;
  if (!userInts.Read(stream)) return 0;

  Str typeName;
  if (revision >= kBehaviourNameRevision) {
    if (!typeName.Read(stream)) return 0;
  } else {
    int32_t oldType = 0;
    stream.ReadInt(oldType);
    if (!stream.Good()) return 0;
    typeName.Assign(OldTypeName(oldType));
  }

  stream.ReadInt(subModelIndex).ReadInt(materialIndex);
  if (!stream.Good()) return 0;
  if (!angles.Read(stream) || !scale.Read(stream) || !position.Read(stream)) return 0;
  if (!vertexColours.Read(stream) || !parameterLines.Read(stream)) return 0;
  if (grey) {
    for (int32_t i = 0; i < vertexColours.count; ++i) {
      vertexColours.data[i] = GreyOf(vertexColours.data[i]);
    }
  }

  // The two oldest versions had no overrides; the three oldest no stored vertices.
  if (FileVersionAtLeast(kFileVersionV6_17_97)) {
    if (!surfaceOverrides.Read(stream)) return 0;
  } else {
    surfaceOverrides.Clear();
  }
  if (FileVersionAtLeast(kFileVersionV6_32_97)) {
    if (!legacyVertices.Read(stream)) return 0;
  } else {
    legacyVertices.Clear();
  }

  const bool legacy = revision <= kLastLegacyVertexRevision && legacyVertices.count > 0;
  if (legacy) {
    if (IsActive()) {
      // The index comes from the file: it must name a sub-model of the library.
      if (model != nullptr && subModelIndex >= 0 && subModelIndex < ModelSubModelCount(model) &&
          GetSubModel() != nullptr) {
        ConvertLegacyVertices();
      }
    } else {
      legacyVertices.Clear();
    }
  }
  RebuildMatrix();
  SetSubModel(subModelIndex, 1);

  if (revision >= kKeyFrameRevision) {
    stream.ReadFloat(keyFramePosition);
    if (!stream.Good()) return 0;
  } else {
    keyFramePosition = 0.0f;
  }
  if ((flags & kHasNode) != 0 && revision >= kNodeRevision) {
    if (!EnsureNode()) return 0;
    if (!node->Read(stream)) return 0;
    // The node's record names sub-models by index only; binding turns the indices into pointers
    // through this object's model.
    node->Bind(model, 1);
  } else {
    // Without a stored tree the object has none, whatever its flags said.
    DropNode();
  }
  if (revision >= kBoundsRevision) {
    if (!boundsMin.Read(stream) || !boundsMax.Read(stream)) return 0;
  }
  // Runs after the stored bounds are read, so the computed ones win for a record with old
  // vertices.
  if (legacy) UpdateBounds();

  // An empty name (a null one written) and "Polygon Mesh" ask for no behaviour; only a name
  // that no creator has is a failure.
  SetBehaviourType(typeName.Text());
  if (behaviour == nullptr) return LacksBehaviour() ? 0 : 1;
  behaviour->Read(stream);
  return stream.Good() ? 1 : 0;
}

int Object3D::Write(TypeIO& stream) {
  // A set flag without a node would make Read expect a tree, and would make the node write below
  // go through null.
  if (node == nullptr) flags &= ~kHasNode;
  if (!WriteRevision(stream, kRevision)) return 0;
  if (!name.Write(stream)) return 0;
  stream.WriteInt(flags);
  if (!stream.Good()) return 0;
  if (!userInts.Write(stream) || !behaviourType.Write(stream)) return 0;
  stream.WriteInt(subModelIndex).WriteInt(materialIndex);
  if (!stream.Good()) return 0;
  if (!angles.Write(stream) || !scale.Write(stream) || !position.Write(stream)) return 0;
  if (!vertexColours.Write(stream) || !parameterLines.Write(stream)) return 0;
  if (!surfaceOverrides.Write(stream) || !legacyVertices.Write(stream)) return 0;
  stream.WriteFloat(keyFramePosition);
  if (!stream.Good()) return 0;
  if ((flags & kHasNode) != 0 && !node->Write(stream)) return 0;
  if (!boundsMin.Write(stream) || !boundsMax.Write(stream)) return 0;
  if (behaviour == nullptr) return 1;
  behaviour->Write(stream);
  return stream.Good() ? 1 : 0;
}
