// Tests of Matrix and Vec against double-precision reference math.
#include "core/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>
#include <vector>

#include "core/file_io.h"
#include "core/type_io.h"
#include "core/vec.h"
#include "tests/support/python.h"
#include "tests/support/temp_files.h"

namespace {

// ---- Double-precision reference ---------------------------------------------------

struct Ref {
  // Row-major with the row-vector layout: rows 0 to 2 are the images of the axes and row 3 holds
  // the translation. There is no initializer, so a plain Ref r is indeterminate until filled,
  // while Ref r{} starts at zero.
  double m[4][4];
};

Ref RefIdentity() {
  Ref r{};
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0;
  return r;
}

// For row vectors the left factor acts first, so RefMul(a, b) means "a, then b". The sums
// accumulate with +=, which is why r has to start zeroed.
Ref RefMul(const Ref& a, const Ref& b) {
  Ref r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

double Rad(double degrees) { return degrees * M_PI / 180.0; }

// Row-vector rotations: v x R turns v counter-clockwise about the axis.
Ref RefRot(int axis, double degrees) {
  // The two affected axes follow the turning axis cyclically: axis 1 gives i = 2 and j = 0, which
  // puts the minus sign of the Y rotation in the right place without a special case. For axis 0
  // and 30 degrees, row 1 becomes (0, 0.866, 0.5).
  Ref r = RefIdentity();
  const double c = std::cos(Rad(degrees)), s = std::sin(Rad(degrees));
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;
  r.m[i][i] = c;
  r.m[i][j] = s;
  r.m[j][i] = -s;
  r.m[j][j] = c;
  return r;
}

// Turns about the fixed axes, X first, then Y, then Z. This is the convention that FromEuler and
// SetTransform are held to.
Ref RefStatic(double x, double y, double z) {
  return RefMul(RefMul(RefRot(0, x), RefRot(1, y)), RefRot(2, z));
}
// The factors of RefStatic in reverse order, which equals turning about X, then the moved Y, then
// the moved Z. FromEulerRotating, the view matrices and the kRotation constructor are compared
// with this one.
Ref RefRotating(double x, double y, double z) {
  return RefMul(RefMul(RefRot(2, z), RefRot(1, y)), RefRot(0, x));
}

// Float to double is exact, so the conversion adds no error of its own to a comparison.
Ref RefOf(const Matrix& a) {
  Ref r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[i][j];
  return r;
}

// Only the elements are set; kind keeps its default value, so a test that depends on it assigns it
// afterwards.
Matrix MatrixOf(const Ref& r) {
  Matrix a;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a.m[i][j] = static_cast<float>(r.m[i][j]);
  return a;
}

// Inverse by cofactors, independent of the elimination under test.
bool RefInverse(const Ref& a, Ref& out) {
  double inv[16], m[16];
  for (int i = 0; i < 16; ++i) m[i] = a.m[i / 4][i % 4];
  // inv collects the transposed cofactors: inv[4] belongs to m[1], inv[8] to m[2] and so on. That
  // is why the determinant below can pair the first row of m with inv[0], inv[4], inv[8] and
  // inv[12].
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // The limit is absolute and does not scale with the size of the elements. On false, out is left
  // unwritten, so callers must check the result before using it.
  if (std::fabs(det) < 1e-12) return false;
  for (int i = 0; i < 16; ++i) out.m[i / 4][i % 4] = inv[i] / det;
  return true;
}

// EXPECT rather than ASSERT, so one run reports every element that is off. Only elements are
// compared; kind needs its own check.
void ExpectNear(const Matrix& a, const Ref& r, double tolerance) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(a.m[i][j], r.m[i][j], tolerance) << "element [" << i << "][" << j << "]";
}

// A tolerance of 0 asks for equal values, which many callers use where the arithmetic is exact. It
// still takes -0 and 0 as equal.
void ExpectVecNear(const Vec& v, double x, double y, double z, double tolerance) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

// Exact comparison with no tolerance: an element that is merely close to 0 or 1 fails, as does a
// NaN, while -0 passes as 0.
bool IsIdentity(const Matrix& a) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (a.m[i][j] != (i == j ? 1.0f : 0.0f)) return false;
  return true;
}

// A small deterministic generator for test data.
struct Lcg {
  // The seed is fixed, so each test that creates its own Lcg sees the same sequence on every run
  // and a failure can be reproduced.
  uint32_t state = 12345;
  double Next(double lo, double hi) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
    state = state * 1664525u + 1013904223u;
    // The low 8 bits are dropped because the low bits of a generator with a power-of-two modulus
    // repeat after short periods. The remaining 24 bits divided by 2^24 give a fraction from 0 up
    // to but not including 1; a shifted state of 2^23, for example, lands halfway between lo and
    // hi.
    return lo + (hi - lo) * (state >> 8) / double(1u << 24);
  }
};

// A binary stream in memory: int32 and float as 4 little-endian bytes each, with a limit on
// the number of values that can be transferred before transfers start to fail.
class MemoryStream : public TypeIO {
public:
  int GetInt(int32_t* v) override { return Get(v); }
  int PutInt(int32_t v) override { return Put(&v); }
  int GetFloat(float* v) override { return Get(v); }
  int PutFloat(float v) override { return Put(&v); }

  // Put appends here and does not move position, so a test can inspect the written bytes directly
  // or copy them into a second stream for reading.
  std::vector<uint8_t> bytes;
  size_t position = 0;
  // One budget shared by reads and writes, counted in values rather than bytes. The default is far
  // more than these tests transfer; a test lowers it to make a write fail partway.
  int valuesLeft = 1 << 30;

private:
  template <class T>
  int Get(T* v) {
    // The check comes before any change, so a failed read leaves *v, position and the budget as
    // they were.
    if (valuesLeft <= 0 || position + 4 > bytes.size()) return 0;
    --valuesLeft;
    // Built up by shifts, so the result does not depend on the byte order of the machine running
    // the test.
    uint32_t u = uint32_t(bytes[position]) | uint32_t(bytes[position + 1]) << 8 |
                 uint32_t(bytes[position + 2]) << 16 | uint32_t(bytes[position + 3]) << 24;
    // memcpy carries the bit pattern into an int32 or float without breaking the aliasing rules. T
    // must be 4 bytes wide.
    std::memcpy(v, &u, 4);
    position += 4;
    return 1;
  }
  template <class T>
  int Put(const T* v) {
    if (valuesLeft <= 0) return 0;
    --valuesLeft;
    uint32_t u;
    std::memcpy(&u, v, 4);
    // Lowest byte first: 1.5f has the bits 0x3FC00000 and is stored as 00 00 C0 3F.
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(u >> (8 * i)));
    return 1;
  }
};

// The index i is a byte offset, not a word number, and i + 3 must still lie inside b.
uint32_t WordAt(const std::vector<uint8_t>& b, size_t i) {
  return uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24;
}

// Comparing bit patterns is stricter than comparing floats: it tells -0 from 0 and can match a NaN
// with itself.
uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// ---- Registration ------------------------------------------------------------------

TEST(MatrixRegistry, MatrixAndVecRecords) {
  EXPECT_STREQ(Matrix::ClassRecord()->name, "Matrix");
  // Parents are compared by address, so ClassRecord() has to hand out the same record on each
  // call.
  EXPECT_EQ(Matrix::ClassRecord()->parent, Type::ClassRecord());
  EXPECT_STREQ(Vec::ClassRecord()->name, "Vec");
  EXPECT_EQ(Vec::ClassRecord()->parent, nullptr);
  // Vec has no parent record, so the walk up from it cannot reach Type.
  EXPECT_FALSE(IsKindOf(Vec::ClassRecord(), Type::ClassRecord()));
  EXPECT_TRUE(IsKindOf(Matrix::ClassRecord(), Type::ClassRecord()));

  std::unique_ptr<Type> made(Matrix::ClassRecord()->Create());
  // ASSERT ends the test here, since the lines below dereference the pointer.
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), Matrix::ClassRecord());
  const Matrix* matrix = static_cast<Matrix*>(made.get());
  EXPECT_TRUE(IsIdentity(*matrix));
  EXPECT_EQ(matrix->kind, Matrix::kIdentity);

  // A Vec is not a Type: the record creates nothing, the Vec factory a zero vector.
  EXPECT_EQ(Vec::ClassRecord()->Create(), nullptr);
  std::unique_ptr<Vec> v(Vec::Create());
  ASSERT_NE(v, nullptr);
  ExpectVecNear(*v, 0, 0, 0, 0);
}

// ---- Construction ------------------------------------------------------------------

TEST(MatrixBuild, ElementaryRotationsMatchReference) {
  // Pairs the kind flag that Matrix takes with the axis index that RefRot takes.
  const struct {
    int32_t kind;
    int axis;
  } cases[] = {{Matrix::kRotationX, 0}, {Matrix::kRotationY, 1}, {Matrix::kRotationZ, 2}};
  for (const auto& c : cases) {
    for (double degrees : {-170.0, -45.0, 0.0, 30.0, 90.0, 123.0}) {
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << " degrees " << degrees);
      Matrix a;
      // MakeAxisRotation takes degrees, whereas MakeAxisAngle in the next test takes radians.
      a.MakeAxisRotation(c.kind, float(degrees));
      ExpectNear(a, RefRot(c.axis, degrees), 1e-6);
      EXPECT_EQ(a.kind, c.kind);
    }
  }
}

TEST(MatrixBuild, AxisRotationAboutXBy30) {
  Matrix a;
  a.MakeAxisRotation(Matrix::kRotationX, 30);
  // The Y axis is row 1 of the matrix, here (0, cos 30, sin 30).
  ExpectVecNear(a.GetAxisY(), 0, 0.8660254, 0.5, 1e-6);
  ExpectVecNear(a.GetAxisZ(), 0, -0.5, 0.8660254, 1e-6);

  Matrix b;
  // The axis has length 2 on purpose: the result must match a unit axis, so the length has to be
  // divided out. The angle is the same 30 degrees, written as pi / 6.
  b.MakeAxisAngle(Vec(2, 0, 0), float(M_PI / 6));
  ExpectNear(b, RefOf(a), 1e-6);
  // The kind is the general rotation, even though the axis happens to be X and the elements equal
  // those of a kRotationX matrix.
  EXPECT_EQ(b.kind, Matrix::kRotation);
}

TEST(MatrixBuild, UnknownAxisKindGivesZBlockAndKeepsKind) {
  Matrix a;
  // 5 is none of the three axis flags. The Z rotation serves as the fallback, and the kind passed
  // in is stored as it is.
  a.MakeAxisRotation(5, 40);
  ExpectNear(a, RefRot(2, 40), 1e-6);
  EXPECT_EQ(a.kind, 5);
}

TEST(MatrixBuild, AxisAngleMatchesRodrigues) {
  Lcg rng;
  for (int i = 0; i < 50; ++i) {
    // The order in which the arguments draw from rng is up to the compiler. That does no harm,
    // because the reference is computed from the finished axis.
    const Vec axis(float(rng.Next(-3, 3)), float(rng.Next(-3, 3)), float(rng.Next(-3, 3)));
    // The range goes past pi on both sides, so angles of more than half a turn are covered too.
    const float radians = float(rng.Next(-4, 4));
    Matrix a;
    a.MakeAxisAngle(axis, radians);
    // Reference: rotate the basis vectors by Rodrigues' vector form,
    // v' = v cos + (u x v) sin + u (u . v)(1 - cos) (counter-clockwise about u).
    const double len = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    const double u[3] = {axis.x / len, axis.y / len, axis.z / len};
    const double c = std::cos(radians), s = std::sin(radians);
    Ref r = RefIdentity();
    // With row vectors, row n of a rotation is the image of basis vector n, so rotating the three
    // basis vectors yields the whole 3x3 block.
    for (int row = 0; row < 3; ++row) {
      double v[3] = {0, 0, 0};
      v[row] = 1;
      const double cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
      for (int k = 0; k < 3; ++k) r.m[row][k] = v[k] * c + cross[k] * s + u[k] * dot * (1 - c);
    }
    ExpectNear(a, r, 2e-6);
    EXPECT_EQ(a.kind, Matrix::kRotation);
  }
}

TEST(MatrixBuild, AxisAngleAboutZeroAxisIsIdentity) {
  Matrix a;
  // A zero axis has no direction to normalize. The elements stay at identity, yet kind reports a
  // rotation: it records which operation ran, not whether the elements changed.
  a.MakeAxisAngle(Vec(0, 0, 0), 1.0f);
  EXPECT_TRUE(IsIdentity(a));
  EXPECT_EQ(a.kind, Matrix::kRotation);
}

TEST(MatrixBuild, ConstructorFromVectorAndKind) {
  // Three different components, so using the wrong one shows up: kRotationX must take 10,
  // kRotationY 20 and kRotationZ 30.
  const Vec v(10, 20, 30);
  const struct {
    int32_t kind;
    Ref expected;
    // Plain numbers instead of the constants, to pin the values themselves: kind is written to
    // files as an integer, so renumbering the flags would change what stored matrices mean. The
    // combined rotation is 16 | 32 | 64 = 0x70, and the unknown kinds 8 and -1 end up as 0.
    int32_t expectedKind;
  } cases[] = {
      {Matrix::kTranslation, [] { Ref r = RefIdentity(); r.m[3][0] = 10; r.m[3][1] = 20; r.m[3][2] = 30; return r; }(), 2},
      {Matrix::kScale, [] { Ref r = RefIdentity(); r.m[0][0] = 10; r.m[1][1] = 20; r.m[2][2] = 30; return r; }(), 4},
      {Matrix::kRotationX, RefRot(0, 10), 16},
      {Matrix::kRotationY, RefRot(1, 20), 32},
      {Matrix::kRotationZ, RefRot(2, 30), 64},
      {Matrix::kRotation, RefRotating(10, 20, 30), 0x70},
      {8, RefIdentity(), 0},
      {-1, RefIdentity(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    const Matrix a(v, c.kind);
    ExpectNear(a, c.expected, 1e-5);
    EXPECT_EQ(a.kind, c.expectedKind);
  }
}

TEST(MatrixBuild, CopyAndAssignTakeElementsAndKind) {
  // The three-vector constructor takes angles, translation and scale, in that order.
  Matrix a(Vec(1, 2, 3), Vec(4, 5, 6), Vec(2, 2, 2));
  const Matrix b(a);
  Matrix c;
  c.Assign(a);
  Matrix d;
  d = a;
  // The casts give all three pointers the same type, which the braced list needs in order to
  // deduce its element type; b is const while c and d are not.
  for (const Matrix* x : {&b, static_cast<const Matrix*>(&c), static_cast<const Matrix*>(&d)}) {
    EXPECT_EQ(std::memcmp(x->m, a.m, sizeof a.m), 0);
    EXPECT_EQ(x->kind, a.kind);
  }
}

TEST(MatrixBuild, SetTransformScaleOnly) {
  Matrix a;
  a.SetTransform(Vec(0, 0, 0), Vec(0, 0, 0), Vec(2, 3, 5));
  // The translation flag is set even for a zero translation, whereas zero angles add no rotation
  // flag. Together with the scale this gives 4 | 2 = 6.
  EXPECT_EQ(a.kind, Matrix::kScale | Matrix::kTranslation);
  EXPECT_EQ(a.kind, 6);
  // Exact, since the scales are read back as row lengths and the square roots of 4, 9 and 25 have
  // no rounding.
  ExpectVecNear(a.GetScale(), 2, 3, 5, 0);
}

TEST(MatrixBuild, SetTransformIsScaleThenRotationThenTranslation) {
  const struct {
    Vec angles, translation, scale;
    // The flags follow the input: 2 is present in each case, 0x70 joins when an angle is nonzero
    // and 4 when a scale component differs from 1. The last row shows that a single angle and a
    // single scale component are enough for 0x76.
    int32_t kind;
  } cases[] = {
      {Vec(0, 0, 0), Vec(0, 0, 0), Vec(1, 1, 1), 2},
      {Vec(0, 0, 0), Vec(7, -8, 9), Vec(1, 1, 1), 2},
      {Vec(20, 35, -50), Vec(7, -8, 9), Vec(1, 1, 1), 0x72},
      {Vec(20, 35, -50), Vec(7, -8, 9), Vec(2, 0.5f, 3), 0x76},
      {Vec(0, 0, 1), Vec(0, 0, 0), Vec(1, 1, 2), 0x76},
  };
  for (const auto& c : cases) {
    Ref scale = RefIdentity();
    scale.m[0][0] = c.scale.x;
    scale.m[1][1] = c.scale.y;
    scale.m[2][2] = c.scale.z;
    // Scale is the left factor, so it acts along the object's own axes before the rotation turns
    // them.
    Ref expected = RefMul(scale, RefStatic(c.angles.x, c.angles.y, c.angles.z));
    // The translation is written in after the product, because it comes last and must be neither
    // scaled nor rotated. Scale and rotation leave row 3 at (0, 0, 0, 1), so this equals
    // multiplying by a translation on the right.
    expected.m[3][0] = c.translation.x;
    expected.m[3][1] = c.translation.y;
    expected.m[3][2] = c.translation.z;
    const Matrix a(c.angles, c.translation, c.scale);
    ExpectNear(a, expected, 2e-6);
    EXPECT_EQ(a.kind, c.kind);
  }
}

TEST(MatrixBuild, MakeViewMovesThePositionToTheOrigin) {
  const Vec position(10, -20, 5), angles(15, -30, 60);
  // Two vectors without a kind select the view constructor: position first, then angles, unlike
  // the three-vector form, which starts with the angles.
  const Matrix view(position, angles);
  EXPECT_EQ(view.kind, Matrix::kTranslation | Matrix::kRotation);
  Ref expected = RefIdentity();
  // A view shifts by the negated position first and rotates afterwards, so the translation is the
  // left factor of the product below. The position itself therefore goes to 0, and the rotation
  // keeps it there.
  expected.m[3][0] = -10;
  expected.m[3][1] = 20;
  expected.m[3][2] = -5;
  expected = RefMul(expected, RefRotating(15, -30, 60));
  ExpectNear(view, expected, 1e-5);
  Vec p;
  view.TransformPoint(position, p);
  ExpectVecNear(p, 0, 0, 0, 1e-5);

  Matrix a;
  a.MakeView(Vec(0, 0, 0), Vec(0, 0, 0));  // no position: the rotation alone, even of 0
  EXPECT_TRUE(IsIdentity(a));
  EXPECT_EQ(a.kind, Matrix::kRotation);
  a.MakeView(Vec(1, 0, 0), Vec(0, 0, 0));  // no angles: the translation alone
  EXPECT_EQ(a.kind, Matrix::kTranslation);
  ExpectVecNear(a.GetTranslation(), -1, 0, 0, 0);
}

TEST(MatrixBuild, ReplaceScaleAndRotationKeepTheRest) {
  const Vec angles(20, 35, -50), translation(1, 2, 3);
  // The scale is uniform here, while the rotation case below uses three different factors, so
  // mixing up the rows while swapping the rotation would show.
  Matrix a(angles, translation, Vec(2, 2, 2));
  a.ReplaceScale(Vec(3, 3, 3));
  ExpectNear(a, RefOf(Matrix(angles, translation, Vec(3, 3, 3))), 2e-5);

  Matrix b(angles, translation, Vec(2, 0.5f, 4));
  b.ReplaceRotation(Vec(-10, 5, 80));
  ExpectNear(b, RefOf(Matrix(Vec(-10, 5, 80), translation, Vec(2, 0.5f, 4))), 2e-5);
  EXPECT_EQ(b.kind, 0x76);

  Matrix c(angles, translation, Vec(1, 1, 1));
  // Zero angles take the rotation flag away again, and a unit scale does not add the scale flag,
  // so only the translation remains.
  c.ReplaceRotation(Vec(0, 0, 0));
  ExpectNear(c, RefOf(Matrix(Vec(0, 0, 0), translation, Vec(1, 1, 1))), 1e-6);
  EXPECT_EQ(c.kind, Matrix::kTranslation);
}

TEST(MatrixBuild, SetTranslationAddsTheFlag) {
  Matrix a;
  a.MakeScale(Vec(2, 2, 2));
  a.SetTranslation(Vec(4, 5, 6));
  // The scale flag 4 survives and the translation flag 2 is added.
  EXPECT_EQ(a.kind, 6);
  ExpectVecNear(a.GetTranslation(), 4, 5, 6, 0);
  EXPECT_EQ(a.m[3][3], 1.0f);
}

// ---- Euler angles ------------------------------------------------------------------

TEST(MatrixEuler, FromEulerMatchesReferenceProducts) {
  Lcg rng;
  for (int i = 0; i < 100; ++i) {
    const double x = rng.Next(-180, 180), y = rng.Next(-180, 180), z = rng.Next(-180, 180);
    Matrix a, b;
    // The matrix gets angles rounded to float while the reference keeps doubles. Near 180 degrees
    // that rounding is at most about 7.6e-6 degrees, or 1.3e-7 radians, well below the tolerance.
    a.FromEuler(Vec(float(x), float(y), float(z)));
    b.FromEulerRotating(Vec(float(x), float(y), float(z)));
    ExpectNear(a, RefStatic(x, y, z), 2e-6);
    ExpectNear(b, RefRotating(x, y, z), 2e-6);
    EXPECT_EQ(a.kind, Matrix::kRotation);
    EXPECT_EQ(b.kind, Matrix::kRotation);
  }
}

TEST(MatrixEuler, RoundTripsWithinFloatPrecision) {
  // In these cases x and z lie within 180 degrees and y strictly within 90, where the
  // decomposition has a single answer; only then can the input angles themselves be expected back.
  const Vec cases[] = {Vec(20, 35, -50), Vec(0, 0, 0), Vec(-170, 80, 170), Vec(45, -89, 10),
                       Vec(1, 2, 3)};
  for (const Vec& in : cases) {
    SCOPED_TRACE(testing::Message() << in.x << " " << in.y << " " << in.z);
    Matrix a;
    Vec out;
    a.FromEuler(in);
    a.ToEuler(out);
    // The tolerance is in degrees and fairly wide because of y = -89: the elements that carry x
    // and z shrink by cos 89, about 0.0175, so their rounding errors weigh about 57 times as much.
    ExpectVecNear(out, in.x, in.y, in.z, 2e-3);
    // GetEulerAngles follows the fixed-axis convention of ToEuler, not the rotating one.
    ExpectVecNear(a.GetEulerAngles(), in.x, in.y, in.z, 2e-3);
    a.FromEulerRotating(in);
    a.ToEulerRotating(out);
    ExpectVecNear(out, in.x, in.y, in.z, 2e-3);
  }
}

TEST(MatrixEuler, MiddleAngleAt90Degrees) {
  Matrix a;
  Vec out;
  // At y = 90 the first and last turns share an axis, so only x - z can be recovered. ToEuler puts
  // it all in x and reports z as 0: 10 - 20 = -10. At y = -90 the sum remains instead, 10 + 20 =
  // 30.
  a.FromEuler(Vec(10, 90, 20));
  a.ToEuler(out);
  ExpectVecNear(out, -10, 90, 0, 1e-3);
  // The rotating form zeroes x and puts the rest in z: 10 + 20 = 30 at y = 90, and 20 - 10 = 10 at
  // y = -90.
  a.FromEulerRotating(Vec(10, 90, 20));
  a.ToEulerRotating(out);
  ExpectVecNear(out, 0, 90, 30, 1e-3);
  a.FromEuler(Vec(10, -90, 20));
  a.ToEuler(out);
  ExpectVecNear(out, 30, -90, 0, 1e-3);
  a.FromEulerRotating(Vec(10, -90, 20));
  a.ToEulerRotating(out);
  ExpectVecNear(out, 0, -90, 10, 1e-3);
}

// Any angles, also out of range or degenerate, come back as angles that build the same
// rotation.
TEST(MatrixEuler, DecompositionRebuildsTheSameRotation) {
  Lcg rng;
  for (int i = 0; i < 200; ++i) {
    // Every fourth round is degenerate, alternating between 90 and -90, which makes 50 of the 200.
    // The other rounds range beyond a full turn.
    const float y = (i % 4 == 0) ? (i % 8 == 0 ? 90.0f : -90.0f) : float(rng.Next(-400, 400));
    const Vec in(float(rng.Next(-400, 400)), y, float(rng.Next(-400, 400)));
    Matrix a, b;
    Vec out;
    a.FromEuler(in);
    a.ToEuler(out);
    // The extraction must return x within 180 and y within 90 degrees; the 0.001 allows for
    // rounding.
    EXPECT_LE(std::fabs(out.x), 180.001f);
    EXPECT_LE(std::fabs(out.y), 90.001f);
    // Matrices are compared instead of angles, because the angles may legitimately differ: y = 100
    // is outside the returned range, and the same rotation is y = 80 with x and z each turned by
    // 180.
    b.FromEuler(out);
    ExpectNear(b, RefOf(a), 2e-5);

    a.FromEulerRotating(in);
    a.ToEulerRotating(out);
    b.FromEulerRotating(out);
    ExpectNear(b, RefOf(a), 2e-5);
  }
}

// ---- Products ----------------------------------------------------------------------

TEST(MatrixProduct, KindsAreOred) {
  const int32_t kinds[] = {0, 2, 4, 16, 32, 64, 0x70, 6};
  for (int32_t ka : kinds)
    for (int32_t kb : kinds) {
      Matrix a, b;
      // The flags are set by hand on identity matrices, which shows that the product combines
      // kinds without looking at the elements. For instance 0x70 with 6 gives 0x76.
      a.kind = ka;
      b.kind = kb;
      Matrix c(a);
      c.Multiply(b);
      EXPECT_EQ(c.kind, ka | kb);
      Matrix d(a);
      d.PreMultiply(b);
      EXPECT_EQ(d.kind, ka | kb);
      Matrix e(a);
      // PostMultiply returns the matrix itself, so calls can be chained.
      EXPECT_EQ(&e.PostMultiply(b), &e);
      EXPECT_EQ(e.kind, ka | kb);
    }
}

TEST(MatrixProduct, OrderMatchesReference) {
  const Matrix a(Vec(10, 20, 30), Vec(1, 2, 3), Vec(2, 1, 0.5f));
  // This is the view constructor, with position (4, 5, 6) and angles (-30, 45, 0). The two
  // matrices do not commute, so a swapped factor order cannot pass.
  const Matrix b(Vec(4, 5, 6), Vec(-30, 45, 0));
  Matrix c(a);
  // Multiply puts its argument on the right (a x b) and PreMultiply puts it on the left (b x a).
  c.Multiply(b);
  ExpectNear(c, RefMul(RefOf(a), RefOf(b)), 1e-5);
  Matrix d(a);
  d.PreMultiply(b);
  ExpectNear(d, RefMul(RefOf(b), RefOf(a)), 1e-5);

  // With row vectors the product applies its left factor first.
  const Vec p(3, -4, 5);
  Vec viaA, viaBoth, direct;
  a.TransformPoint(p, viaA);
  b.TransformPoint(viaA, viaBoth);
  c.TransformPoint(p, direct);
  ExpectVecNear(direct, viaBoth.x, viaBoth.y, viaBoth.z, 1e-4);
}

TEST(MatrixInvert, SingularGivesIdentity) {
  Matrix zero;
  std::memset(zero.m, 0, sizeof zero.m);
  Matrix flat;
  flat.MakeScale(Vec(1, 0, 1));
  Matrix twoRows(Vec(1, 2, 3), Vec(4, 5, 6), Vec(1, 1, 1));
  // Two identical rows make the matrix singular although none of its rows is zero.
  for (int c = 0; c < 4; ++c) twoRows.m[1][c] = twoRows.m[0][c];
  for (Matrix* a : {&zero, &flat, &twoRows}) {
    // A nonzero kind is planted first, so the reset to 0 is visible.
    a->kind = 0x76;
    a->Invert();
    EXPECT_TRUE(IsIdentity(*a));
    EXPECT_EQ(a->kind, 0);
  }
}

TEST(MatrixInvert, PermutationGivesTranspose) {
  const int perms[][4] = {{1, 2, 3, 0}, {3, 2, 1, 0}, {0, 1, 3, 2}, {2, 0, 3, 1}};
  for (const auto& p : perms) {
    Matrix a;
    std::memset(a.m, 0, sizeof a.m);
    // Row r has its 1 in column p[r]. Each of these permutations puts a zero on the diagonal at
    // some point, so an elimination has to exchange rows to find a pivot.
    for (int r = 0; r < 4; ++r) a.m[r][p[r]] = 1;
    a.kind = 0x70;
    Matrix inv(a);
    EXPECT_EQ(&inv.InvertInPlace(), &inv);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(inv.m[r][c], a.m[c][r]);
    EXPECT_EQ(inv.kind, 0);
  }
}

TEST(MatrixInvert, GeneralMatricesMatchReference) {
  Lcg rng;
  int checked = 0;
  for (int i = 0; i < 100; ++i) {
    Ref r;
    for (auto& row : r.m)
      for (double& e : row) e = double(float(rng.Next(-5, 5)));
    Ref expected;
    if (!RefInverse(r, expected)) continue;
    // Skip ill-conditioned cases where single precision cannot be compared meaningfully.
    double norm = 0;
    // norm is the largest absolute element of the true inverse. It decides whether the case is
    // skipped and also scales the tolerance below.
    for (auto& row : expected.m)
      for (double e : row) norm = std::max(norm, std::fabs(e));
    if (norm > 20) continue;
    Matrix a = MatrixOf(r);
    a.kind = 0x76;
    a.Invert();
    ExpectNear(a, expected, 1e-4 * norm);
    EXPECT_EQ(a.kind, 0);
    ++checked;
  }
  // Guards against a test that passes only because nearly all its cases were skipped.
  EXPECT_GT(checked, 50);
}

TEST(MatrixInvert, ObjectTransformInverse) {
  Matrix a(Vec(20, 35, -50), Vec(100, -200, 50), Vec(2, 3, 0.5f));
  Ref expected;
  // ASSERT, because expected would be uninitialized if the reference failed. The determinant is
  // the product of the scales, 2 x 3 x 0.5 = 3, so it does not.
  ASSERT_TRUE(RefInverse(RefOf(a), expected));
  a.Invert();
  ExpectNear(a, expected, 1e-4);
}

// ---- Transforms --------------------------------------------------------------------

TEST(MatrixTransform, PointsAndVectorsMatchReference) {
  const Matrix a(Vec(20, 35, -50), Vec(7, 8, 9), Vec(2, 3, 4));
  const Ref r = RefOf(a);
  const Vec p(1.5f, -2, 3);
  Vec out;
  a.TransformPoint(p, out);
  ExpectVecNear(out, p.x * r.m[0][0] + p.y * r.m[1][0] + p.z * r.m[2][0] + r.m[3][0],
                p.x * r.m[0][1] + p.y * r.m[1][1] + p.z * r.m[2][1] + r.m[3][1],
                p.x * r.m[0][2] + p.y * r.m[1][2] + p.z * r.m[2][2] + r.m[3][2], 1e-5);
  // Source and destination are the same object, so all three inputs must be read before the first
  // output is written.
  Vec inPlace = p;
  a.TransformPoint(inPlace, inPlace);
  ExpectVecNear(inPlace, out.x, out.y, out.z, 0);

  Vec points[3] = {p, Vec(0, 0, 0), Vec(1, 1, 1)};
  a.TransformPoints(points, 3);
  ExpectVecNear(points[0], out.x, out.y, out.z, 0);
  // The origin picks up only the translation, without rounding.
  ExpectVecNear(points[1], 7, 8, 9, 0);

  // A vector is a direction: it is scaled and rotated, but row 3 is left out.
  a.TransformVector(p, out);
  ExpectVecNear(out, p.x * r.m[0][0] + p.y * r.m[1][0] + p.z * r.m[2][0],
                p.x * r.m[0][1] + p.y * r.m[1][1] + p.z * r.m[2][1],
                p.x * r.m[0][2] + p.y * r.m[1][2] + p.z * r.m[2][2], 1e-5);
  // Takes dot products with the rows instead of the columns, which is multiplication by the
  // transposed 3x3 block.
  a.TransformVectorTransposed(p, out);
  ExpectVecNear(out, r.m[0][0] * p.x + r.m[0][1] * p.y + r.m[0][2] * p.z,
                r.m[1][0] * p.x + r.m[1][1] * p.y + r.m[1][2] * p.z,
                r.m[2][0] * p.x + r.m[2][1] * p.y + r.m[2][2] * p.z, 1e-5);
}

TEST(MatrixTransform, TransposedVectorUndoesPureRotation) {
  Matrix a;
  // The transpose is the inverse only as long as there is no scale, hence a rotation alone.
  a.FromEuler(Vec(20, 35, -50));
  const Vec v(1, 2, 3);
  Vec turned, back;
  a.TransformVector(v, turned);
  a.TransformVectorTransposed(turned, back);
  ExpectVecNear(back, 1, 2, 3, 1e-5);
}

TEST(MatrixTransform, InverseTransformPointUndoesTransformPoint) {
  const struct {
    Vec angles, translation, scale;
  } cases[] = {
      {Vec(20, 35, -50), Vec(0, 0, 0), Vec(1, 1, 1)},
      {Vec(20, 35, -50), Vec(100, -20, 3), Vec(1, 1, 1)},
      {Vec(-120, 10, 75), Vec(100, -20, 3), Vec(2.5f, 2.5f, 2.5f)},
      {Vec(0, 0, 0), Vec(1, 2, 3), Vec(0.25f, 0.25f, 0.25f)},
  };
  const Vec p(3, -7, 11);
  for (const auto& c : cases) {
    const Matrix a(c.angles, c.translation, c.scale);
    Vec q, back;
    a.TransformPoint(p, q);
    a.InverseTransformPoint(q, back);
    ExpectVecNear(back, p.x, p.y, p.z, 1e-4);
  }
  // Without the scale flag the squared lengths are not divided out.
  Matrix s;
  // The elements scale by 2 but kind denies it, so the result is 1 x 2 = 2. With the flag set,
  // division by the squared length 4 would give 0.5. Whoever edits elements directly must
  // therefore keep kind in step.
  s.MakeScale(Vec(2, 2, 2));
  s.kind = Matrix::kTranslation;
  Vec back;
  s.InverseTransformPoint(Vec(1, 1, 1), back);
  ExpectVecNear(back, 2, 2, 2, 0);
}

TEST(MatrixTransform, InverseTransformPointLeavesThePointWhenAColumnIsScaledToNothing) {
  const struct {
    Vec angles, scale;
  } cases[] = {{Vec(0, 0, 0), Vec(0, 1, 1)}, {Vec(0, 0, 0), Vec(1, 0, 1)},
               {Vec(0, 0, 0), Vec(2, 2, 0)}, {Vec(10, 20, 30), Vec(0, 0, 0)}};
  for (const auto& c : cases) {
    const Matrix a(c.angles, Vec(5, 6, 7), c.scale);
    // The zero check concerns the division done for scaled matrices, so the case means nothing
    // unless the flag is set.
    ASSERT_NE(a.kind & Matrix::kScale, 0);
    // The marker 99 shows that the output really is written. It receives the input point as it
    // was, without even the translation (5, 6, 7) taken off.
    Vec back(99, 99, 99);
    a.InverseTransformPoint(Vec(1, -2, 3), back);
    ExpectVecNear(back, 1, -2, 3, 0);
  }
}

TEST(MatrixGetters, AxesTranslationAndScale) {
  Matrix a;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) a.m[r][c] = float(10 * r + c);
  Vec up, x, y, origin;
  // The outputs are not in row order: up comes first and is row 2, followed by rows 0, 1 and 3.
  a.GetAxes(up, x, y, origin);
  ExpectVecNear(up, 20, 21, 22, 0);
  ExpectVecNear(x, 0, 1, 2, 0);
  ExpectVecNear(y, 10, 11, 12, 0);
  ExpectVecNear(origin, 30, 31, 32, 0);
  ExpectVecNear(a.GetAxisX(), 0, 1, 2, 0);
  ExpectVecNear(a.GetAxisY(), 10, 11, 12, 0);
  ExpectVecNear(a.GetAxisZ(), 20, 21, 22, 0);
  ExpectVecNear(a.GetTranslation(), 30, 31, 32, 0);
  // Scales are the lengths of the rows: row 0 is (0, 1, 2), giving sqrt(5), and row 1 is (10, 11,
  // 12), giving sqrt(365).
  ExpectVecNear(a.GetScale(), std::sqrt(5.0), std::sqrt(365.0), std::sqrt(1325.0), 1e-4);
}

// ---- Persistence -------------------------------------------------------------------

TEST(MatrixStream, WriteLayoutAndReadBack) {
  Matrix a(Vec(20, 35, -50), Vec(7, 8, 9), Vec(2, 3, 4));
  MemoryStream out;
  ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  ASSERT_EQ(a.Write(out), 1);
  ASSERT_EQ(out.bytes.size(), size_t(Matrix::kBinarySize));
  // The layout is a reserved word of 0, then kind, then the 16 elements row by row from byte 8.
  // Element [1][0], for example, starts at byte 8 + 4 x 4 = 24.
  EXPECT_EQ(WordAt(out.bytes, 0), 0u);
  EXPECT_EQ(WordAt(out.bytes, 4), uint32_t(a.kind));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(WordAt(out.bytes, 8 + 4 * i), FloatBits(a.m[i / 4][i % 4]));

  MemoryStream in;
  in.bytes = out.bytes;
  in.bytes[0] = 0x55;  // the reserved word is ignored
  ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  Matrix b;
  ASSERT_EQ(b.Read(in), 1);
  EXPECT_EQ(std::memcmp(b.m, a.m, sizeof a.m), 0);
  EXPECT_EQ(b.kind, a.kind);
}

TEST(MatrixStream, FailuresReturnZeroAndLeaveTheMatrix) {
  Matrix a(Vec(20, 35, -50), Vec(7, 8, 9), Vec(2, 3, 4));
  MemoryStream full;
  ASSERT_EQ(full.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  ASSERT_EQ(a.Write(full), 1);

  // Streams that end after 0, 1, 2 and 10 values; a wrong direction.
  for (size_t keep : {size_t(0), size_t(4), size_t(8), size_t(40)}) {
    SCOPED_TRACE(keep);
    MemoryStream in;
    in.bytes.assign(full.bytes.begin(), full.bytes.begin() + keep);
    ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    Matrix b;
    EXPECT_EQ(b.Read(in), 0);
    // Even after 40 bytes, when kind and eight elements have arrived, nothing may show in b. Read
    // has to collect all the values before it changes the matrix.
    EXPECT_TRUE(IsIdentity(b));
    EXPECT_EQ(b.kind, 0);
  }
  MemoryStream wrongWay;
  wrongWay.bytes = full.bytes;
  // The data is complete, so the direction is the only reason to fail. MemoryStream does not check
  // it in Get, which means the refusal must happen before the values are fetched.
  ASSERT_EQ(wrongWay.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  Matrix b;
  EXPECT_EQ(b.Read(wrongWay), 0);
  EXPECT_TRUE(IsIdentity(b));

  // The write stops at the reserved word, at kind, at the first element and at the fourth element
  // respectively; each must be reported as 0.
  for (int values : {0, 1, 2, 5}) {
    MemoryStream out;
    out.valuesLeft = values;
    ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    EXPECT_EQ(a.Write(out), 0);
  }
}

// The matrix's file forms against Python's struct and % formatting of the same values
// (each float handed over as its bit pattern).
TEST(MatrixStream, FileFormsMatchIndependentWriter) {
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char dirTemplate[] = "/tmp/crf-matrix-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  Matrix a(Vec(20, 35, -50), Vec(7.25f, -8, 1e6f), Vec(2, 3, 0.1f));
  std::string bits = "[";
  // Decimal bit patterns avoid any rounding on the way to Python. The comma after the last one is
  // legal in a Python list.
  for (int i = 0; i < 16; ++i) bits += std::to_string(FloatBits(a.m[i / 4][i % 4])) + ",";
  bits += "]";
  const std::string floats =
      "import struct,sys; f=[struct.unpack(\"<f\", struct.pack(\"<I\", b))[0] for b in " + bits + "]; ";
  // The "<" selects little-endian without padding: two 4-byte integers and 16 floats make 72
  // bytes.
  const std::string binary = Python(floats + "sys.stdout.buffer.write(struct.pack(\"<ii16f\", 0, " +
                                    std::to_string(a.kind) + ", *f))");
  const std::string text = Python(floats + "sys.stdout.write(\"0\\n%d\\n\" % " + std::to_string(a.kind) +
                                  " + \"\".join(\"%.6f\\n\" % v for v in f))");
  ASSERT_EQ(binary.size(), size_t(Matrix::kBinarySize));
  ASSERT_FALSE(text.empty());

  const struct {
    int format;
    const std::string& expected;
    // Six decimals can be off by half a unit in the last place, 5e-7. The comparison adds a
    // relative 1e-7 for large elements such as the 1e6 translation, where float spacing matters
    // more than the decimals.
    double tolerance;
  } forms[] = {{TypeIO::kFormatBinary, binary, 0}, {TypeIO::kFormatText, text, 5e-7}};
  for (const auto& form : forms) {
    const std::string path = dir + "/m" + std::to_string(form.format);
    FileIO out(path.c_str());
    ASSERT_EQ(out.Open(form.format, TypeIO::kWrite), 1);
    ASSERT_EQ(a.Write(out), 1);
    // Closed before the file is read back, so the comparison sees the finished output.
    ASSERT_EQ(out.Close(), 1);
    EXPECT_EQ(ReadFile(path), form.expected);

    FileIO in(path.c_str());
    ASSERT_EQ(in.Open(form.format, TypeIO::kRead), 1);
    Matrix b;
    ASSERT_EQ(b.Read(in), 1);
    in.Close();
    EXPECT_EQ(b.kind, a.kind);
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(b.m[i / 4][i % 4], a.m[i / 4][i % 4], form.tolerance + 1e-7 * std::fabs(a.m[i / 4][i % 4]));
    std::remove(path.c_str());
  }
  // rmdir removes only an empty directory, which is why each file is deleted inside the loop.
  rmdir(dir.c_str());
}

// ---- Vec ---------------------------------------------------------------------------

TEST(VecOps, DominantAxis) {
  // Magnitudes count, not signs. X or Y wins only if it is strictly larger than both others;
  // otherwise the answer is 2, so (1, 1, 0) gives 2 although its z is 0.
  const struct {
    Vec v;
    int axis;
  } cases[] = {
      {Vec(1, 1, 0), 2},  {Vec(0, 2, 1), 1},  {Vec(3, 1, 1), 0},   {Vec(-3, 1, 2), 0},
      {Vec(0, -5, 4), 1}, {Vec(1, 2, 3), 2},  {Vec(0, 0, 0), 2},   {Vec(2, 2, 2), 2},
      {Vec(4, 1, 4), 2},  {Vec(1, 4, 4), 2},  {Vec(0, 0, -1), 2},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.DominantAxis(), c.axis) << c.v.x << " " << c.v.y << " " << c.v.z;
}

TEST(VecOps, MinAndMaxCountChanges) {
  const struct {
    Vec a, b;
    Vec min;
    // Counts the components that were replaced; equal ones do not count. In the first case Min
    // changes only y (5 to 4) and Max only x (1 to 2), while the equal z counts in neither.
    int minChanged;
    Vec max;
    int maxChanged;
  } cases[] = {
      {Vec(1, 5, 3), Vec(2, 4, 3), Vec(1, 4, 3), 1, Vec(2, 5, 3), 1},
      {Vec(0, 0, 0), Vec(-1, -2, -3), Vec(-1, -2, -3), 3, Vec(0, 0, 0), 0},
      {Vec(1, 2, 3), Vec(1, 2, 3), Vec(1, 2, 3), 0, Vec(1, 2, 3), 0},
  };
  for (const auto& c : cases) {
    Vec lo = c.a, hi = c.a;
    EXPECT_EQ(lo.Min(c.b), c.minChanged);
    EXPECT_EQ(hi.Max(c.b), c.maxChanged);
    ExpectVecNear(lo, c.min.x, c.min.y, c.min.z, 0);
    ExpectVecNear(hi, c.max.x, c.max.y, c.max.z, 0);
  }
}

TEST(VecOps, Arithmetic) {
  Vec a(1, 2, 3);
  EXPECT_EQ(&a.Scale(2), &a);
  ExpectVecNear(a, 2, 4, 6, 0);
  EXPECT_EQ(&a.Add(Vec(1, 1, 1)), &a);
  ExpectVecNear(a, 3, 5, 7, 0);
  Vec out;
  // Negated and Sum write to their output argument and leave a alone, unlike Scale, Add and
  // Negate, which change it.
  a.Negated(out);
  ExpectVecNear(out, -3, -5, -7, 0);
  a.Sum(out, Vec(1, 2, 3));
  ExpectVecNear(out, 4, 7, 10, 0);
  a.Negate();
  ExpectVecNear(a, -3, -5, -7, 0);

  EXPECT_FLOAT_EQ(Vec(2, 3, 6).Length(), 7);
  EXPECT_FLOAT_EQ(Vec(1, 1, 1).Distance(Vec(3, 4, 7)), 7);
  EXPECT_FLOAT_EQ(Vec(1, 1, 1).DistanceSquared(Vec(3, 4, 7)), 49);
  // The dot product over the squared length of the argument: 6 / 4 = 1.5. Multiplying (2, 0, 0) by
  // it gives the projected point (3, 0, 0).
  EXPECT_FLOAT_EQ(Vec(3, 4, 0).ProjectionFactor(Vec(2, 0, 0)), 1.5f);
  EXPECT_EQ(Vec(3, 4, 0).ProjectionFactor(Vec(0, 0, 0)), 0.0f);  // no line to project onto
  EXPECT_EQ(Vec(0, 0, 0).ProjectionFactor(Vec(0, 0, 0)), 0.0f);

  Vec x(1, 0, 0);
  // Cross overwrites its left operand, so the old components must all be used before they are
  // replaced. The second case has no zeros and would expose a mix-up: x is 2 x 6 - 3 x 5 = -3.
  x.Cross(Vec(0, 1, 0));
  ExpectVecNear(x, 0, 0, 1, 0);
  Vec c(1, 2, 3);
  c.Cross(Vec(4, 5, 6));
  ExpectVecNear(c, -3, 6, -3, 0);

  Vec l(0, 0, 0);
  // Here t is the weight of the target: a quarter of the way from 0 to 10 is 2.5.
  l.LerpTo(Vec(10, 20, 30), 0.25f);
  ExpectVecNear(l, 2.5, 5, 7.5, 1e-6);
  l.Lerp(Vec(10, 20, 30), Vec(0, 0, 0), 0.25f);  // t weights the first argument
  ExpectVecNear(l, 2.5, 5, 7.5, 1e-6);
  l.Lerp(Vec(10, 20, 30), Vec(0, 0, 0), 1.0f);
  ExpectVecNear(l, 10, 20, 30, 0);
}

TEST(VecStream, ReadWrite) {
  MemoryStream out;
  ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  ASSERT_EQ(Vec(1.5f, -2, 3e10f).Write(out), 1);
  // A Vec is stored as three bare floats, with no reserved word or kind in front as a matrix has.
  ASSERT_EQ(out.bytes.size(), 12u);
  EXPECT_EQ(WordAt(out.bytes, 0), FloatBits(1.5f));
  EXPECT_EQ(WordAt(out.bytes, 4), FloatBits(-2));
  EXPECT_EQ(WordAt(out.bytes, 8), FloatBits(3e10f));

  MemoryStream in;
  in.bytes = out.bytes;
  ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  Vec v;
  ASSERT_EQ(v.Read(in), 1);
  ExpectVecNear(v, 1.5, -2, 3e10f, 0);

  MemoryStream shortIn;
  // Eight bytes hold x and y but not z. The old values 7, 8, 9 must survive, so Read may not store
  // components as they come in.
  shortIn.bytes.assign(out.bytes.begin(), out.bytes.begin() + 8);
  ASSERT_EQ(shortIn.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  Vec w(7, 8, 9);
  EXPECT_EQ(w.Read(shortIn), 0);
  ExpectVecNear(w, 7, 8, 9, 0);

  MemoryStream full;
  // Room for two of the three floats, so the write fails on z.
  full.valuesLeft = 2;
  ASSERT_EQ(full.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  EXPECT_EQ(Vec(1, 2, 3).Write(full), 0);
}

}  // namespace
