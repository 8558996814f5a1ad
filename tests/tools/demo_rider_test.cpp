// Demo riders and bikes under the frame light: the renderers light them with one directional
// light, (-1, -1, 1) in the world, and a side turned away from it stays at the floor of 32.
// Seen from behind, as the race camera sees a rider, every heading of the course keeps the
// rider's back and the bike well above that floor.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "render/geometry_processor.h"
#include "scene/engine_models.h"
#include "scene/model3d.h"
#include "tools/lib/demo_bikes.h"
#include "tools/lib/demo_rider.h"

namespace {

// Mean green channel of the frame light, over the normals of the model that face a camera
// behind the rider (the model's forward axis is +y), with the rider heading the given degrees.
float MeanLightFromBehind(const Model3D& model, float heading) {
  Vec light(-1.0f, -1.0f, 1.0f);
  light.Scale(1.0f / light.Length());
  Matrix placed;
  placed.MakeAxisRotation(Matrix::kRotationZ, heading);
  Vec local;
  placed.TransformVectorTransposed(light, local);
  float sum = 0.0f;
  int32_t seen = 0;
  for (int32_t i = 0; i < model.vertexNormals.count; ++i) {
    const Vec& n = model.vertexNormals.data[i];
    if (n.y >= -0.1f) continue;  // not facing the camera behind
    const uint32_t colour = DirectionalLightColour(local, n, kLightFullScale, kLightFullScale,
                                                   kLightFullScale);
    sum += static_cast<float>((colour >> 8) & 0xFF);
    ++seen;
  }
  return seen > 0 ? sum / static_cast<float>(seen) : 0.0f;
}

TEST(DemoRiderLight, EveryHeadingSeenFromBehindIsLit) {
  auto box = std::make_unique<Model3D>();
  ASSERT_EQ(AddDemoSkins(*box, false), 1);
  ASSERT_EQ(AddDemoRiderModels(*box, DemoMaterialIndex(*box, DemoSkinName(true, 1))), 1);
  ASSERT_EQ(AddDemoBikes(*box, false), 1);
  std::vector<std::string> names = {"m_a_pedalsit", "f_a_pedalstand", "m_c_endover"};
  for (int32_t row = 0; row < 8; ++row) {
    names.push_back(DemoBikeFrameName(row));
    names.push_back(DemoBikeForkName(row));
  }
  // The floor is 32; a texture lit at a third of full light still reads as itself.
  constexpr float kLitEnough = 80.0f;
  for (const std::string& name : names) {
    Model3D* model = FindSubModel(box.get(), -1, name.c_str());
    ASSERT_NE(model, nullptr) << name;
    ASSERT_EQ(model->vertexNormals.count, model->GetVertexCount()) << name;
    float darkest = 255.0f;
    float brightest = 0.0f;
    for (int32_t heading = 0; heading < 360; heading += 15) {
      const float level = MeanLightFromBehind(*model, static_cast<float>(heading));
      darkest = std::fmin(darkest, level);
      brightest = std::fmax(brightest, level);
    }
    EXPECT_GT(darkest, kLitEnough) << name;
    // The light still has a side: turning towards it brightens the rider.
    EXPECT_GT(brightest, darkest * 1.5f) << name;
  }
}

}  // namespace
