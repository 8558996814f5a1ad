// Matrix: construction, products, Gauss-Jordan inversion, Euler conversions and persistence.
#include "core/matrix.h"

#include <cmath>

#include "core/type_io.h"

namespace {

void SetIdentity(float m[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = (r == c) ? 1.0f : 0.0f;
}

// out = a x b; out may be neither a nor b.
void Product(const float a[4][4], const float b[4][4], float out[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
}

void CopyElements(const float from[4][4], float to[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) to[r][c] = from[r][c];
}

bool IsUnitScale(const Vec& s) { return s.x == 1.0f && s.y == 1.0f && s.z == 1.0f; }
bool IsZero(const Vec& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Cosine and sine of each Euler angle (degrees), x then y then z.
struct CosSin3 {
  float cx, sx, cy, sy, cz, sz;
};
CosSin3 AngleCosSin(const Vec& angles) {
  const float ax = angles.x * Matrix::kDegreesToRadians;
  const float ay = angles.y * Matrix::kDegreesToRadians;
  const float az = angles.z * Matrix::kDegreesToRadians;
  return {std::cos(ax), std::sin(ax), std::cos(ay), std::sin(ay), std::cos(az), std::sin(az)};
}

}  // namespace

CRF_REGISTER_TYPE(Matrix, "Matrix", DefaultFactory<Matrix>, Type::ClassRecord());

Matrix::Matrix() : kind(kIdentity) { SetIdentity(m); }

Matrix::Matrix(const Matrix& other) : Type() { Assign(other); }

Matrix::Matrix(const Vec& vec, int32_t kind_) : Matrix() {
  switch (kind_) {
    case kTranslation: MakeTranslation(vec); break;
    case kScale: MakeScale(vec); break;
    case kRotationX: MakeAxisRotation(kRotationX, vec.x); break;
    case kRotationY: MakeAxisRotation(kRotationY, vec.y); break;
    case kRotationZ: MakeAxisRotation(kRotationZ, vec.z); break;
    case kRotation: FromEulerRotating(vec); break;
    default: break;  // identity, kind 0
  }
}

Matrix::Matrix(const Vec& angles, const Vec& translation, const Vec& scale) : Matrix() {
  SetTransform(angles, translation, scale);
}

Matrix::Matrix(const Vec& position, const Vec& angles) : Matrix() { MakeView(position, angles); }

TypeRecord* Matrix::GetType() { return ClassRecord(); }

void Matrix::Assign(const Matrix& other) {
  CopyElements(other.m, m);
  kind = other.kind;
}

void Matrix::MakeIdentity() {
  SetIdentity(m);
  kind = kIdentity;
}

void Matrix::MakeAxisRotation(int32_t kind_, float degrees) {
  SetIdentity(m);
  const float a = degrees * kDegreesToRadians;
  const float c = std::cos(a);
  const float s = std::sin(a);
  if (kind_ == kRotationX) {
    m[1][1] = c;  m[1][2] = s;
    m[2][1] = -s; m[2][2] = c;
  } else if (kind_ == kRotationY) {
    m[0][0] = c;  m[0][2] = -s;
    m[2][0] = s;  m[2][2] = c;
  } else {
    m[0][0] = c;  m[0][1] = s;
    m[1][0] = -s; m[1][1] = c;
  }
  kind = kind_;
}

void Matrix::MakeScale(const Vec& scale) {
  SetIdentity(m);
  m[0][0] = scale.x;
  m[1][1] = scale.y;
  m[2][2] = scale.z;
  kind = kScale;
}

void Matrix::MakeTranslation(const Vec& offset) {
  SetIdentity(m);
  m[3][0] = offset.x;
  m[3][1] = offset.y;
  m[3][2] = offset.z;
  kind = kTranslation;
}

void Matrix::SetTransform(const Vec& angles, const Vec& translation, const Vec& scale) {
  if (IsUnitScale(scale))
    MakeIdentity();
  else
    MakeScale(scale);
  if (!IsZero(angles)) {
    Matrix rotation;
    rotation.FromEuler(angles);
    Multiply(rotation);
  }
  // The translation flag is set even for a zero translation.
  SetTranslation(translation);
}

void Matrix::MakeView(const Vec& position, const Vec& angles) {
  if (IsZero(position)) {
    FromEulerRotating(angles);
    return;
  }
  Vec back;
  position.Negated(back);
  MakeTranslation(back);
  if (!IsZero(angles)) {
    Matrix rotation;
    rotation.FromEulerRotating(angles);
    Multiply(rotation);
  }
}

void Matrix::ReplaceScale(const Vec& scale) {
  Vec angles;
  ToEuler(angles);
  const Vec translation = GetTranslation();
  SetTransform(angles, translation, scale);
}

void Matrix::ReplaceRotation(const Vec& angles) {
  const Vec scale = GetScale();
  const Vec translation = GetTranslation();
  SetTransform(angles, translation, scale);
}

void Matrix::MakeAxisAngle(const Vec& axis, float radians) {
  SetIdentity(m);
  kind = kRotation;
  const float length = axis.Length();
  // An axis of zero length names no direction: leave the identity rather than NaNs.
  if (!(length > 0.0f)) return;
  const float ux = axis.x / length;
  const float uy = axis.y / length;
  const float uz = axis.z / length;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  const float t = 1.0f - c;
  // R = c I + t u u^T + s K, K rows (0, uz, -uy), (-uz, 0, ux), (uy, -ux, 0).
  m[0][0] = c + t * ux * ux;
  m[0][1] = t * ux * uy + s * uz;
  m[0][2] = t * ux * uz - s * uy;
  m[1][0] = t * uy * ux - s * uz;
  m[1][1] = c + t * uy * uy;
  m[1][2] = t * uy * uz + s * ux;
  m[2][0] = t * uz * ux + s * uy;
  m[2][1] = t * uz * uy - s * ux;
  m[2][2] = c + t * uz * uz;
}

void Matrix::FromEuler(const Vec& angles) {
  const auto [cx, sx, cy, sy, cz, sz] = AngleCosSin(angles);
  SetIdentity(m);
  // RotX(x) x RotY(y) x RotZ(z) multiplied out.
  m[0][0] = cy * cz;
  m[0][1] = cy * sz;
  m[0][2] = -sy;
  m[1][0] = sx * sy * cz - cx * sz;
  m[1][1] = sx * sy * sz + cx * cz;
  m[1][2] = sx * cy;
  m[2][0] = cx * sy * cz + sx * sz;
  m[2][1] = cx * sy * sz - sx * cz;
  m[2][2] = cx * cy;
  kind = kRotation;
}

void Matrix::FromEulerRotating(const Vec& angles) {
  const auto [cx, sx, cy, sy, cz, sz] = AngleCosSin(angles);
  SetIdentity(m);
  // RotZ(z) x RotY(y) x RotX(x) multiplied out.
  m[0][0] = cz * cy;
  m[0][1] = sz * cx + cz * sy * sx;
  m[0][2] = sz * sx - cz * sy * cx;
  m[1][0] = -sz * cy;
  m[1][1] = cz * cx - sz * sy * sx;
  m[1][2] = cz * sx + sz * sy * cx;
  m[2][0] = sy;
  m[2][1] = -cy * sx;
  m[2][2] = cy * cx;
  kind = kRotation;
}

void Matrix::Multiply(const Matrix& other) {
  float result[4][4];
  Product(m, other.m, result);
  CopyElements(result, m);
  kind |= other.kind;
}

void Matrix::PreMultiply(const Matrix& other) {
  float result[4][4];
  Product(other.m, m, result);
  CopyElements(result, m);
  kind |= other.kind;
}

// Input: this matrix. Output: its inverse, or the identity when a pivot is 0; kind 0.
void Matrix::Invert() {
  float work[4][4];
  CopyElements(m, work);
  MakeIdentity();
  for (int c = 0; c < 4; ++c) {
    // Partial pivoting: the largest magnitude in column c at or below row c; the upper
    // row wins a tie.
    int pivotRow = c;
    float best = std::fabs(work[c][c]);
    for (int r = c + 1; r < 4; ++r) {
      const float a = std::fabs(work[r][c]);
      if (a > best) {
        best = a;
        pivotRow = r;
      }
    }
    if (pivotRow != c) {
      for (int k = 0; k < 4; ++k) {
        float t = work[c][k]; work[c][k] = work[pivotRow][k]; work[pivotRow][k] = t;
        t = m[c][k]; m[c][k] = m[pivotRow][k]; m[pivotRow][k] = t;
      }
    }
    const float pivot = work[c][c];
    if (pivot == 0.0f) {
      MakeIdentity();
      return;
    }
    for (int k = 0; k < 4; ++k) {
      work[c][k] /= pivot;
      m[c][k] /= pivot;
    }
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const float factor = work[r][c];
      for (int k = 0; k < 4; ++k) {
        work[r][k] -= factor * work[c][k];
        m[r][k] -= factor * m[c][k];
      }
    }
  }
  kind = kIdentity;
}

void Matrix::InverseTransformPoint(const Vec& p, Vec& out) const {
  const float qx = p.x - m[3][0];
  const float qy = p.y - m[3][1];
  const float qz = p.z - m[3][2];
  float r[3];
  for (int i = 0; i < 3; ++i) r[i] = qx * m[i][0] + qy * m[i][1] + qz * m[i][2];
  if (kind & kScale) {
    float length2[3];
    for (int i = 0; i < 3; ++i) {
      length2[i] = m[0][i] * m[0][i] + m[1][i] * m[1][i] + m[2][i] * m[2][i];
      // A column scaled to nothing has no inverse: the point is left as it was.
      if (length2[i] == 0.0f) {
        out = p;
        return;
      }
    }
    for (int i = 0; i < 3; ++i) r[i] /= length2[i];
  }
  out.x = r[0];
  out.y = r[1];
  out.z = r[2];
}

Vec Matrix::GetEulerAngles() const {
  Vec angles;
  ToEuler(angles);
  return angles;
}

void Matrix::ToEuler(Vec& angles) const {
  const float cy = std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1]);
  float x, y, z;
  if (cy > kEulerDegenerate) {
    x = std::atan2(m[1][2], m[2][2]);
    y = std::atan2(-m[0][2], cy);
    z = std::atan2(m[0][1], m[0][0]);
  } else {
    // Middle angle at +-90 degrees: only x - z is determined; z is taken as 0.
    x = std::atan2(-m[2][1], m[1][1]);
    y = std::atan2(-m[0][2], cy);
    z = 0.0f;
  }
  angles.x = x * kRadiansToDegrees;
  angles.y = y * kRadiansToDegrees;
  angles.z = z * kRadiansToDegrees;
}

void Matrix::ToEulerRotating(Vec& angles) const {
  const float cy = std::sqrt(m[2][2] * m[2][2] + m[2][1] * m[2][1]);
  float x, y, z;
  if (cy > kEulerDegenerate) {
    x = -std::atan2(m[2][1], m[2][2]);
    y = std::atan2(m[2][0], cy);
    z = -std::atan2(m[1][0], m[0][0]);
  } else {
    // Middle angle at +-90 degrees: only x + z is determined; x is taken as 0.
    x = 0.0f;
    y = std::atan2(m[2][0], cy);
    z = std::atan2(m[0][1], m[1][1]);
  }
  angles.x = x * kRadiansToDegrees;
  angles.y = y * kRadiansToDegrees;
  angles.z = z * kRadiansToDegrees;
}

int Matrix::Read(TypeIO& stream) {
  int32_t reserved = 0;
  int32_t readKind = 0;
  stream.ReadInt(reserved).ReadInt(readKind);
  if (!stream.Good()) return 0;
  // Read into a copy so that a short stream leaves this matrix as it was.
  float elements[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!stream.GetFloat(&elements[r][c])) return 0;
  CopyElements(elements, m);
  kind = readKind;
  return 1;
}

int Matrix::Write(TypeIO& stream) {
  stream.WriteInt(0).WriteInt(kind);
  if (!stream.Good()) return 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!stream.PutFloat(m[r][c])) return 0;
  return 1;
}
