// Tests of Fac and FacList: the face record of every layout against Python-written bytes, the
// plane from the vertices, containment, the segment test, the texture frame against a
// single-precision Python reference, packed texture coordinates and the change notices.
#include "scene/fac.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scene/file_version.h"
#include "scene/model_change.h"
#include "tests/support/file_version_fixture.h"
#include "tests/support/python.h"

namespace {

// A face on the given vertices with indices 0 .. n-1 and its plane computed.
Fac* FaceOn(VecArray* vertices, std::initializer_list<int32_t> indices) {
  Fac* face = new Fac(vertices, 0, 0);
  for (int32_t i : indices) face->vertexIndices.Append(i);
  face->ComputePlane();
  return face;
}

void Fill(VecArray& array, std::initializer_list<Vec> points) {
  array.count = 0;
  for (const Vec& p : points) array.Append(p);
}

// The 4 x 4 square in z = 0, counter-clockwise seen from above (normal +z).
void Square(VecArray& array, float z = 0.0f, float size = 4.0f) {
  Fill(array, {Vec(0, 0, z), Vec(size, 0, z), Vec(size, size, z), Vec(0, size, z)});
}

class FacRecord : public VersionedRecordStream {};

// The face record in Python: rev is None for files without the revision field.
const char* kPyFace = R"(
def face(rev, frame, indices, material, flags, colour, plane):
    b = b'' if rev is None else struct.pack('<i', rev)
    b += struct.pack('<9f', *frame)
    b += struct.pack('<i', len(indices)) + struct.pack('<%di' % len(indices), *indices)
    b += struct.pack('<iII', material, flags, colour)
    if plane is not None:
        b += struct.pack('<4f', *plane)
    return b
)";

}  // namespace

TEST(FacRegistry, ClassesDefaultsAndFlags) {
  Fac face;
  EXPECT_STREQ(face.GetType()->name, "Fac");
  EXPECT_EQ(face.GetType()->parent, Type::ClassRecord());
  EXPECT_EQ(face.GetVertices(), nullptr);
  EXPECT_EQ(face.material, 0);
  EXPECT_EQ(face.flags, 0u);
  EXPECT_EQ(face.colour, 0xFF7F7F7Fu);
  EXPECT_EQ(face.lightMap, nullptr);
  EXPECT_EQ(face.normal.z, 0.0f);

  FacList list;
  EXPECT_STREQ(list.GetType()->name, "FacList");
  EXPECT_EQ(list.GetType()->parent, List::ClassRecord());
  EXPECT_EQ(list.vertices, nullptr);
  Plane* plane = new Plane();
  EXPECT_EQ(list.Append(plane), 0);  // only faces
  delete plane;
  EXPECT_EQ(list.Append(new Fac()), 1);

  face.flags = 0x0F;
  face.ModifyFlags(0x30, 0x06);
  EXPECT_EQ(face.flags, 0x39u);
}

// ---- Record --------------------------------------------------------------------------------------

TEST_F(FacRecord, CurrentLayoutAgainstPython) {
  VecArray vertices;
  Square(vertices);
  Fac face(&vertices, 3, 0);
  for (int32_t i : {0, 1, 2, 3}) face.vertexIndices.Append(i);
  face.origin = Vec(1, 2, 3);
  face.uAxis = Vec(8, 0, 0);
  face.vAxis = Vec(0, -8, 0);
  face.flags = 0xC0000021u;
  face.colour = 0x80102030u;
  face.normal = Vec(0, 0, 1);
  face.distance = 0.5f;
  const std::string golden = Python(std::string(kPyFace) +
      "out.write(face(2, [1,2,3, 8,0,0, 0,-8,0], [0,1,2,3], 3, 0x21, 0x80102030, [0,0,1,0.5]))");
  EXPECT_EQ(Written(face), golden);
  EXPECT_EQ(face.flags, 0x21u);  // run-time marks cleared in the face too

  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    Fac back(&vertices, 0, 0);
    ASSERT_EQ(ReadFrom(back, Written(face, format), format), 1) << format;
    EXPECT_EQ(back.origin.y, 2.0f);
    EXPECT_EQ(back.uAxis.x, 8.0f);
    EXPECT_EQ(back.vAxis.y, -8.0f);
    ASSERT_EQ(back.GetVertexCount(), 4);
    EXPECT_EQ(back.vertexIndices.data[3], 3);
    EXPECT_EQ(back.material, 3);
    EXPECT_EQ(back.flags, 0x21u);
    EXPECT_EQ(back.colour, 0x80102030u);
    EXPECT_TRUE(back.Equals(face));
  }
  // Text: the indices as one block line.
  const std::string text = Written(face, TypeIO::kFormatText);
  EXPECT_NE(text.find("\n4\n0 1 2 3 \n3\n33\n"), std::string::npos) << text;
}

TEST_F(FacRecord, FlagsOnReadAndWrite) {
  VecArray vertices;
  Square(vertices);
  // A face whose flags promise a light map it does not have writes them without the promise,
  // so the record stays readable.
  Fac noMap(&vertices, -1, Fac::kHasLightMap | 0x200);
  const std::string record = Written(noMap);
  Fac back(&vertices, 0, 0);
  ASSERT_EQ(ReadFrom(back, record), 1);
  EXPECT_EQ(back.flags, 0x200u);
  EXPECT_EQ(back.material, -1);

  // The grey option comes from the face, not from the record.
  const std::string grey = Python(std::string(kPyFace) +
      "out.write(face(2, [0]*9, [], 0, 0x10 | 0x1, 0, [0,0,1,0]))");
  Fac plain(&vertices, 0, 0);
  ASSERT_EQ(ReadFrom(plain, grey), 1);
  EXPECT_EQ(plain.flags, 0x1u);
  const std::string notGrey = Python(std::string(kPyFace) +
      "out.write(face(2, [0]*9, [], 0, 0x1, 0, [0,0,1,0]))");
  Fac optioned(&vertices, 0, Fac::kGreyLightMap);
  ASSERT_EQ(ReadFrom(optioned, notGrey), 1);
  EXPECT_EQ(optioned.flags, 0x11u);
}

TEST_F(FacRecord, OlderLayoutsComputeThePlaneAndKeepTheFrame) {
  VecArray vertices;
  // A triangle in z = 2, counter-clockwise seen from above.
  Fill(vertices, {Vec(0, 0, 2), Vec(3, 0, 2), Vec(0, 3, 2)});
  const char* frame = "[5,6,7, 0,8,0, 0,0,-8]";
  struct Case {
    const char* version;
    const char* revision;
  } cases[] = {{"V8.1.97", "None"}, {"V7.30.97", "None"}, {"V6.2.97", "None"},
               {"V8.14.97", "1"},   {"V8.14.97", "0"}};
  for (const Case& c : cases) {
    fileVersion.Assign(c.version);
    const std::string bytes = Python(std::string(kPyFace) + "out.write(face(" + c.revision +
                                     ", " + frame + ", [0,1,2], 4, 0x2, 0xFF000000, None))");
    Fac face(&vertices, 0, 0);
    ASSERT_EQ(ReadFrom(face, bytes), 1) << c.version << " " << c.revision;
    EXPECT_EQ(face.normal.x, 0.0f);
    EXPECT_EQ(face.normal.y, 0.0f);
    EXPECT_EQ(face.normal.z, 1.0f);
    EXPECT_EQ(face.distance, 2.0f);
    EXPECT_EQ(face.origin.x, 5.0f);
    EXPECT_EQ(face.uAxis.y, 8.0f);
    EXPECT_EQ(face.vAxis.z, -8.0f);
    EXPECT_EQ(face.material, 4);
    EXPECT_EQ(face.colour, 0xFF000000u);
  }
  // Fewer than three indices: no plane to compute, the record still reads.
  fileVersion.Assign("V8.1.97");
  Fac two(&vertices, 0, 0);
  ASSERT_EQ(ReadFrom(two, Python(std::string(kPyFace) +
                                 "out.write(face(None, [0]*9, [0,1], 0, 0, 0, None))")),
            1);
  EXPECT_EQ(two.normal.z, 0.0f);
  // An index outside the vertex array fails the read instead of reading beyond it.
  Fac bad(&vertices, 0, 0);
  EXPECT_EQ(ReadFrom(bad, Python(std::string(kPyFace) +
                                 "out.write(face(None, [0]*9, [0,1,7], 0, 0, 0, None))")),
            0);
  Fac noVertices;
  EXPECT_EQ(ReadFrom(noVertices, Python(std::string(kPyFace) +
                                        "out.write(face(None, [0]*9, [0,1,2], 0, 0, 0, None))")),
            0);
}

TEST_F(FacRecord, DamagedRecordsFail) {
  const std::string whole = Python(std::string(kPyFace) +
      "out.write(face(2, [1]*9, [0,1,2], 0, 0, 0, [0,0,1,0]))");
  for (size_t cut : {size_t{2}, size_t{20}, size_t{44}, size_t{52}, size_t{64}, whole.size() - 1}) {
    VecArray vertices;
    Square(vertices);
    Fac face(&vertices, 0, 0);
    EXPECT_EQ(ReadFrom(face, whole.substr(0, cut)), 0) << cut;
  }
  Fac negative;
  EXPECT_EQ(ReadFrom(negative, Python(std::string(kPyFace) +
      "out.write(face(2, [1]*9, [], 0, 0, 0, [0,0,1,0])[:40] + struct.pack('<i', -2))")), 0);
}

TEST_F(FacRecord, ListReadsFacesOnItsVerticesWithTheOption) {
  VecArray vertices;
  Square(vertices);
  FacList list(&vertices);
  list.SetLightMapOption(1);
  const std::string one = std::string(kPyFace) +
      "b = face(2, [0]*9, [0,1,2], 1, 0x40, 7, [0,0,1,0])\n";
  ASSERT_EQ(ReadFrom(list, Python(one + "out.write(struct.pack('<i', 2) + b + b)")), 1);
  ASSERT_EQ(list.Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(list.ItemAt(i)->GetVertices(), &vertices);
    EXPECT_EQ(list.ItemAt(i)->flags, 0x50u);
    EXPECT_EQ(list.ItemAt(i)->material, 1);
  }
  // A face that fails to read is deleted and fails the list.
  FacList failing(&vertices);
  EXPECT_EQ(ReadFrom(failing, Python(one + "out.write(struct.pack('<i', 2) + b + b[:10])")), 0);
  EXPECT_EQ(failing.Count(), 1);
  EXPECT_EQ(failing.ItemAt(0)->flags, 0x40u);

  // Round trip of the list.
  FacList back(&vertices);
  ASSERT_EQ(ReadFrom(back, Written(list)), 1);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.ItemAt(1)->colour, 7u);
}

// ---- Geometry ------------------------------------------------------------------------------------

TEST(FacGeometry, ComputePlane) {
  VecArray vertices;
  Square(vertices, 1.5f);
  std::unique_ptr<Fac> square(FaceOn(&vertices, {0, 1, 2, 3}));
  EXPECT_EQ(square->normal.x, 0.0f);
  EXPECT_EQ(square->normal.z, 1.0f);  // counter-clockwise from the front faces the viewer
  EXPECT_EQ(square->distance, 1.5f);
  std::unique_ptr<Fac> reversed(FaceOn(&vertices, {3, 2, 1, 0}));
  EXPECT_EQ(reversed->normal.z, -1.0f);
  EXPECT_EQ(reversed->distance, -1.5f);

  // First two vertices coincide: the third becomes the second point.
  VecArray doubled;
  Fill(doubled, {Vec(0, 0, 0), Vec(0, 0, 0), Vec(0, 2, 0), Vec(-2, 0, 0)});
  std::unique_ptr<Fac> d(FaceOn(&doubled, {0, 1, 2, 3}));
  EXPECT_EQ(d->vAxis.y, 2.0f);
  EXPECT_EQ(d->normal.z, 1.0f);

  // The last vertex collinear with the first two: the next one from the end gives the normal.
  VecArray collinear;
  Fill(collinear, {Vec(0, 0, 0), Vec(2, 0, 0), Vec(2, 0, 3), Vec(4, 0, 0)});
  std::unique_ptr<Fac> c(FaceOn(&collinear, {0, 1, 2, 3}));
  EXPECT_EQ(c->uAxis.z, 3.0f);
  EXPECT_EQ(c->normal.y, -1.0f);

  // An index outside the vertex array, or no indices: 0 and the face unchanged.
  Fac bad(&vertices, 0, 0);
  bad.normal = Vec(1, 0, 0);
  for (int32_t i : {0, 1, 4}) bad.vertexIndices.Append(i);
  EXPECT_EQ(bad.ComputePlane(), 0);
  EXPECT_EQ(bad.normal.x, 1.0f);
  bad.vertexIndices.data[2] = -1;
  EXPECT_EQ(bad.ComputePlane(), 0);
  Fac empty(&vertices, 0, 0);
  EXPECT_EQ(empty.ComputePlane(), 0);
  Fac unattached;
  unattached.vertexIndices.Append(0);
  EXPECT_EQ(unattached.ComputePlane(), 0);
}

TEST(FacGeometry, ContainsPoint) {
  VecArray vertices;
  Square(vertices);
  std::unique_ptr<Fac> face(FaceOn(&vertices, {0, 1, 2, 3}));
  struct Case {
    Vec p;
    float tolerance;
    int inside;
  } cases[] = {
      {Vec(2, 2, 0), 0.0f, 1},        {Vec(2, 2, 9), 0.0f, 1},  // height does not matter
      {Vec(0, 0, 0), 0.0f, 1},        {Vec(-0.01f, 2, 0), 0.0f, 0},
      {Vec(-0.01f, 2, 0), 0.01f, 1},  {Vec(2, 4.02f, 0), 0.01f, 0},
      {Vec(5, 5, 0), 1.5f, 1},        {Vec(5, 5, 0), 0.9f, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(face->ContainsPoint(c.p, c.tolerance), c.inside)
        << c.p.x << " " << c.p.y << " tol " << c.tolerance;
  }
  // A repeated vertex leaves an edge without direction, which bounds nothing.
  VecArray repeated;
  Fill(repeated, {Vec(0, 0, 0), Vec(4, 0, 0), Vec(4, 0, 0), Vec(4, 4, 0), Vec(0, 4, 0)});
  std::unique_ptr<Fac> r(FaceOn(&repeated, {0, 1, 2, 3, 4}));
  EXPECT_EQ(r->ContainsPoint(Vec(2, 2, 0), 0.0f), 1);
  EXPECT_EQ(r->ContainsPoint(Vec(5, 2, 0), 0.0f), 0);

  Fac empty(&vertices, 0, 0);
  EXPECT_EQ(empty.ContainsPoint(Vec(100, 100, 100), 0.0f), 1);
  face->vertexIndices.data[2] = 40;
  EXPECT_EQ(face->ContainsPoint(Vec(2, 2, 0), 0.0f), 0);
}

TEST(FacGeometry, IntersectSegment) {
  VecArray vertices;
  Fill(vertices, {Vec(0, 0, 0), Vec(4, 0, 0), Vec(4, 4, 0), Vec(0, 4, 0),          // 0-3: z 0
                  Vec(0, 0, 0.5f), Vec(4, 0, 0.5f), Vec(4, 4, 0.5f), Vec(0, 4, 0.5f),  // 4-7
                  Vec(-4, -4, 0), Vec(8, -4, 0), Vec(8, 8, 0), Vec(-4, 8, 0)});       // 8-11
  FacList list(&vertices);
  list.Append(FaceOn(&vertices, {0, 1, 2, 3}));     // 0: small square at z 0
  list.Append(FaceOn(&vertices, {8, 9, 10, 11}));   // 1: large square at z 0 (same plane)
  struct Case {
    const char* what;
    Vec start, end;
    int32_t skip;
    int32_t hit;
    float hitZ;
  } cases[] = {
      {"straight down", Vec(2, 2, 1), Vec(2, 2, -1), -1, 0, 0.0f},
      {"0.004 outside is inside", Vec(-0.004f, 2, 1), Vec(-0.004f, 2, -1), -1, 0, 0.0f},
      {"0.006 outside falls to the big face", Vec(-0.006f, 2, 1), Vec(-0.006f, 2, -1), -1, 1,
       0.0f},
      {"tie: earlier face; skipped: the other", Vec(2, 2, 1), Vec(2, 2, -1), 0, 1, 0.0f},
      {"from behind never hits", Vec(2, 2, -1), Vec(2, 2, 1), -1, -1, 0.0f},
      {"wholly in front", Vec(2, 2, 3), Vec(2, 2, 0.002f), -1, -1, 0.0f},
      {"wholly behind", Vec(2, 2, -3), Vec(2, 2, -0.002f), -1, -1, 0.0f},
      {"stops within the end slack", Vec(2, 2, 1), Vec(2, 2, 0.0005f), -1, 0, 0.0f},
      {"outside both", Vec(20, 2, 1), Vec(20, 2, -1), -1, -1, 0.0f},
  };
  for (const Case& c : cases) {
    Vec point(9, 9, 9), n(9, 9, 9);
    EXPECT_EQ(list.IntersectSegment(c.start, c.end, point, n, c.skip), c.hit) << c.what;
    if (c.hit >= 0) {
      EXPECT_NEAR(point.z, c.hitZ, 1e-6f) << c.what;
      EXPECT_EQ(point.x, c.start.x) << c.what;
      EXPECT_EQ(n.z, 1.0f) << c.what;
    } else {
      EXPECT_EQ(point.x, 9.0f) << c.what;  // untouched without a hit
    }
  }

  // Parallel to the plane and within 0.001 of it: a hit at the start point when it lies inside.
  Vec point, n;
  EXPECT_EQ(list.IntersectSegment(Vec(1, 1, 0.0005f), Vec(3, 3, 0.0005f), point, n, -1), 0);
  EXPECT_EQ(point.x, 1.0f);
  EXPECT_EQ(point.z, 0.0005f);
  EXPECT_EQ(list.IntersectSegment(Vec(-6, 1, 0.0005f), Vec(3, 3, 0.0005f), point, n, -1), -1);

  // The nearest face wins over one earlier in the list.
  list.Append(FaceOn(&vertices, {4, 5, 6, 7}));  // 2: z 0.5
  EXPECT_EQ(list.IntersectSegment(Vec(2, 2, 1), Vec(2, 2, -1), point, n, -1), 2);
  EXPECT_EQ(point.z, 0.5f);

  // A face with an index outside the vertex array is never hit.
  list.ItemAt(2)->vertexIndices.data[1] = 1000;
  EXPECT_EQ(list.IntersectSegment(Vec(2, 2, 1), Vec(2, 2, -1), point, n, -1), 0);
}

// ---- Texture frame -------------------------------------------------------------------------------

TEST(FacTextureFrame, HandWorkedFrames) {
  VecArray vertices;
  Fill(vertices, {Vec(3.7f, -2.5f, 4), Vec(2, 5.5f, 11)});
  Fac face(&vertices, 0, 0);
  face.vertexIndices.Append(0);

  // Horizontal, facing up: u along x, v along -y, origin snapped to whole units on the plane.
  face.normal = Vec(0, 0, 1);
  face.distance = 4.0f;
  face.ComputeTextureAxes(nullptr);
  EXPECT_EQ(face.uAxis.x, 8.0f);
  EXPECT_EQ(face.vAxis.y, -8.0f);
  EXPECT_EQ(face.origin.x, 3.0f);
  EXPECT_EQ(face.origin.y, -2.0f);
  EXPECT_EQ(face.origin.z, 4.0f);

  // Vertical, facing +x: v down the wall, u along +y, whole repeats from zero.
  face.vertexIndices.data[0] = 1;
  face.normal = Vec(1, 0, 0);
  face.distance = 2.0f;
  face.ComputeTextureAxes(8.0f, 8.0f);
  EXPECT_EQ(face.vAxis.z, -8.0f);
  EXPECT_EQ(face.uAxis.y, 8.0f);
  EXPECT_EQ(face.origin.x, 2.0f);
  EXPECT_EQ(face.origin.y, 0.0f);
  EXPECT_EQ(face.origin.z, 8.0f);

  // No usable first vertex: the frame stays.
  face.vertexIndices.data[0] = 5;
  face.ComputeTextureAxes(8.0f, 8.0f);
  EXPECT_EQ(face.origin.z, 8.0f);
}

// The steps of the frame in Python, every operation rounded to single precision.
const char* kPyFrame = R"(
import math
def f(x): return struct.unpack('<f', struct.pack('<f', x))[0]
def add(a, b): return [f(a[i] + b[i]) for i in range(3)]
def sub(a, b): return [f(a[i] - b[i]) for i in range(3)]
def mul(a, s): return [f(a[i] * s) for i in range(3)]
def dot(a, b): return f(f(f(a[0] * b[0]) + f(a[1] * b[1])) + f(a[2] * b[2]))
def length(a): return f(math.sqrt(dot(a, a)))
def norm(a):
    l = length(a)
    return [f(a[0] / l), f(a[1] / l), f(a[2] / l)]
def cross(a, b):
    return [f(f(a[1] * b[2]) - f(a[2] * b[1])), f(f(a[2] * b[0]) - f(a[0] * b[2])),
            f(f(a[0] * b[1]) - f(a[1] * b[0]))]
def dominant(a):
    x, y, z = abs(a[0]), abs(a[1]), abs(a[2])
    if x > y and x > z: return 0
    if y > x and y > z: return 1
    return 2
def trunc(x): return float(math.trunc(x))
def frame(n, d, o, U, V):
    n = [f(c) for c in n]; d = f(d); o = [f(c) for c in o]; U = f(U); V = f(V)
    nx, ny, nz = n
    if abs(nz) > f(0.9999):
        u = [U, 0.0, 0.0]
        v = [0.0, -V, 0.0] if nz >= 0 else [0.0, V, 0.0]
    elif abs(nz) < f(0.001):
        v = [0.0, 0.0, -V]
        u = mul(norm(cross(n, v)), U)
    else:
        a = f(nx / nz); b = f(ny / nz)
        v = norm([-a, -b, f(f(a * a) + f(b * b))])
        u = mul(cross(n, v), U)
        v = mul(v, f(V / v[2])) if dominant(v) == 2 else mul(v, V)
        if v[2] > 0:
            u = [-c for c in u]; v = [-c for c in v]
    if dominant(n) != 2:
        k = trunc(f(o[2] / V)); r = f(o[2] - f(k * V))
        o = add(o, mul(v, f(r / V)))
        x = f(o[1] / U) if abs(ny) < abs(nx) else f(o[0] / U)
        t = f(x - trunc(x))
        if u[0] < 0: t = -t
        o = sub(o, mul(u, t))
    elif abs(v[2]) > f(0.001):
        g = f(o[2] / v[2]); s = f(g - math.floor(f(g + 0.5)))
        o = add(o, mul(v, s))
        g = f(o[0] / u[1]) if abs(ny) < abs(nx) else f(o[1] / u[0])
        s = f(g - math.floor(f(g + 0.5)))
        o = add(o, mul(u, s))
    else:
        P = mul(n, d); q = sub(o, P)
        a = f(dot(q, u) / length(u)); b = f(dot(q, v) / length(v))
        o = add(add(P, mul(u, f(trunc(a) / U))), mul(v, f(trunc(b) / V)))
    out.write(struct.pack('<9f', *(o + u + v)))
)";

TEST(FacTextureFrame, MatchesSinglePrecisionReference) {
  struct Case {
    Vec n;
    float d;
    Vec o;
    float U, V;
  } cases[] = {
      {Vec(0, 0, 1), 4.0f, Vec(3.7f, -2.5f, 4), 8, 8},               // flat, up
      {Vec(0, 0, -1), -4.0f, Vec(-13.3f, -7.9f, 4), 16, 4},          // flat, down
      {Vec(0.001f, 0.0f, 0.99995f), 2.0f, Vec(5.5f, 1.25f, 2), 8, 8},  // nearly flat
      {Vec(1, 0, 0), 2.0f, Vec(2, 5.5f, 11), 8, 8},                  // walls
      {Vec(0, -1, 0), 3.0f, Vec(1.25f, -3, -13.5f), 8, 6},
      {Vec(-0.6f, 0.8f, 0.0005f), 1.0f, Vec(-21.6f, 9.3f, 7.7f), 12, 8},
      {Vec(0.8f, 0.3f, 0.52f), 1.0f, Vec(10.3f, -4.4f, 3.3f), 8, 8},   // steep slopes
      {Vec(0.2f, 0.95f, 0.24f), 1.0f, Vec(-13.3f, -7.9f, -21.6f), 8, 16},
      {Vec(0.3f, -0.9f, -0.3f), 1.0f, Vec(6.1f, 2.2f, -9.9f), 4, 8},
      {Vec(0.3f, 0.2f, 0.9327379f), 1.0f, Vec(3.3f, 4.4f, 5.5f), 8, 8},  // gentle slopes
      {Vec(0.6f, 0.0f, 0.8f), 1.0f, Vec(7.25f, -3.5f, 2.75f), 8, 8},     // x over uAxis.y
      {Vec(0.0f, -0.5f, 0.8660254f), 1.0f, Vec(7.25f, -3.5f, 2.75f), 8, 8},  // y over uAxis.x
      {Vec(0.5f, 0.1f, 0.86f), 1.0f, Vec(-1.7f, 12.9f, -3.1f), 8, 12},   // v not mostly z
      {Vec(0.3f, -0.4f, -0.866f), 1.0f, Vec(-13.3f, -7.9f, -21.6f), 16, 8},
      {Vec(-0.5f, 0.5f, 0.7071068f), 1.0f, Vec(100.1f, -250.7f, 33.3f), 8, 8},
      {Vec(0.7071068f, 0.7071068f, 0.0f), 1.0f, Vec(4.4f, -9.1f, 17.3f), 8, 8},  // tie: a wall
      {Vec(0.6f, 0.6f, 0.6f), 1.0f, Vec(-4.4f, 9.1f, -17.3f), 8, 8},             // three-way tie
  };
  std::string program = kPyFrame;
  char line[512];
  for (const Case& c : cases) {
    std::snprintf(line, sizeof line, "frame([%.9g, %.9g, %.9g], %.9g, [%.9g, %.9g, %.9g], %.9g, %.9g)\n",
                  c.n.x, c.n.y, c.n.z, c.d, c.o.x, c.o.y, c.o.z, c.U, c.V);
    program += line;
  }
  const std::string expected = Python(program);
  ASSERT_EQ(expected.size(), sizeof(cases) / sizeof(cases[0]) * 36) << expected;

  VecArray vertices;
  vertices.Append(Vec());
  Fac face(&vertices, 0, 0);
  face.vertexIndices.Append(0);
  size_t offset = 0;
  for (const Case& c : cases) {
    vertices.data[0] = c.o;
    face.normal = c.n;
    face.distance = c.d;
    face.ComputeTextureAxes(c.U, c.V);
    float want[9];
    std::memcpy(want, expected.data() + offset, sizeof want);
    offset += sizeof want;
    const float got[9] = {face.origin.x, face.origin.y, face.origin.z, face.uAxis.x, face.uAxis.y,
                          face.uAxis.z,  face.vAxis.x,  face.vAxis.y,  face.vAxis.z};
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(got[i], want[i]) << "normal " << c.n.x << " " << c.n.y << " " << c.n.z
                                 << " component " << i;
    }
  }
}

// ---- Packed texture coordinates ------------------------------------------------------------------

TEST(FacPacking, TextureFrameScalesAndOffsets) {
  VecArray vertices;
  Fac face(&vertices, 0, 0);
  face.origin = Vec(0, 0, 0);
  face.uAxis = Vec(8, 0, 0);  // one repeat per 8 units
  face.vAxis = Vec(0, 8, 0);
  for (int32_t i : {0, 1, 2}) face.vertexIndices.Append(i);
  int32_t out[3];

  // Scale 256 with u from 1000: 512 comes off every u; v from -32: 256 goes onto every v.
  Fill(vertices, {Vec(31.25f, -1, 0), Vec(32, 0, 0), Vec(40, 2, 0)});
  EXPECT_EQ(face.PackTexCoords(Fac::kPackTexture, 256, 256, out), -256);
  EXPECT_EQ(out[0], (488 << 16) | 224);
  EXPECT_EQ(out[1], (512 << 16) | 256);
  EXPECT_EQ(out[2], (768 << 16) | 320);

  // A minimum below 255 takes nothing off; negative values are lifted by whole 256 steps.
  Fill(vertices, {Vec(-0.5f, 0.25f, 0), Vec(1, 1, 0), Vec(0, 0, 0)});
  EXPECT_EQ(face.PackTexCoords(Fac::kPackTexture, 256, 256, out), 0);
  EXPECT_EQ(out[0], ((-16 + 256) << 16) | 8);
  EXPECT_EQ(out[1], ((32 + 256) << 16) | 32);

  // The clamp scale keeps both into 0..0x7FFF.
  Fill(vertices, {Vec(-1, 10000, 0), Vec(3, 0.5f, 0), Vec(0, 0, 0)});
  EXPECT_EQ(face.PackTexCoords(Fac::kPackTexture, 0x7FFF, 0x7FFF, out), 0);
  EXPECT_EQ(out[0], 0x7FFF);                          // u -4095 -> 0, v huge -> 0x7FFF
  EXPECT_EQ(out[1], (12287 << 16) | 2047);            // trunc(0x7FFF * 3 / 8), trunc(0x7FFF / 16)

  // Any other scale keeps the low 16 bits of each, truncated towards zero.
  Fill(vertices, {Vec(-1, -0.3f, 0), Vec(2, 0, 0), Vec(0, 0, 0)});
  EXPECT_EQ(face.PackTexCoords(Fac::kPackTexture, 64, 100, out), 0);
  EXPECT_EQ(static_cast<uint32_t>(out[0]), (0xFFF8u << 16) | 0xFFFDu);  // -8, trunc(-3.75)
  EXPECT_EQ(out[1], 16 << 16);

  // Out of range indices and missing light maps give zeros.
  face.vertexIndices.data[1] = 3;
  out[0] = out[1] = out[2] = 77;
  EXPECT_EQ(face.PackTexCoords(Fac::kPackTexture, 256, 256, out), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], 0);
  face.vertexIndices.data[1] = 1;
  out[1] = 77;
  EXPECT_EQ(face.PackTexCoords(Fac::kPackLightMapExtent, 0x7FFF, 0x7FFF, out), 0);
  EXPECT_EQ(out[1], 0);

  // A v half that leaves 16 bits after the offset never spills into u.
  Fill(vertices, {Vec(0, 937.5f, 0), Vec(0, 1250, 0), Vec(0, 1000, 0)});  // v 30000 .. 40000
  EXPECT_EQ(face.PackTexCoords(Fac::kPackTexture, 256, 256, out), 29696);
  EXPECT_EQ(out[0], 30000 - 29696);
  EXPECT_EQ(out[1], 40000 - 29696);
  EXPECT_EQ(out[2], 32000 - 29696);
}

TEST(FacPacking, LightMapTextureSizes) {
  struct Case {
    int32_t w, h, tw, th;
  } cases[] = {{5, 1, 8, 2},  {40, 2, 64, 8}, {2, 40, 8, 64}, {1, 1, 2, 2},
               {3, 3, 4, 4},  {16, 2, 16, 2}, {17, 2, 32, 4}, {0, 0, 2, 2}};
  for (const Case& c : cases) {
    int32_t tw = 0, th = 0;
    Fac::LightMapTextureSize(c.w, c.h, &tw, &th);
    EXPECT_EQ(tw, c.tw) << c.w << " x " << c.h;
    EXPECT_EQ(th, c.th) << c.w << " x " << c.h;
  }
}

// ---- Material, light map and change notices ------------------------------------------------------

TEST(FacChanges, MaterialAndLightMapWithoutModel) {
  Fac face(nullptr, 2, Fac::kHasLightMap | Fac::kSharedLightMap);
  EXPECT_EQ(face.SetLightMap(1, nullptr), 1);  // no material to take a map
  EXPECT_EQ(face.flags, 0u);
  face.SetMaterial(5, 0, nullptr);
  EXPECT_EQ(face.material, 5);
  face.SetMaterial(5, Fac::kKeepTextureAxes, nullptr);
  EXPECT_EQ(face.material, 5);
}

TEST(FacChanges, IndicesFollowTheModel) {
  VecArray vertices;
  Fill(vertices, {Vec(0, 0, 0), Vec(4, 0, 0), Vec(4, 4, 0), Vec(0, 4, 0), Vec(9, 9, 9)});
  std::unique_ptr<Fac> face(FaceOn(&vertices, {0, 1, 3}));
  face->material = 2;
  struct Step {
    int32_t index, kind, operation;
    std::vector<int32_t> indices;
    int32_t material;
  } steps[] = {
      {1, ModelChange::kVertices, ModelChange::kAdded, {0, 2, 4}, 2},
      {2, ModelChange::kVertices, ModelChange::kRemoved, {0, 2, 3}, 2},
      {-1, ModelChange::kEverything, ModelChange::kRemoved, {0, 2, 3}, 2},
      {2, ModelChange::kMaterials, ModelChange::kAdded, {0, 2, 3}, 3},
      {4, ModelChange::kMaterials, ModelChange::kAdded, {0, 2, 3}, 3},
      {0, ModelChange::kMaterials, ModelChange::kRemoved, {0, 2, 3}, 2},
      {2, ModelChange::kMaterials, ModelChange::kRemoved, {0, 2, 3}, 2},
      {-1, ModelChange::kMaterials, ModelChange::kAdded, {0, 2, 3}, 2},
      {2, ModelChange::kMaterials, ModelChange::kModified, {0, 2, 3}, 2},
      {0, ModelChange::kLights, ModelChange::kAdded, {0, 2, 3}, 2},
  };
  for (const Step& s : steps) {
    face->OnListChanged(s.index, s.kind, s.operation, nullptr);
    ASSERT_EQ(face->GetVertexCount(), 3);
    for (int32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(face->vertexIndices.data[k], s.indices[k]) << s.kind << " " << s.operation;
    }
    EXPECT_EQ(face->material, s.material) << s.kind << " " << s.operation;
  }
  Fac none(&vertices, Fac::kNoMaterial, 0);
  none.OnListChanged(0, ModelChange::kMaterials, ModelChange::kAdded, nullptr);
  EXPECT_EQ(none.material, Fac::kNoMaterial);

  // A modified vertex of the face recomputes its plane and frame; another vertex does not.
  vertices.data[3] = Vec(0, 0, 4);  // the face's last vertex stands the face up
  face->OnListChanged(4, ModelChange::kVertices, ModelChange::kModified, nullptr);
  EXPECT_EQ(face->normal.z, 1.0f);
  face->OnListChanged(3, ModelChange::kVertices, ModelChange::kModified, nullptr);
  EXPECT_NEAR(face->normal.x, 0.70710677f, 1e-6f);
  EXPECT_NEAR(face->normal.y, -0.70710677f, 1e-6f);
  EXPECT_EQ(face->normal.z, 0.0f);
  EXPECT_EQ(face->vAxis.z, -8.0f);  // a wall's frame, 8 x 8 without a model
}
