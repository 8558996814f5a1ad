// Tests of the Direct3D renderer's state arithmetic: alpha-test table, alpha references,
// vertex alpha, vertex fog, tint colours, device transforms, and the pointer hash map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "d3d/pointer_hash_map.h"
#include "d3d/render_states.h"
#include "render/view_transform.h"

namespace {

// Checks the arithmetic behind the renderer's device states without any device: flags, opacities,
// fog distances and cameras go in, and the exact words or matrix entries come out. Most cases sit
// on the edges, such as values outside 0 to 1, NaN, and equal or reversed distances. The functions
// that can refuse their input must leave the caller's result untouched, which the tests prove with
// marker values. The last two tests cover the byte hash and a hash map keyed by pointers, whose
// freed nodes are shared by all maps of one type.
TEST(AlphaTestTable, EveryIndexAndTheMissingSeventh) {
  const struct {
    uint32_t index;
    D3DCompare function;
  } cases[] = {
      {0, D3DCompare::always},  {1, D3DCompare::less},    {2, D3DCompare::lessEqual},
      {3, D3DCompare::equal},   {4, D3DCompare::notEqual}, {5, D3DCompare::greater},
      {6, D3DCompare::greaterEqual}, {7, D3DCompare::always},
  };
  for (const auto& c : cases) {
    // The extra 0x3 sets bits below the index field, which must not affect the function found.
    EXPECT_EQ(AlphaTestFunction(c.index << kD3DFlagAlphaTestShift | 0x3u), c.function)
        << "index " << c.index;
  }
}

// Opacity is clamped to 0 to 1, scaled and truncated, so 0.5 gives 127 and not 128; NaN gives 0.
// The alpha reference rounds differently: 0.5 gives 128 there, so the two results are not
// interchangeable.
TEST(VertexAlpha, OpacityToTheTopByte) {
  EXPECT_EQ(VertexAlphaOf(0.5f), 0x7F000000u);
  EXPECT_EQ(VertexAlphaOf(1.0f), 0xFF000000u);
  EXPECT_EQ(VertexAlphaOf(0.0f), 0u);
  EXPECT_EQ(VertexAlphaOf(3.0f), 0xFF000000u);
  EXPECT_EQ(VertexAlphaOf(-1.0f), 0u);
  EXPECT_EQ(VertexAlphaOf(NAN), 0u);
  EXPECT_EQ(DeviceAlphaReference(0.5f), 128);
  EXPECT_EQ(DeviceAlphaReference(1.0f), 255);
}

TEST(VertexFogTest, FarPlaneFullFogAndBeforeStartNone) {
  VertexFog fog;
  ASSERT_TRUE(ComputeVertexFog(100.0f, 400.0f, &fog));
  // The start is 100 / 400 = 0.25 of the far distance, and the scale spreads 255 over the rest:
  // 255 / (1 - 0.25) = 340.
  EXPECT_FLOAT_EQ(fog.startFraction, 0.25f);
  EXPECT_FLOAT_EQ(fog.scale, 340.0f);
  EXPECT_EQ(VertexFogSpecular(1.0f, fog), 0u);
  EXPECT_EQ(VertexFogSpecular(0.25f, fog), 0xFF000000u);
  EXPECT_EQ(VertexFogSpecular(0.1f, fog), 0xFF000000u);
  // Halfway through the fog: 255 - 127.5 rounds to even (128) -> 127.
  EXPECT_EQ(VertexFogSpecular(0.625f, fog) >> 24, 255u - 128u);
  // Beyond the far plane the alpha stays at 0.
  EXPECT_EQ(VertexFogSpecular(2.0f, fog), 0u);
}

TEST(VertexFogTest, StartAtEndHasNoScaleAndFarZeroIsRefused) {
  VertexFog fog;
  ASSERT_TRUE(ComputeVertexFog(400.0f, 400.0f, &fog));
  // The start fraction is 1 here, so 255 / (1 - 1) is never computed and the scale is 0.
  EXPECT_EQ(fog.scale, 0.0f);
  // Marker values: a refused call must not write any part of the result.
  VertexFog kept{0.5f, 7.0f};
  EXPECT_FALSE(ComputeVertexFog(10.0f, 0.0f, &kept));
  EXPECT_EQ(kept.startFraction, 0.5f);
  EXPECT_EQ(kept.scale, 7.0f);
  EXPECT_FALSE(ComputeVertexFog(10.0f, -5.0f, &kept));
}

TEST(TintColour, ChannelsClampedToAByte) {
  const float none[3] = {1.0f, 1.0f, 1.0f};
  EXPECT_EQ(TintColourOf(none), 0xFFFFFFFFu);
  const float half[3] = {0.5f, 1.0f, 1.0f};
  // 0.5 x 255.99 = 127.995 is truncated to 7F; the top byte is always FF.
  EXPECT_EQ(TintColourOf(half), 0xFF7FFFFFu);
  // 2.0 x 255.99 would be 511: without the clamp it spills into the next byte.
  const float bright[3] = {2.0f, 0.0f, -1.0f};
  EXPECT_EQ(TintColourOf(bright), 0xFFFF0000u);
}

TEST(DeviceTransforms, ViewSpaceMapsToDeviceAxes) {
  ViewTransform camera;
  camera.SetNearFar(1.0f, 1000.0f);
  camera.SetZoom(2.0f);
  camera.SetCentre(320.0f, 240.0f);
  camera.RebuildView();
  Matrix view;
  DeviceViewMatrix(camera, &view);
  // A point straight ahead at normalised depth 0.5 lies 500 units along the device's z.
  Vec out;
  // View space has depth along y as a fraction of the far distance, and up along z. The device has
  // depth along z in world units and up along y, so 0.5 x 1000 arrives as z = 500.
  view.TransformPoint(Vec(0.0f, 0.5f, 0.0f), out);
  EXPECT_NEAR(out.x, 0.0f, 1e-3f);
  EXPECT_NEAR(out.y, 0.0f, 1e-3f);
  EXPECT_NEAR(out.z, 500.0f, 1e-2f);
  // Up in view space is up on the device; right stays right.
  view.TransformPoint(Vec(0.1f, 0.5f, 0.2f), out);
  EXPECT_GT(out.x, 0.0f);
  EXPECT_GT(out.y, 0.0f);

  Matrix projection;
  ASSERT_TRUE(DeviceProjectionMatrix(camera, &projection));
  EXPECT_FLOAT_EQ(projection.m[0][0], 2.0f);
  EXPECT_FLOAT_EQ(projection.m[1][1], 2.0f);
  // This is far / (far - near). With -q x near in the last row and z copied to w, the near plane
  // maps to (q - q) / 1 = 0 and the far plane to (1000q - q) / 1000 = 1.
  const float q = 1000.0f / 999.0f;
  EXPECT_NEAR(projection.m[2][2], q, 1e-6f);
  EXPECT_EQ(projection.m[2][3], 1.0f);
  EXPECT_NEAR(projection.m[3][2], -q, 1e-6f);
}

// A near distance of 0, equal distances and a far plane before the near one are all refused. The
// marker 42 shows that the caller's matrix survives each refusal.
TEST(DeviceTransforms, DegenerateNearOrFarKeepsTheOldProjection) {
  ViewTransform camera;
  Matrix projection;
  projection.m[0][0] = 42.0f;
  camera.SetNearFar(0.0f, 100.0f);
  camera.RebuildView();
  EXPECT_FALSE(DeviceProjectionMatrix(camera, &projection));
  camera.SetNearFar(10.0f, 10.0f);
  camera.RebuildView();
  EXPECT_FALSE(DeviceProjectionMatrix(camera, &projection));
  camera.SetNearFar(10.0f, 5.0f);
  EXPECT_FALSE(DeviceProjectionMatrix(camera, &projection));
  EXPECT_EQ(projection.m[0][0], 42.0f);
}

TEST(HashBytesTest, KnownValues) {
  EXPECT_EQ(HashBytes("", 0), 0u);
  const unsigned char one[1] = {0x41};
  EXPECT_EQ(HashBytes(one, 1), 0x41u);
  const unsigned char two[2] = {0x41, 0x42};
  // The hash shifts by four bits and adds the next byte: 0x410 + 0x42 = 0x452.
  EXPECT_EQ(HashBytes(two, 2), 0x452u);
  // Eight bytes of 0xFF fold the top nibble back in.
  const unsigned char many[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint32_t h = 0;
  for (unsigned char b : many) {
    h = (h << 4) + b;
    // The top nibble first fills at the sixth byte: 0x10FFFFEF folds its 1 down to give
    // 0x10FFFFFF, and clearing the nibble leaves 0x00FFFFFF.
    const uint32_t g = h & 0xF0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  EXPECT_EQ(HashBytes(many, 8), h);
}

struct Thing {
  int value;
};

// Buckets appear only with the first insert, and the map must answer a lookup before that. 200
// entries in 61 buckets force several into one chain, so finding and removing are tested inside
// chains too.
TEST(PointerHashMapTest, InsertFindRemoveAndNodesReused) {
  PointerHashMap<Thing, Thing> map;
  EXPECT_EQ(map.BucketCount(), 0);
  EXPECT_EQ(map.Find(nullptr), nullptr);
  Thing keys[200];
  Thing values[200];
  for (int i = 0; i < 200; ++i) ASSERT_EQ(map.Insert(&keys[i], &values[i]), 1);
  EXPECT_EQ(map.BucketCount(), 61);
  EXPECT_EQ(map.Count(), 200);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(map.Find(&keys[i]), &values[i]);
  for (int i = 0; i < 200; i += 2) EXPECT_EQ(map.Remove(&keys[i]), 1);
  EXPECT_EQ(map.Remove(&keys[0]), 0);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(map.Find(&keys[i]), i % 2 ? &values[i] : nullptr);
  const int32_t freeBefore = PointerHashMap<Thing, Thing>::FreeNodes();
  // At least 100, not exactly: the free list belongs to the type, so other maps may have added
  // nodes to it.
  EXPECT_GE(freeBefore, 100);
  // The new entry must take a node from the free list, which then shrinks by one.
  ASSERT_EQ(map.Insert(&keys[0], &values[1]), 1);
  { const int32_t nodes = PointerHashMap<Thing, Thing>::FreeNodes(); EXPECT_EQ(nodes, freeBefore - 1); }
  map.Clear();
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(map.Find(&keys[1]), nullptr);
}

}  // namespace
