// Tests of animation sets: evaluation against a double-precision quaternion reference, and records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/file_io.h"
#include "core/matrix.h"
#include "core/type_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "scene/animation_set_node.h"
#include "tests/support/stream_fixture.h"

namespace {

// ---- Reference: quaternions in double precision ------------------------------------------

struct Q {
  // The real part comes first, the same order in which Fill stores a rotation.
  double w, x, y, z;
};

// Hamilton product. It does not commute, so the operand order in Rotate and SlerpByPower matters.
Q Mul(const Q& a, const Q& b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
// The conjugate equals the inverse only for unit quaternions, hence the Normalised calls before it
// is used on keys.
Q Conj(const Q& q) { return {q.w, -q.x, -q.y, -q.z}; }
double Dot(const Q& a, const Q& b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }
Q Scaled(const Q& q, double s) { return {q.w * s, q.x * s, q.y * s, q.z * s}; }
// Needs a nonzero quaternion. The all-zero keys further down are therefore checked against the
// identity and not against this reference.
Q Normalised(const Q& q) { return Scaled(q, 1.0 / std::sqrt(Dot(q, q))); }

// Spherical blend of unit quaternions as q0 (q0* q1)^f, through the axis and angle of the
// relative rotation: a formulation of its own, not the engine's sine weights.
Q SlerpByPower(const Q& q0, const Q& q1, double f) {
  const Q r = Normalised(Mul(Conj(q0), q1));
  // Rounding can push r.w slightly past 1, where acos gives NaN; the clamp prevents that.
  const double half = std::acos(std::fmin(1.0, std::fmax(-1.0, r.w)));
  const double s = std::sin(half);
  // With almost no relative rotation the axis is undefined and the division below would be by
  // nearly zero; the answer is then q0 itself.
  if (s < 1e-12) return q0;
  // r holds the axis times sin(half). This factor removes that sine and puts in sin(f * half),
  // which turns r into r to the power f.
  const double k = std::sin(f * half) / s;
  const Q power{std::cos(f * half), r.x * k, r.y * k, r.z * k};
  return Mul(q0, power);
}

// Blends component by component and rescales to unit length. It follows the same arc as the
// spherical blend but at a slightly uneven speed.
Q Nlerp(const Q& q0, const Q& q1, double f) {
  return Normalised({(1 - f) * q0.w + f * q1.w, (1 - f) * q0.x + f * q1.x, (1 - f) * q0.y + f * q1.y,
                     (1 - f) * q0.z + f * q1.z});
}

struct V {
  double x, y, z;
};

// Engine matrices act on row vectors; the described matrix of q turns a point by q* p q.
V Rotate(const Q& q, const V& p) {
  // Conjugate first means the opposite sense to the usual q p q*: a quarter turn about z takes (1,
  // 0, 0) to (0, -1, 0).
  const Q r = Mul(Mul(Conj(q), Q{0, p.x, p.y, p.z}), q);
  return {r.x, r.y, r.z};
}

// One key as the reference reads it.
struct Key {
  // The defaults are the identity for each part, so a test sets only what it cares about.
  Q rotation{1, 0, 0, 0};
  V scale{1, 1, 1};
  V translation{0, 0, 0};
};

// The reference transform of a point between keys a and b at fraction f.
V ReferencePoint(const Key& a, const Key& b, int32_t layout, double f, const V& p, bool* linear) {
  // Rotation, then scale, then translation. The order is part of what is tested: the scale acts
  // along the axes after the turn, and the translation is neither turned nor scaled.
  V out = p;
  if (layout & AnimationSetNode::kKeyRotation) {
    Q q0 = Normalised(a.rotation);
    const Q q1 = Normalised(b.rotation);
    // q and -q describe the same rotation. Negating one when the dot product is negative makes the
    // blend take the shorter way round.
    if (Dot(q0, q1) < 0) q0 = Scaled(q0, -1);
    // After the flip c lies between 0 and 1. Keys with 1 - c below 0.05 use the linear blend,
    // others the spherical one. The flag is written only when the layout has a rotation, so
    // callers initialise it.
    const double c = Dot(q0, q1);
    *linear = 1 - c < 0.05;
    out = Rotate(*linear ? Nlerp(q0, q1, f) : SlerpByPower(q0, q1, f), out);
  }
  if (layout & AnimationSetNode::kKeyScale) {
    out.x *= (1 - f) * a.scale.x + f * b.scale.x;
    out.y *= (1 - f) * a.scale.y + f * b.scale.y;
    out.z *= (1 - f) * a.scale.z + f * b.scale.z;
  }
  if (layout & AnimationSetNode::kKeyTranslation) {
    out.x += (1 - f) * a.translation.x + f * b.translation.x;
    out.y += (1 - f) * a.translation.y + f * b.translation.y;
    out.z += (1 - f) * a.translation.z + f * b.translation.z;
  }
  return out;
}

// Packs keys the way the node reads them: a flat float array holding, per key, only the parts
// named in layout, in the order rotation, scale, translation. Layout 0x5 gives 4 + 3 = 7 floats a
// key. A layout with none of these bits appends nothing.
void Fill(AnimationSetNode& set, int32_t layout, const std::vector<Key>& keys) {
  set.layoutFlags = layout;
  // Clearing first lets a test fill the same set twice.
  set.keys.Clear();
  for (const Key& k : keys) {
    if (layout & AnimationSetNode::kKeyRotation) {
      for (double v : {k.rotation.w, k.rotation.x, k.rotation.y, k.rotation.z}) {
        set.keys.Append(static_cast<float>(v));
      }
    }
    if (layout & AnimationSetNode::kKeyScale) {
      for (double v : {k.scale.x, k.scale.y, k.scale.z}) set.keys.Append(static_cast<float>(v));
    }
    if (layout & AnimationSetNode::kKeyTranslation) {
      for (double v : {k.translation.x, k.translation.y, k.translation.z}) {
        set.keys.Append(static_cast<float>(v));
      }
    }
  }
}

// Keys as stored in floats, read back into the reference's doubles.
std::vector<Key> Stored(const std::vector<Key>& keys) {
  // The engine sees float keys, so the reference must start from the same rounded values;
  // otherwise the storage rounding would count as evaluation error.
  std::vector<Key> out = keys;
  for (Key& k : out) {
    for (double* v : {&k.rotation.w, &k.rotation.x, &k.rotation.y, &k.rotation.z, &k.scale.x,
                      &k.scale.y, &k.scale.z, &k.translation.x, &k.translation.y,
                      &k.translation.z}) {
      *v = static_cast<float>(*v);
    }
  }
  return out;
}

// The fourth point lies off the plane through the other three (its coordinates sum to -0.2, not
// 1), so the four together pin down a whole affine transform, translation included.
const V kProbes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3, -2, 1.5}};

// Largest coordinate difference between the engine's matrix and the reference over the probes.
double Deviation(const Matrix& m, const Key& a, const Key& b, int32_t layout, double f,
                 bool* linear) {
  double worst = 0;
  for (const V& p : kProbes) {
    Vec got;
    m.TransformPoint(Vec(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)),
                     got);
    const V want = ReferencePoint(a, b, layout, f, p, linear);
    worst = std::fmax(worst, std::fabs(got.x - want.x));
    worst = std::fmax(worst, std::fabs(got.y - want.y));
    worst = std::fmax(worst, std::fabs(got.z - want.z));
  }
  return worst;
}

// The axis may have any nonzero length, since it is divided out. The angle is halved as
// quaternions need: 90 degrees gives half = pi / 4 and a real part of about 0.707.
Q AxisAngle(double ax, double ay, double az, double degrees) {
  const double length = std::sqrt(ax * ax + ay * ay + az * az);
  const double half = degrees * M_PI / 360.0;
  const double s = std::sin(half) / length;
  return {std::cos(half), ax * s, ay * s, az * s};
}

// ---- Evaluation ------------------------------------------------------------------------------

TEST(AnimationSetNode, RandomSetsMatchTheReference) {
  // A fixed seed keeps the 400 trials the same on each run.
  std::mt19937 random(1234);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> time(0.0, 1.0);
  // These are the seven nonempty combinations of the three key parts.
  const int32_t layouts[] = {0x1, 0x2, 0x4, 0x3, 0x5, 0x6, 0x7};
  int spherical = 0, linear = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int32_t layout = layouts[trial % 7];
    // Two to six keys. The cycles of 7 layouts and 5 counts share no factor, so each layout meets
    // each count.
    const int count = 2 + trial % 5;
    std::vector<Key> keys(count);
    for (Key& k : keys) {
      // Neighbouring keys now far apart, now close, to reach both blends.
      const double spread = trial % 3 == 0 ? 0.05 : 1.0;
      // Every third trial has a real part of 5 against at most 0.2 for the others, which keeps all
      // keys near the identity and so on the linear blend. The remaining trials use 1 against up
      // to 4.
      k.rotation = Normalised({1.0 + (trial % 3 == 0 ? 4.0 : 0.0), unit(random) * spread * 4,
                               unit(random) * spread * 4, unit(random) * spread * 4});
      // The sign change leaves the rotation alone but makes negative dot products common, so the
      // shorter-arc rule is exercised.
      if (unit(random) < 0) k.rotation = Scaled(k.rotation, -1);
      k.scale = {1.5 + unit(random), 1.5 + unit(random), 1.5 + unit(random)};
      k.translation = {10 * unit(random), 10 * unit(random), 10 * unit(random)};
    }
    AnimationSetNode set;
    Fill(set, layout, keys);
    const std::vector<Key> stored = Stored(keys);
    const float t = static_cast<float>(time(random));
    Matrix m;
    ASSERT_EQ(set.Evaluate(m, t), 1);
    // The keys are evenly spaced over 0 to 1. With 5 keys, t = 0.3 gives x = 1.2: key 1 blended
    // with key 2 at f = 0.2. The product is taken in float, since at this tolerance its rounding
    // is kept out of the comparison.
    const float x = t * static_cast<float>(count - 1);
    const int h = static_cast<int>(x);
    const double f = x - static_cast<float>(h);
    bool isLinear = false;
    const double deviation = Deviation(m, stored[h], stored[h + 1], layout, f, &isLinear);
    EXPECT_LT(deviation, 5e-5) << "trial " << trial << " layout " << layout << " t " << t;
    // Counts which blend the reference chose; layouts without rotation choose none.
    if (layout & 1) (isLinear ? linear : spherical)++;
  }
  // Guards the test itself: if the random keys stopped reaching one of the blends, the comparisons
  // could pass without covering it.
  EXPECT_GT(spherical, 50);
  EXPECT_GT(linear, 20);
}

TEST(AnimationSetNode, KeyPositionsAlongTheTimeline) {
  std::vector<Key> keys(3);
  keys[0].rotation = AxisAngle(0, 0, 1, 0);
  keys[1].rotation = AxisAngle(0, 0, 1, 90);
  keys[2].rotation = AxisAngle(1, 1, 0, 170);
  // Key i moves by (i, 2i, -3i), so a wrong segment or fraction shows in the translation as well
  // as in the turn.
  for (int i = 0; i < 3; ++i) keys[i].translation = {double(i), 2.0 * i, -3.0 * i};
  AnimationSetNode set;
  Fill(set, 0x5, keys);
  // Four rotation floats and three translation floats; the 21 stored floats then make three keys.
  EXPECT_EQ(set.Stride(), 7);
  EXPECT_EQ(set.KeyCount(), 3);
  const std::vector<Key> stored = Stored(keys);
  struct Case {
    float t;
    int from;
    double f;
  };
  // t = 1 is refused by Evaluate, so the largest float below it is the last usable time.
  const float justBelowOne = std::nextafter(1.0f, 0.0f);
  // Each case gives t, the first key of the segment and the fraction in it. With three keys the
  // position is 2t: 0.25 is halfway from key 0 to key 1, and just below 1 is almost at the end of
  // the segment from key 1.
  const Case cases[] = {
      {0.0f, 0, 0.0}, {0.5f, 1, 0.0}, {0.25f, 0, 0.5}, {justBelowOne, 1, 2.0 * justBelowOne - 1.0}};
  for (const Case& c : cases) {
    Matrix m;
    ASSERT_EQ(set.Evaluate(m, c.t), 1);
    bool linear = false;
    EXPECT_LT(Deviation(m, stored[c.from], stored[c.from + 1], 0x5, c.f, &linear), 2e-5) << c.t;
  }
  // t = 0.5 lands on key 1 exactly: a quarter turn about z and the translation (1, 2, -3).
  Matrix m;
  set.Evaluate(m, 0.5f);
  Vec p;
  m.TransformPoint(Vec(1, 0, 0), p);
  EXPECT_NEAR(p.x, 1.0f, 1e-5f);
  // The turn sends (1, 0, 0) to (0, -1, 0), and the key's y translation of 2 brings y to 1.
  EXPECT_NEAR(p.y, 2.0f - 1.0f, 1e-5f);
  EXPECT_NEAR(p.z, -3.0f, 1e-5f);
}

TEST(AnimationSetNode, OppositeSignsTakeTheShorterArc) {
  const Q q = AxisAngle(1, 2, 3, 40);
  std::vector<Key> keys(2);
  keys[0].rotation = q;
  // The same rotation with the opposite sign. Without the flip, the component blend would pass
  // through zero at the middle and the matrix would change along the way.
  keys[1].rotation = Scaled(q, -1);
  AnimationSetNode set;
  Fill(set, AnimationSetNode::kKeyRotation, keys);
  Matrix first;
  ASSERT_EQ(set.Evaluate(first, 0.0f), 1);
  for (float t : {0.1f, 0.5f, 0.9f}) {
    Matrix m;
    ASSERT_EQ(set.Evaluate(m, t), 1);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], first.m[r][c], 1e-6f) << t;
  }
  // A set with only rotation keys reports neither scale nor translation in the matrix kind.
  EXPECT_EQ(first.kind, 0);
}

TEST(AnimationSetNode, BlendSwitchesToSphericalAtTheLimit) {
  // q0 = 1 and q1 = (c, s, 0, 0): the dot product is c exactly.
  struct Case {
    float c;
    bool linear;
  };
  // The limit is strict. 0.9501 gives 1 - c = 0.0499, so linear; the float nearest 0.95 lies
  // slightly under it, so 1 - c is just over 0.05 and the blend is spherical.
  const Case cases[] = {{0.9501f, true}, {0.95f, false}, {0.5f, false}, {0.999f, true}};
  for (const Case& k : cases) {
    std::vector<Key> keys(2);
    // Key 0 keeps the default identity, and this second component gives key 1 unit length, so the
    // dot product of the two is c.
    keys[1].rotation = {k.c, std::sqrt(1.0 - double(k.c) * k.c), 0, 0};
    AnimationSetNode set;
    Fill(set, AnimationSetNode::kKeyRotation, keys);
    const std::vector<Key> stored = Stored(keys);
    Matrix m;
    // A quarter of the way, not half: at the midpoint both blends give the same rotation and the
    // test could not tell them apart.
    ASSERT_EQ(set.Evaluate(m, 0.25f), 1);
    const Q q0 = Normalised(stored[0].rotation), q1 = Normalised(stored[1].rotation);
    const Q chosen = k.linear ? Nlerp(q0, q1, 0.25) : SlerpByPower(q0, q1, 0.25);
    const Q other = k.linear ? SlerpByPower(q0, q1, 0.25) : Nlerp(q0, q1, 0.25);
    // The keys turn about x, so a point on the y axis moves in y and z, where the blends can be
    // compared.
    const V want = Rotate(chosen, {0, 1, 0});
    const V wrong = Rotate(other, {0, 1, 0});
    Vec got;
    m.TransformPoint(Vec(0, 1, 0), got);
    EXPECT_NEAR(got.y, want.y, 2e-6) << k.c;
    EXPECT_NEAR(got.z, want.z, 2e-6) << k.c;
    // At 0.999 the keys are so close that the two blends agree to within the threshold, so only
    // the other cases must show a difference.
    if (k.c < 0.99f) {
      EXPECT_GT(std::fabs(wrong.z - want.z), 1e-5) << "the blends differ at " << k.c;
    }
  }
}

TEST(AnimationSetNode, QuaternionSumsAreNormalised) {
  // Keys of length 3 blend to a sum of length 3: still a pure rotation.
  std::vector<Key> keys(2);
  keys[0].rotation = Scaled(AxisAngle(0, 1, 0, 10), 3);
  keys[1].rotation = Scaled(AxisAngle(0, 1, 0, 20), 3);
  AnimationSetNode set;
  Fill(set, AnimationSetNode::kKeyRotation, keys);
  Matrix m;
  ASSERT_EQ(set.Evaluate(m, 0.5f), 1);
  for (int r = 0; r < 3; ++r) {
    // Each row of a pure rotation has length 1; a length left over from the keys would show here
    // as a scale.
    EXPECT_NEAR(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2], 1.0f, 1e-5f);
  }
  Vec p;
  m.TransformPoint(Vec(1, 0, 0), p);
  // Halfway between turns of 10 and 20 degrees about one axis is a turn of 15, whatever the common
  // length of the keys.
  const V want = Rotate(AxisAngle(0, 1, 0, 15), {1, 0, 0});
  EXPECT_NEAR(p.x, want.x, 1e-5);
  EXPECT_NEAR(p.z, want.z, 1e-5);

  // An all-zero sum leaves the identity block.
  keys[0].rotation = keys[1].rotation = {0, 0, 0, 0};
  Fill(set, AnimationSetNode::kKeyRotation, keys);
  // A stale value put in on purpose: the identity below then proves that Evaluate rewrote the
  // matrix and did not just leave it alone.
  m.m[0][1] = 5;
  ASSERT_EQ(set.Evaluate(m, 0.3f), 1);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f);
}

TEST(AnimationSetNode, ScaleAndTranslationWithoutRotation) {
  std::vector<Key> keys(2);
  keys[0].scale = {1, 2, 3};
  keys[1].scale = {3, 2, 1};
  keys[0].translation = {0, 0, 0};
  keys[1].translation = {10, 20, 30};
  AnimationSetNode set;
  Fill(set, 0x6, keys);
  EXPECT_EQ(set.Stride(), 6);
  Matrix m;
  // Halfway, the scales (1, 2, 3) and (3, 2, 1) meet at (2, 2, 2) and the translation is (5, 10,
  // 15). The point (1, 1, 1) is scaled first and then moved, so the offsets are not doubled.
  ASSERT_EQ(set.Evaluate(m, 0.5f), 1);
  EXPECT_EQ(m.kind, Matrix::kScale | Matrix::kTranslation);
  Vec p;
  m.TransformPoint(Vec(1, 1, 1), p);
  EXPECT_FLOAT_EQ(p.x, 2 + 5);
  EXPECT_FLOAT_EQ(p.y, 2 + 10);
  EXPECT_FLOAT_EQ(p.z, 2 + 15);
}

TEST(AnimationSetNode, RefusedEvaluationsLeaveTheMatrix) {
  std::vector<Key> two(2), one(1);
  struct Case {
    int32_t layout;
    const std::vector<Key>* keys;
    float t;
  };
  // Times outside 0 up to but not including 1, NaN among them, then sets with one key, which have
  // no segment to blend, and last layouts with none of the three key bits.
  const Case cases[] = {
      {0x7, &two, 1.0f}, {0x7, &two, -0.001f}, {0x7, &two, std::nanf("")}, {0x7, &two, 5.0f},
      {0x7, &one, 0.5f}, {0x7, &one, 0.0f},   {0x0, &two, 0.5f},           {0x8, &two, 0.5f},
  };
  for (const Case& c : cases) {
    AnimationSetNode set;
    Fill(set, c.layout, *c.keys);
    if (c.layout == 0x0 || c.layout == 0x8) {
      // Fill stores nothing for these layouts. The extra floats make sure the refusal comes from
      // the layout and not from an empty array.
      for (int i = 0; i < 20; ++i) set.keys.Append(1.0f);
    }
    Matrix m(Vec(1, 2, 3), Matrix::kTranslation);
    // Marker values in the rotation block, the translation row and the kind would reveal a partial
    // write before the refusal.
    m.m[0][1] = 7;
    EXPECT_EQ(set.Evaluate(m, c.t), 0) << c.layout << " " << c.t;
    EXPECT_EQ(m.m[0][1], 7.0f);
    EXPECT_EQ(m.m[3][2], 3.0f);
    EXPECT_EQ(m.kind, Matrix::kTranslation);
  }
  // A remainder after the last whole key is ignored.
  AnimationSetNode set;
  Fill(set, AnimationSetNode::kKeyTranslation, two);
  // Seven floats at three per key make two whole keys and one left over. Both keys translate by
  // zero, so 99 would show in the result if it were read.
  set.keys.Append(99.0f);
  EXPECT_EQ(set.KeyCount(), 2);
  Matrix m;
  EXPECT_EQ(set.Evaluate(m, 0.75f), 1);
  EXPECT_EQ(m.m[3][0], 0.0f);
}

// ---- Records and copies ------------------------------------------------------------------------

std::string Python(const std::string& program) {
  // mkstemp writes the chosen name over the X characters, so this must be a modifiable array and
  // not a pointer to a literal.
  char name[] = "/tmp/crf_anim_py_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return "<no temp file>";
  FILE* f = fdopen(fd, "w");
  // The prologue gives each program i() and f(), which pack 32-bit integers and floats
  // little-endian with no padding. Writing to the binary buffer keeps the bytes free of newline
  // and text conversion.
  std::fputs("import struct, sys\nout = sys.stdout.buffer\n"
             "def i(*v): return struct.pack('<%di' % len(v), *v)\n"
             "def f(*v): return struct.pack('<%df' % len(v), *v)\n",
             f);
  std::fputs(program.c_str(), f);
  // Closing flushes the script to disk before the interpreter opens it.
  std::fclose(f);
  std::string result;
  FILE* p = popen((std::string("/usr/bin/python3 ") + name).c_str(), "r");
  // If the pipe cannot be opened, the result stays empty.
  if (p != nullptr) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) result.append(buffer, n);
    pclose(p);
  }
  std::remove(name);
  return result;
}

class AnimationSetStream : public RecordStream {
protected:
  // The bytes object.Write leaves in a fresh file: its result is checked, not the stream's state.
  std::string Written(Type& object, int format = TypeIO::kFormatBinary) {
    // An old file under the same name is removed, so the bytes returned can only come from this
    // write.
    files.Remove("out.dat");
    FileIO io("out.dat");
    EXPECT_EQ(io.Open(format, TypeIO::kWrite), 1);
    EXPECT_EQ(object.Write(io), 1);
    io.Close();
    std::string bytes;
    files.GetFile("out.dat", &bytes);
    return bytes;
  }
};

TEST_F(AnimationSetStream, RecordMatchesAnIndependentWriter) {
  AnimationSetNode set;
  set.layoutFlags = 0x4;
  set.userValue = -9;
  for (float v : {1.5f, 2.0f, -3.0f}) set.keys.Append(v);
  // The record ends with the layout and user value, the number of floats (3, not the number of
  // keys) and the floats themselves. Packing it outside the engine catches an error that Write and
  // Read share, which a round trip would miss.
  const std::string expected =
      Python("out.write(i(0) + i(1, 0x20000010) + f(0,0,0,0,0,0) + i(4, -9) + i(3) + f(1.5, 2, -3))");
  EXPECT_EQ(Written(set), expected);

  // Both forms must restore the same fields; the text bytes themselves are not compared with a
  // reference.
  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    const std::string bytes = Written(set, format);
    AnimationSetNode back;
    ASSERT_EQ(ReadFrom(back, bytes, format), 1) << format;
    EXPECT_EQ(back.layoutFlags, 4);
    EXPECT_EQ(back.userValue, -9);
    ASSERT_EQ(back.keys.count, 3);
    EXPECT_EQ(back.keys.data[0], 1.5f);
    EXPECT_EQ(back.keys.data[2], -3.0f);
  }
  // In text form the three keys stand on one line.
  const std::string text = Written(set, TypeIO::kFormatText);
  // Searches back from the first key to the newline before it; if there is none, the line begins
  // at 0.
  size_t lineStart = text.rfind('\n', text.find("1.5"));
  lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
  const std::string line = text.substr(lineStart, text.find('\n', lineStart) - lineStart);
  EXPECT_NE(line.find("-3"), std::string::npos) << text;
}

TEST_F(AnimationSetStream, KeyArraysThatCannotBeSizedFailTheRead) {
  // A negative count, a huge count backed by two floats, a count whose byte size 0x40000000 * 4
  // wraps to 0 in 32 bits, and three floats promised with two present.
  const char* tails[] = {"i(-1)", "i(0x7fffffff) + f(1, 2)", "i(0x40000000)", "i(3) + f(1, 2)"};
  for (const char* tail : tails) {
    const std::string bytes = Python(std::string("out.write(i(0) + i(1, 0x10) + f(0,0,0,1,1,1) + i(1, 0) + ") +
                                     tail + ")");
    AnimationSetNode set;
    // Starts true so that the false expected below must have been set by the read.
    bool good = true;
    EXPECT_EQ(ReadFrom(set, bytes, TypeIO::kFormatBinary, &good), 0) << tail;
    EXPECT_FALSE(good) << tail;
    Matrix m;
    // After a failed read the set must not offer keys that were never filled in.
    EXPECT_EQ(set.Evaluate(m, 0.5f), 0) << tail;
  }
  // An empty key array is a valid record.
  AnimationSetNode set;
  // A count of zero reads successfully, unlike the negative one above.
  EXPECT_EQ(ReadFrom(set, Python("out.write(i(0) + i(1, 0x10) + f(0,0,0,1,1,1) + i(1, 0) + i(0))")), 1);
  EXPECT_EQ(set.keys.count, 0);
}

TEST(AnimationSetNode, CopiesCarryKeysAndTheGroupPart) {
  AnimationSetNode set;
  set.layoutFlags = 0x2;
  set.userValue = 12;
  for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) set.keys.Append(v);
  set.SetTranslation(Vec(1, 1, 1));
  set.AppendChild(new AnimationSetNode(), 0);
  AnimationSetPosition position;
  // The running animation belongs to the original alone; the copy is expected to start with a null
  // pointer.
  set.animation = &position;
  AnimationSetNode copy(set);
  EXPECT_EQ(copy.layoutFlags, 0x2);
  EXPECT_EQ(copy.userValue, 12);
  ASSERT_EQ(copy.keys.count, 6);
  // Equal contents at a different address: the copy has its own array, so changing one set cannot
  // alter the other.
  EXPECT_NE(copy.keys.data, set.keys.data);
  EXPECT_EQ(copy.keys.data[5], 6.0f);
  EXPECT_EQ(copy.animation, nullptr);
  ASSERT_EQ(copy.ChildCount(), 1);
  // The child keeps its class when copied, so it was not cut down to a plain group.
  EXPECT_EQ(copy.ChildAt(0)->GetType(), AnimationSetNode::ClassRecord());
  EXPECT_EQ(copy.GetTranslation().x, 1.0f);
  AnimationSetNode empty;
  // Copying a set without keys must also work and give an empty array.
  AnimationSetNode emptyCopy(empty);
  EXPECT_EQ(emptyCopy.keys.count, 0);
}

TEST(AnimationSetNode, PositionsAreZeroFilledAndNotPersistent) {
  // Made through the class record, the way objects are created by type, and not by calling the
  // constructor.
  Type* made = AnimationSetPosition::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  AnimationSetPosition* position = static_cast<AnimationSetPosition*>(made);
  EXPECT_EQ(position->GetTime(), 0.0f);
  EXPECT_EQ(position->set, nullptr);
  MemoryFileSystem files;
  // This test has no fixture, so it installs its own file system and must remove it before files
  // goes out of scope.
  SetFileSystem(&files);
  FileIO io("p.dat");
  ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  // A position refuses to be written even though the stream is open and ready, and Read below
  // refuses as well.
  EXPECT_EQ(position->Write(io), 0);
  io.Close();
  SetFileSystem(nullptr);
  EXPECT_EQ(position->Read(io), 0);
  delete made;
  EXPECT_EQ(AnimationSetNode::ClassRecord()->parent, GroupNode::ClassRecord());
}

}  // namespace
