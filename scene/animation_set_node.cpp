// AnimationSetNode: key records, copies and the evaluation of a key-framed transform.
#include "scene/animation_set_node.h"

#include <cmath>
#include <cstddef>
#include <cstring>

// Stores key-framed transforms as one flat float array and blends two neighbouring keys into a
// matrix on request. layoutFlags decides which parts a key has, and Stride, KeyCount and Evaluate
// all derive the layout from it, so changing the flags without rebuilding keys makes the same
// floats mean something else. Read and Write handle the fields in one shared order.
// AnimationSetPosition only pairs a set with a time and refuses to be stored.
CRF_REGISTER_TYPE(AnimationSetNode, "AnimationSetNode", DefaultFactory<AnimationSetNode>,
                  GroupNode::ClassRecord());
CRF_REGISTER_TYPE(AnimationSetPosition, "AnimationSetPosition",
                  DefaultFactory<AnimationSetPosition>, Type::ClassRecord());

AnimationSetNode::AnimationSetNode() : GroupNode(), layoutFlags(0), userValue(0) {}

AnimationSetNode::AnimationSetNode(const AnimationSetNode& other)
    : GroupNode(other), layoutFlags(other.layoutFlags), userValue(other.userValue) {
  const int32_t n = other.keys.count;
  // Without storage the copy has no keys.
  if (keys.SetCapacity(n) && n > 0) {
    std::memcpy(keys.data, other.keys.data, static_cast<size_t>(n) * sizeof(float));
    keys.count = n;
  }
}

// Reads straight into the node, so a failure part way leaves the fields already read changed. The
// order must match Write.
int AnimationSetNode::Read(TypeIO& stream) {
  int32_t revision = 0;
  stream.ReadInt(revision);
  if (!stream.Good()) return 0;
  if (!GroupNode::Read(stream)) return 0;
  stream.ReadInt(layoutFlags).ReadInt(userValue);
  if (!stream.Good()) return 0;
  if (!keys.Read(stream)) {
    // A count that cannot be sized leaves the floats unread: what follows is not a record.
    stream.flags |= TypeIO::kErrRead;
    return 0;
  }
  return stream.Good() ? 1 : 0;
}

int AnimationSetNode::Write(TypeIO& stream) {
  stream.WriteInt(kRevision);
  if (!stream.Good()) return 0;
  if (!GroupNode::Write(stream)) return 0;
  stream.WriteInt(layoutFlags).WriteInt(userValue);
  if (!stream.Good()) return 0;
  const int keysWritten = keys.Write(stream);
  return keysWritten && stream.Good() ? 1 : 0;
}

// Rotation with translation gives 4 + 3 = 7 floats and all three parts give 10. Evaluate steps
// through a key with the same sizes.
int32_t AnimationSetNode::Stride() const {
  int32_t stride = 0;
  if (layoutFlags & kKeyRotation) stride += kRotationFloats;
  if (layoutFlags & kKeyScale) stride += kScaleFloats;
  if (layoutFlags & kKeyTranslation) stride += kTranslationFloats;
  return stride;
}

// Division drops an incomplete last key: 23 floats at stride 10 are 2 keys. The test for a
// positive stride prevents a division by zero.
int32_t AnimationSetNode::KeyCount() const {
  const int32_t stride = Stride();
  return stride > 0 ? keys.count / stride : 0;
}

int AnimationSetNode::Evaluate(Matrix& out, float t) const {
  // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
  if (!(t >= 0.0f && t < 1.0f)) return 0;
  const int32_t stride = Stride();
  // Two keys are blended: a set with fewer, or with keys of no parts, has no transform.
  if (stride == 0 || KeyCount() < 2) return 0;
  const int32_t last = KeyCount() - 1;
  // Keys are evenly spaced over t. With 4 keys, t = 0.4 gives x = 1.2, so keys 1 and 2 are blended
  // with f = 0.2.
  const float x = t * static_cast<float>(last);
  int32_t h = static_cast<int32_t>(x);
  // t < 1 keeps h below last; the guard holds it there when the product rounds up.
  if (h > last - 1) h = last - 1;
  const float f = x - static_cast<float>(h);

  out.MakeIdentity();
  // p walks through the parts of key h. The same part of the next key is always stride floats
  // further on, whichever part p has reached.
  const float* p = keys.data + static_cast<size_t>(h) * static_cast<size_t>(stride);

  if (layoutFlags & kKeyRotation) {
    float q0[4] = {p[0], p[1], p[2], p[3]};
    const float* q1 = p + stride;
    float c = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    if (c < 0.0f) {
      // The shorter arc: q and -q are the same rotation.
      for (float& component : q0) component = -component;
      c = -c;
    }
    float s0, s1;
    // The spherical blend runs while the cosine is at most 0.95. Closer keys would divide by a
    // sine near zero, and rounding can push c above 1, where acos has no result; the linear branch
    // takes both cases.
    if (1.0f - c >= kLinearBlendLimit) {
      const float omega = std::acos(c);
      const float sinOmega = std::sin(omega);
      s0 = std::sin((1.0f - f) * omega) / sinOmega;
      s1 = std::sin(f * omega) / sinOmega;
    } else {
      s0 = 1.0f - f;
      s1 = f;
    }
    const float w = s0 * q0[0] + s1 * q1[0];
    const float qx = s0 * q0[1] + s1 * q1[1];
    const float qy = s0 * q0[2] + s1 * q1[2];
    const float qz = s0 * q0[3] + s1 * q1[3];
    const float n = w * w + qx * qx + qy * qy + qz * qz;
    // 2 / n turns any non-zero sum into a pure rotation.
    const float s = n > 0.0f ? 2.0f / n : 0.0f;
    out.m[0][0] = 1.0f - s * (qy * qy + qz * qz);
    out.m[0][1] = s * (qx * qy - w * qz);
    out.m[0][2] = s * (qx * qz + w * qy);
    out.m[1][0] = s * (qx * qy + w * qz);
    out.m[1][1] = 1.0f - s * (qx * qx + qz * qz);
    out.m[1][2] = s * (qy * qz - w * qx);
    out.m[2][0] = s * (qx * qz - w * qy);
    out.m[2][1] = s * (qy * qz + w * qx);
    out.m[2][2] = 1.0f - s * (qx * qx + qy * qy);
    // Advances only when the part is present, so the blocks must stay in the stored order:
    // rotation, scale, translation.
    p += kRotationFloats;
  }
  if (layoutFlags & kKeyScale) {
    const Vec here(p[0], p[1], p[2]);
    const Vec next(p[stride], p[stride + 1], p[stride + 2]);
    Vec v;
    v.Lerp(next, here, f);
    Matrix scale;
    scale.MakeScale(v);
    out.PostMultiply(scale);
    p += kScaleFloats;
  }
  if (layoutFlags & kKeyTranslation) {
    const Vec here(p[0], p[1], p[2]);
    const Vec next(p[stride], p[stride + 1], p[stride + 2]);
    Vec v;
    v.Lerp(next, here, f);
    Matrix translation;
    translation.MakeTranslation(v);
    out.PostMultiply(translation);
  }
  return 1;
}

// Leaves the stream and its error flags alone, so the return value is the only sign of refusal.
int AnimationSetPosition::Read(TypeIO&) { return 0; }

int AnimationSetPosition::Write(TypeIO&) { return 0; }
