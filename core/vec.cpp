// Vec: registration and persistence of the three-float vector.
#include "core/vec.h"

#include <new>

#include "core/type.h"
#include "core/type_io.h"

// No registry parent and no Type factory: see Vec::ClassRecord.
CRF_REGISTER_TYPE(Vec, "Vec", nullptr, nullptr);

Vec* Vec::Create() { return new (std::nothrow) Vec(); }

int Vec::Read(TypeIO& stream) {
  float v[3];
  for (float& f : v)
    if (!stream.GetFloat(&f)) return 0;
  x = v[0];
  y = v[1];
  z = v[2];
  return 1;
}

int Vec::Write(TypeIO& stream) const {
  return stream.PutFloat(x) && stream.PutFloat(y) && stream.PutFloat(z) ? 1 : 0;
}
