// PolygonNode and PolygonNodeList: the polygon node record and the model's list of nodes.
#include "scene/polygon_node.h"

#include <new>

#include "scene/file_version.h"

CRF_REGISTER_TYPE(PolygonNode, "PolygonNode", DefaultFactory<PolygonNode>, Type::ClassRecord());
CRF_REGISTER_TYPE(PolygonNodeList, "PolygonNodeList", DefaultFactory<PolygonNodeList>,
                  List::ClassRecord());

PolygonNode::PolygonNode() {
  for (int32_t side = 0; side < kSides; ++side) {
    sideMaterial[side] = kNoMaterial;
    sideFlags[side] = 0;
    sideOpacity[side] = 1.0f;
  }
}

PolygonNode::~PolygonNode() = default;

int PolygonNode::Read(TypeIO& stream) {
  int32_t revision = 0;
  if (!ReadRevision(stream, revision)) return 0;
  // Fresh storage, so that the colours and texture coordinates the file does not carry are 0.
  points.Clear();
  if (!points.Read(stream) || !stream.Good()) return 0;
  if (!stream.GetInts(sideMaterial, kSides)) return 0;
  if (!stream.GetInts(sideFlags, kSides)) return 0;
  for (int32_t side = 0; side < kSides; ++side) {
    if (!stream.GetFloat(&sideOpacity[side])) return 0;
  }
  return 1;
}

int PolygonNode::Write(TypeIO& stream) {
  if (!WriteRevision(stream, kRevision)) return 0;
  if (!points.Write(stream) || !stream.Good()) return 0;
  if (!stream.PutInts(sideMaterial, kSides)) return 0;
  if (!stream.PutInts(sideFlags, kSides)) return 0;
  for (int32_t side = 0; side < kSides; ++side) {
    if (!stream.PutFloat(sideOpacity[side])) return 0;
  }
  return 1;
}

int PolygonNode::GetSide(int32_t side, int32_t pair[2], float* opacity) const {
  if (side < 0 || side >= kSides) return 0;
  pair[0] = sideMaterial[side];
  pair[1] = sideFlags[side];
  *opacity = sideOpacity[side];
  return 1;
}

int PolygonNodeList::ReadItem(TypeIO& stream) {
  PolygonNode* node = new (std::nothrow) PolygonNode();
  if (node == nullptr) return 0;
  // The raw block transfers of the record set no error bit, so the read's own result counts.
  if (!node->Read(stream) || (stream.flags & TypeIO::kErrorMask) != 0) {
    delete node;
    return 0;
  }
  return Append(node);  // a failed append has destroyed the node
}
