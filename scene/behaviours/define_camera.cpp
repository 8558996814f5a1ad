// DefineCamera: the camera marker behaviour and its creator "Define camera".
#include "scene/behaviours/define_camera.h"

#include <new>

#include "core/image.h"
#include "render/point.h"
#include "render/render3d.h"
#include "render/view_transform.h"
#include "scene/object3d.h"

// Marks a camera position by drawing one shared icon at the owner's projected position. The
// creator makes the behaviour, sets the owner flags and loads the icon if it is still empty;
// DrawOrTest later draws from that same image. A missing icon only suppresses drawing, and the
// segment test still works.
CRF_REGISTER_TYPE(DefineCamera, "DefineCamera", nullptr, SmartSolid::ClassRecord());

Image& CameraImage() {
  static Image icon;  // built on first use, destroyed at program exit
  return icon;
}

DefineCamera::DefineCamera(Object3D* owner) : SmartSolid(owner) {}

TypeRecord* DefineCamera::GetType() { return ClassRecord(); }

// For position 100.7 and size 33, half is 16 and 84.7 becomes 84. Truncation goes toward zero, so
// -5.5 becomes -5.
int32_t DefineCamera::IconStart(float screenPosition, int32_t size) {
  return static_cast<int32_t>(screenPosition - static_cast<float>(size / 2));
}

int DefineCamera::DrawOrTest(int zero, int pass, void* target) {
  if (pass == kPassTest) return SmartSolid::DrawOrTest(zero, kPassTest, target);
  if (pass != kPassDraw || target == nullptr || owner == nullptr) return 0;

  Render3D* renderer = static_cast<Render3D*>(target);
  Point point;
  renderer->GetCamera()->TransformAndProject(owner->GetPosition(), &point);
  // A non-zero clip code means the position is outside the view, so the whole icon is dropped,
  // even if part of it would reach the screen.
  if (point.clipCode != 0) return 0;

  Image& icon = CameraImage();
  if (icon.width <= 0 || icon.firstRow == nullptr) return 0;
  renderer->DrawImage(IconStart(point.screenX, icon.width), IconStart(point.screenY, icon.height),
                      icon.width, icon.height, &icon, 0, 0, kIconDrawFlags, 1.0f);
  return 0;
}

DefineCameraCreator::DefineCameraCreator() : SmartSolidCreator(kName, kAuthor, kVersion) {}

SmartSolid* DefineCameraCreator::Create(Object3D* owner) {
  DefineCamera* marker = new (std::nothrow) DefineCamera(owner);
  if (marker == nullptr) return nullptr;
  marker->ModifyOwnerFlags(DefineCamera::kOwnerDrawsSelf | DefineCamera::kOwnerCameraMarker, 0);
  Image& icon = CameraImage();
  if (icon.firstRow == nullptr || icon.width == 0) {
    icon.Load(DefineCamera::kIconFileName);  // a failure leaves it empty: nothing is drawn
  }
  return marker;
}

int DefineCameraCreator::DescribeParameters(StrList&) { return 1; }

void RegisterDefineCameraCreator() {
  static DefineCameraCreator creator;  // built on the first call, destroyed at program exit
  RegisterSmartSolidCreator(&creator);
}
