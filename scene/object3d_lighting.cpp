// Object3D static lighting: lit colours of mesh objects and lit values of height-field cells.
#include "scene/object3d.h"

int Object3D::ComputeLighting(const Matrix& placement) {
  (void)placement;
  return 0;
}
