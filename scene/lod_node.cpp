// LODNode: the level-of-detail node's record and copy.
#include "scene/lod_node.h"

// Adds a centre point and two distances to a group node and carries them through copying and the
// stream record. Read and Write go through the parts in the same order, and each returns 0 at the
// first part that fails.
CRF_REGISTER_TYPE(LODNode, "LODNode", DefaultFactory<LODNode>, GroupNode::ClassRecord());

LODNode::LODNode() : GroupNode(), nearDistance(0.0f), farDistance(0.0f) {}

LODNode::LODNode(const LODNode& other)
    : GroupNode(other),
      centre(other.centre),
      nearDistance(other.nearDistance),
      farDistance(other.farDistance) {}

int LODNode::Read(TypeIO& stream) {
  int32_t revision = 0;
  stream.ReadInt(revision);
  if (!stream.Good()) return 0;
  // Parts are read straight into the node, so a failure further on leaves the earlier ones
  // changed.
  if (!GroupNode::Read(stream)) return 0;
  if (!centre.Read(stream)) return 0;
  stream.ReadFloat(nearDistance).ReadFloat(farDistance);
  return stream.Good() ? 1 : 0;
}

int LODNode::Write(TypeIO& stream) {
  stream.WriteInt(kRevision);
  if (!stream.Good()) return 0;
  if (!GroupNode::Write(stream)) return 0;
  if (!centre.Write(stream)) return 0;
  stream.WriteFloat(nearDistance).WriteFloat(farDistance);
  return stream.Good() ? 1 : 0;
}
