// Matrix: the 4x4 row-vector transform with kind flags, and its Euler angle conversions.
#pragma once

#include <cstdint>

#include "core/type.h"
#include "core/vec.h"

class TypeIO;

// Points are row vectors multiplied on the left (p' = p x M); rows 0, 1, 2 are the images of
// the X, Y and Z axes and row 3 is the translation. Angles are in degrees unless a name says
// radians. All arithmetic is single precision.
class Matrix : public Type {
public:
  // Kind flags: which elementary transforms went into the matrix. A product ORs them.
  static constexpr int32_t kIdentity = 0;
  static constexpr int32_t kTranslation = 2;
  static constexpr int32_t kScale = 4;
  static constexpr int32_t kRotationX = 16;
  static constexpr int32_t kRotationY = 32;
  static constexpr int32_t kRotationZ = 64;
  static constexpr int32_t kRotation = kRotationX | kRotationY | kRotationZ;  // 0x70

  // Angle units as single-precision constants.
  static constexpr float kDegreesToRadians = 0.017453292f;
  static constexpr float kRadiansToDegrees = 57.29578f;

  // Below this cosine of the middle angle the Euler decomposition treats it as +-90 degrees
  // (2^-19, 16 x the float epsilon).
  static constexpr float kEulerDegenerate = 1.9073486e-6f;

  // Size of the persistent form in binary encoding: two int32 and 16 floats.
  static constexpr int kBinarySize = 72;

  Matrix();                                        // identity, kind 0
  Matrix(const Matrix& other);
  Matrix& operator=(const Matrix& other) { Assign(other); return *this; }
  // kind 2 translation, 4 scale, 16/32/64 rotation about X/Y/Z by vec.x/y/z, 0x70 rotating
  // Euler angles; any other kind gives the identity with kind 0.
  Matrix(const Vec& vec, int32_t kind);
  Matrix(const Vec& angles, const Vec& translation, const Vec& scale);  // SetTransform
  Matrix(const Vec& position, const Vec& angles);                       // MakeView
  ~Matrix() override = default;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;
  // Persistent form: int32 reserved (0), int32 kind, 16 floats row by row.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // --- Construction and setting -------------------------------------------------------

  void Assign(const Matrix& other);
  void MakeIdentity();
  // Identity with the RotX / RotY / RotZ block for kind 16 / 32 / 64 (any other kind gives
  // the RotZ block); the kind stored is the one given.
  void MakeAxisRotation(int32_t kind, float degrees);
  void MakeScale(const Vec& scale);          // diagonal scale, kind 4
  void MakeTranslation(const Vec& offset);   // identity with row 3 = offset, kind 2
  void SetTranslation(const Vec& offset) {
    m[3][0] = offset.x;
    m[3][1] = offset.y;
    m[3][2] = offset.z;
    kind |= kTranslation;
  }
  // Object transform: scale, then static-axes Euler rotation, then translation.
  void SetTransform(const Vec& angles, const Vec& translation, const Vec& scale);
  // Viewing transform: translation by minus position, then rotating-axes Euler rotation.
  void MakeView(const Vec& position, const Vec& angles);
  // Rebuild with a new scale, keeping the translation and the Euler angles.
  void ReplaceScale(const Vec& scale);
  // Rebuild with new Euler angles, keeping the translation and the scale factors.
  void ReplaceRotation(const Vec& angles);
  // Rotation about an arbitrary axis (normalised first) by an angle in radians; kind 0x70.
  void MakeAxisAngle(const Vec& axis, float radians);
  // Static axes: RotX(x) x RotY(y) x RotZ(z), a point turns about X, then Y, then Z.
  void FromEuler(const Vec& angles);
  // Rotating axes: RotZ(z) x RotY(y) x RotX(x); the convention of cameras and views.
  void FromEulerRotating(const Vec& angles);

  // --- Products ---------------------------------------------------------------------

  // this = this x other: applies this first, then other. kind |= other.kind.
  void Multiply(const Matrix& other);
  Matrix& PostMultiply(const Matrix& other) { Multiply(other); return *this; }
  // this = other x this. kind |= other.kind.
  void PreMultiply(const Matrix& other);
  // Gauss-Jordan inverse in place with partial pivoting; a singular matrix becomes the
  // identity. The kind is 0 afterwards.
  void Invert();
  Matrix& InvertInPlace() { Invert(); return *this; }

  // --- Transforms (out may be the same vector as the input) -------------------------

  // out = p x M with the translation, no perspective division.
  void TransformPoint(const Vec& p, Vec& out) const {
    const float x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
    const float y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
    const float z = p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2];
    out.x = x;
    out.y = y;
    out.z = z;
  }
  // TransformPoint in place for n points.
  void TransformPoints(Vec* points, int n) const {
    for (int i = 0; i < n; ++i) TransformPoint(points[i], points[i]);
  }
  // out = v x M without the translation.
  void TransformVector(const Vec& v, Vec& out) const {
    const float x = v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0];
    const float y = v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1];
    const float z = v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2];
    out.x = x;
    out.y = y;
    out.z = z;
  }
  // out = v x transpose(upper 3x3): the inverse rotation for a pure rotation.
  void TransformVectorTransposed(const Vec& v, Vec& out) const {
    const float x = m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z;
    const float y = m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z;
    const float z = m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z;
    out.x = x;
    out.y = y;
    out.z = z;
  }
  // Undoes TransformPoint exactly for a rotation with translation and uniform scale: the
  // translation is removed, the rotation transposed, and with the scale flag each axis is
  // divided by the squared length of its column.
  void InverseTransformPoint(const Vec& p, Vec& out) const;

  // --- Getters ----------------------------------------------------------------------

  Vec GetAxisX() const { return Vec(m[0][0], m[0][1], m[0][2]); }
  Vec GetAxisY() const { return Vec(m[1][0], m[1][1], m[1][2]); }
  Vec GetAxisZ() const { return Vec(m[2][0], m[2][1], m[2][2]); }
  Vec GetTranslation() const { return Vec(m[3][0], m[3][1], m[3][2]); }
  // Row 2, row 0, row 1 and the translation, in that argument order.
  void GetAxes(Vec& a, Vec& b, Vec& c, Vec& d) const {
    a = GetAxisZ();
    b = GetAxisX();
    c = GetAxisY();
    d = GetTranslation();
  }
  // The lengths of rows 0, 1 and 2.
  Vec GetScale() const { return Vec(GetAxisX().Length(), GetAxisY().Length(), GetAxisZ().Length()); }
  Vec GetEulerAngles() const;
  // Inverse of FromEuler / FromEulerRotating, in degrees.
  void ToEuler(Vec& angles) const;
  void ToEulerRotating(Vec& angles) const;

  float m[4][4];  // m[row][column]
  int32_t kind;
};
