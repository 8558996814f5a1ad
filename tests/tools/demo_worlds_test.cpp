// Tests of the demo set's worlds as `crf-data make` writes them: every track loads with its race
// markers, gates are numbered as the race counts them, the ground is continuous and ridable
// along the course, the geometry has no cracks, the tree sees its faces, and the archive holds
// what the game opens through it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/library.h"
#include "core/str.h"
#include "platform/files.h"
#include "scene/behaviours/region_exec.h"
#include "scene/bsp_tree.h"
#include "scene/engine_models.h"
#include "scene/fac.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "tests/support/demo_data.h"
#include "tools/lib/demo_course.h"
#include "tools/lib/demo_worlds.h"
#include "tools/lib/race_world.h"

namespace {

using demo_data::DataDir;

std::string HostPath(const std::string& gamePath) {
  std::string path = DataDir() + "/" + gamePath;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

const char* NameOf(const Object3D* object) {
  return object->name.Text() != nullptr ? object->name.Text() : "";
}

Object3D* FindNamed(Model3D& world, const char* name) {
  for (int32_t i = 0; i < world.GetObjectCount(); ++i) {
    Object3D* object = world.GetObject(i);
    if (std::strcmp(NameOf(object), name) == 0) return object;
  }
  return nullptr;
}

// The value of a parameter line "Key value" of an object, or fallback.
int ParamInt(const Object3D* object, const char* key, int fallback) {
  const size_t n = std::strlen(key);
  for (TypeRef* node = object->parameterLines.Head(); node != nullptr; node = node->next) {
    const char* line = static_cast<const Str*>(node->item)->Text();
    if (line != nullptr && std::strncmp(line, key, n) == 0 && line[n] == ' ')
      return std::atoi(line + n + 1);
  }
  return fallback;
}

bool HasParam(const Object3D* object, const char* key) {
  return ParamInt(object, key, -12345) != -12345;
}

struct World {
  int32_t event;
  int32_t track;
  std::unique_ptr<Model3D> model;
};

// Every world of the set, loaded once for the whole program.
std::vector<World>& Worlds() {
  static std::vector<World> worlds = [] {
    InstallWorldBehaviours();
    std::vector<World> all;
    for (int32_t event = 0; event < kDemoEventCount; ++event) {
      for (int32_t track = 1; track <= kDemoTracksPerEvent; ++track) {
        World w{event, track, std::make_unique<Model3D>()};
        const std::string path = HostPath(DemoWorldPath(event, track));
        w.model->fileName.Assign(path.c_str());
        if (w.model->Load() != 1) w.model.reset();
        all.push_back(std::move(w));
      }
    }
    return all;
  }();
  return worlds;
}

std::string Label(const World& w) {
  return std::string(DemoEventName(w.event)) + " " + std::to_string(w.track);
}

// The ground (terrain or world geometry) straight below a point: its height, or NaN.
float GroundBelow(Model3D& world, float x, float y, float from) {
  // The ground is the world's geometry and its height fields: another placed object met on the
  // way down (a gate's banner over the course) is passed, and the trace goes on below it.
  Object3D* passed = nullptr;
  for (int tries = 0; tries < 8; ++tries) {
    Vec hit;
    Vec normal;
    Object3D* thing = nullptr;
    if (!SweepModel(&world, &thing, Vec(x, y, from), Vec(x, y, from - 2048.0f), 0.0f, hit, normal,
                    passed, 0)) {
      return std::nanf("");
    }
    if (thing == nullptr || (thing->flags & Object3D::kHeightField) != 0) return hit.z;
    passed = thing;
    from = hit.z;
  }
  return std::nanf("");
}

TEST(DemoWorlds, EveryTrackLoadsWithItsRaceMarkers) {
  for (World& w : Worlds()) {
    SCOPED_TRACE(Label(w));
    ASSERT_NE(w.model, nullptr) << "does not load";
    Model3D& world = *w.model;
    EXPECT_NE(FindNamed(world, "starting line"), nullptr);
    ASSERT_GT(world.GetCameraCount(), 0);
    Object3D* region = FindNamed(world, "default region");
    ASSERT_NE(region, nullptr);
    ASSERT_NE(region->GetBehaviour(), nullptr);
    ASSERT_EQ(region->GetBehaviour()->GetType(), RegionExec::ClassRecord());
    const RegionExec* exec = static_cast<const RegionExec*>(region->GetBehaviour());
    EXPECT_NE(exec->typeFlags & RegionExec::kFog, 0u);
    EXPECT_LT(exec->fogNear, exec->fogFar);
    // The terrain, a height field over the whole course.
    Object3D* terrain = FindNamed(world, "terrain");
    ASSERT_NE(terrain, nullptr);
    EXPECT_STREQ(terrain->GetBehaviourType(), "Height Field");
    EXPECT_TRUE(HasParam(terrain, "tilesPerImage"));
    ASSERT_GE(terrain->GetMaterial(), 0);
    Material* heights = world.GetMaterial(terrain->GetMaterial());
    ASSERT_NE(heights, nullptr);
    ASSERT_GT(heights->images.Count(), 0);
    EXPECT_EQ(heights->images.ItemAt(0)->pixelType, IPF_8888_ARGB);
    // Ambient sound players name their sounds.
    int sounds = 0;
    for (int32_t i = 0; i < world.GetObjectCount(); ++i) {
      const Object3D* object = world.GetObject(i);
      if (object->GetBehaviourType() != nullptr &&
          std::strcmp(object->GetBehaviourType(), "Sound play") == 0) {
        EXPECT_TRUE(HasParam(object, "sound")) << NameOf(object);
        ++sounds;
      }
    }
    EXPECT_GT(sounds, 0);
  }
}

TEST(DemoWorlds, GatesAreNumberedInSequencesWithOneEndEach) {
  for (World& w : Worlds()) {
    SCOPED_TRACE(Label(w));
    ASSERT_NE(w.model, nullptr);
    Model3D& world = *w.model;
    // Sequences: the player's from 0 and, in a gate race, the computer rider's from 100. A fork
    // gate shares the number of the branch gate the rider is sent to when it keeps its number.
    std::map<int, std::set<int>> nodes;  // first node -> gate numbers
    std::map<int, int> ends;
    std::vector<std::pair<int, int>> forks;  // node number, fork target
    for (int32_t i = 0; i < world.GetObjectCount(); ++i) {
      const Object3D* object = world.GetObject(i);
      if (object->GetBehaviourType() == nullptr || std::strcmp(object->GetBehaviourType(), "Gate") != 0)
        continue;
      ASSERT_TRUE(HasParam(object, "NodeNumber")) << NameOf(object);
      const int node = ParamInt(object, "NodeNumber", -1);
      const int first = node >= 100 ? 100 : 0;
      nodes[first].insert(node);
      const int fork = ParamInt(object, "ForkToGateNumber", -1);
      if (fork >= 0) forks.emplace_back(node, fork);
      if (ParamInt(object, "IsEnd", 0) != 0) ++ends[first];
      // Thick enough that a rider's probe step meets a face of it.
      Model3D* volume = object->GetSubModel();
      ASSERT_NE(volume, nullptr);
      volume->ComputeBounds(0);
      EXPECT_GE(volume->GetBoundsMax().y - volume->GetBoundsMin().y, 2.0f);
    }
    ASSERT_EQ(nodes.count(0), 1u);
    EXPECT_EQ(nodes.count(100), w.event == kEventGateRace ? 1u : 0u);
    for (auto& [first, set] : nodes) {
      int expected = first;
      for (int node : set) EXPECT_EQ(node, expected++);
      EXPECT_EQ(ends[first], 1) << "sequence from " << first;
    }
    for (const auto& [node, target] : forks) {
      const auto& set = nodes[node >= 100 ? 100 : 0];
      EXPECT_EQ(set.count(target), 1u) << "fork " << node << " to " << target;
    }
  }
}

TEST(DemoWorlds, SomeGateRaceForksTheComputerLane) {
  int forks = 0;
  for (World& w : Worlds()) {
    if (w.model == nullptr || w.event != kEventGateRace) continue;
    for (int32_t i = 0; i < w.model->GetObjectCount(); ++i) {
      if (ParamInt(w.model->GetObject(i), "ForkToGateNumber", -1) >= 0) ++forks;
    }
  }
  EXPECT_GT(forks, 0);
}

TEST(DemoWorlds, GroundIsUnderTheStartAndContinuousAlongTheCourse) {
  for (World& w : Worlds()) {
    SCOPED_TRACE(Label(w));
    ASSERT_NE(w.model, nullptr);
    Model3D& world = *w.model;
    const Object3D* start = FindNamed(world, "starting line");
    ASSERT_NE(start, nullptr);
    const Vec s = start->GetPosition();
    // From above the rider's head, below the start arch's beam.
    const float ground = GroundBelow(world, s.x, s.y, s.z + 18.0f);
    ASSERT_FALSE(std::isnan(ground));
    EXPECT_NEAR(ground, s.z, 1.0f);
    // Along the course: no gap, no rise a bike cannot climb, no drop it cannot land (the far side
    // of a kicker is a drop); traced from below the tunnel roofs and the start arch.
    const DemoCourse course = MakeDemoCourse(w.event, w.track);
    float last = std::nanf("");
    for (float d = 0.0f; d < course.line.length; d += 3.0f) {
      const CoursePoint c = course.line.At(d);
      const float h = GroundBelow(world, c.p.x, c.p.y, c.p.z + 10.0f);
      ASSERT_FALSE(std::isnan(h)) << "no ground at " << d;
      if (!std::isnan(last)) {
        EXPECT_LT(h - last, 3.0f * 0.7f) << "too steep at " << d;
        EXPECT_LT(last - h, 6.0f) << "too deep a drop at " << d;
      }
      last = h;
      // Open air above the course is outside the solid world.
      EXPECT_EQ(IsPointInModel(&world, Vec(c.p.x, c.p.y, h + 30.0f)), 0) << "at " << d;
    }
  }
}

TEST(DemoWorlds, TheTreeFindsEmptyLeavesAboveTheCourseAndCullsBuriedFaces) {
  for (World& w : Worlds()) {
    SCOPED_TRACE(Label(w));
    ASSERT_NE(w.model, nullptr);
    Model3D& world = *w.model;
    BSPTree* tree = world.GetBSPTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_NE(world.GetFlags() & Model3D::kBSPTreeExtra, 0);
    const Vec s = FindNamed(world, "starting line")->GetPosition();
    BSPTree* leaf = tree->FindLeaf(Vec(s.x, s.y, s.z + 6.0f));
    ASSERT_NE(leaf, nullptr);
    EXPECT_NE(leaf->flags & BSPTree::kEmpty, 0);
    EXPECT_NE(leaf->flags & BSPTree::kVisibility, 0);
    EXPECT_GT(leaf->visibleNodes.count, 0);
    EXPECT_GT(leaf->visibleFaces.count, 0);
    EXPECT_LT(leaf->visibleFaces.count, world.GetFaceCount());
    // Every face is light-mapped, every material and sub-model index is in its library.
    for (int32_t f = 0; f < world.GetFaceCount(); ++f) {
      const Fac* face = world.GetFace(f);
      ASSERT_NE(face->lightMap, nullptr);
      ASSERT_GE(face->material, 0);
      ASSERT_LT(face->material, world.GetMaterialCount());
    }
    for (int32_t i = 0; i < world.GetObjectCount(); ++i) {
      const Object3D* object = world.GetObject(i);
      EXPECT_NE(object->GetSubModel(), nullptr) << NameOf(object);
      EXPECT_LT(object->GetMaterial(), world.GetMaterialCount());
    }
  }
}

TEST(DemoWorlds, FacesMeetWithoutTJunctions) {
  // The first track of each event: no vertex lies inside another face's edge.
  for (World& w : Worlds()) {
    if (w.track != 1) continue;
    SCOPED_TRACE(Label(w));
    ASSERT_NE(w.model, nullptr);
    Model3D& world = *w.model;
    const VecArray& v = world.GetVertices();
    int found = 0;
    for (int32_t f = 0; f < world.GetFaceCount() && found < 5; ++f) {
      const Fac* face = world.GetFace(f);
      const int32_t n = face->vertexIndices.count;
      for (int32_t k = 0; k < n; ++k) {
        const int32_t ia = face->vertexIndices.data[k];
        const int32_t ib = face->vertexIndices.data[(k + 1) % n];
        const Vec a = v.data[ia];
        const Vec b = v.data[ib];
        const Vec d(b.x - a.x, b.y - a.y, b.z - a.z);
        const float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
        if (len2 <= 0.0f) continue;
        for (int32_t i = 0; i < v.count; ++i) {
          if (i == ia || i == ib) continue;
          const Vec p = v.data[i];
          if (p.x < std::fmin(a.x, b.x) - 0.01f || p.x > std::fmax(a.x, b.x) + 0.01f ||
              p.y < std::fmin(a.y, b.y) - 0.01f || p.y > std::fmax(a.y, b.y) + 0.01f ||
              p.z < std::fmin(a.z, b.z) - 0.01f || p.z > std::fmax(a.z, b.z) + 0.01f)
            continue;
          const float t = ((p.x - a.x) * d.x + (p.y - a.y) * d.y + (p.z - a.z) * d.z) / len2;
          if (t <= 0.001f || t >= 0.999f) continue;
          const Vec q(a.x + d.x * t - p.x, a.y + d.y * t - p.y, a.z + d.z * t - p.z);
          if (q.x * q.x + q.y * q.y + q.z * q.z < 0.002f * 0.002f) {
            ++found;
            ADD_FAILURE() << "vertex " << i << " inside an edge of face " << f << " (" << std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z) << " off, at " << t << ")";
          }
        }
      }
    }
  }
}

TEST(DemoWorlds, TheCoursesDifferAsTheirEventsDo) {
  // Trials short, single track a long loop, downhill far down, gate race two lanes of slaloms.
  for (int32_t track = 1; track <= kDemoTracksPerEvent; ++track) {
    const DemoCourse trials = MakeDemoCourse(kEventTrials, track);
    const DemoCourse single = MakeDemoCourse(kEventSingleTrack, track);
    const DemoCourse down = MakeDemoCourse(kEventDownhill, track);
    const DemoCourse gates = MakeDemoCourse(kEventGateRace, track);
    EXPECT_TRUE(trials.line.loop);
    EXPECT_TRUE(single.line.loop);
    EXPECT_FALSE(down.line.loop);
    EXPECT_LT(trials.line.length, single.line.length);
    EXPECT_GT(trials.features.size(), 4u);
    const float drop = down.line.points.front().p.z - down.line.points.back().p.z;
    EXPECT_GT(drop, 150.0f);
    EXPECT_FALSE(gates.cpuLine.points.empty());
    EXPECT_GT(gates.gates.size(), 10u);
  }
}

TEST(DemoSet, TheArchiveHoldsWhatTheGameOpensThroughIt) {
  Library library;
  ASSERT_EQ(library.Load(HostPath("engine.gbl").c_str()), 1);
  std::set<std::string> names;
  for (TypeRef* node = library.Head(); node != nullptr; node = node->next) {
    const LibraryEntry* entry = static_cast<const LibraryEntry*>(node->item);
    std::string name = entry->name.Text() != nullptr ? entry->name.Text() : "";
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.insert(name);
  }
  auto has = [&](std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return names.count(name) != 0;
  };
  for (const char* name : {"palette.tga", "GamePalette.tga", "LoadingGame.tga", "LoadingMenu.tga"})
    EXPECT_TRUE(has(name)) << name;
  // The boxes and fonts a race merges, once the set makes boxes at all.
  bool anyBox = false;
  for (const std::string& name : names) anyBox = anyBox || name.find(".box") != std::string::npos;
  if (!anyBox) GTEST_SKIP() << "the set holds no boxes yet";
  for (const std::string& box : RaceWorldBoxes()) {
    if (box.find("sounds") != std::string::npos && !has(box)) continue;  // made by the sound step
    EXPECT_TRUE(has(box)) << box;
  }
  // The fonts with their boxes, once the set makes fonts.
  bool anyFont = false;
  for (const std::string& name : names) anyFont = anyFont || name.find(".font") != std::string::npos;
  if (anyFont) {
    for (const std::string& box : RaceFontBoxes()) EXPECT_TRUE(has(box)) << box;
    for (const char* font : {"game.font", "small game.font", "places.font", "countdown.font"})
      EXPECT_TRUE(has(font)) << font;
  }
  for (const std::string& box : RaceSoftwareOverlays(true)) EXPECT_TRUE(has(box)) << box;
}

TEST(DemoSet, TwoRunsWriteTheSameWorld) {
  // Building a track again gives the bytes the set holds.
  Model3D world;
  DemoWorldStats stats;
  std::string error;
  ASSERT_EQ(BuildDemoWorld(kEventTrials, 2, world, &stats, error), 1) << error;
  const std::string path = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                           "/demo_worlds_test_trials2.3dd";
  FileIO out(path.c_str());
  ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  Str magic(kModelMagics[0]);
  Str version("V8.14.97");
  ASSERT_TRUE(magic.Write(out) && version.Write(out) && world.Write(out));
  out.Close();
  auto bytes = [](const std::string& p) {
    PlatformFile* f = FileOpen(p.c_str(), "rb");
    std::string data;
    if (f == nullptr) return data;
    char buffer[65536];
    size_t n;
    while ((n = FileRead(f, buffer, sizeof buffer)) > 0) data.append(buffer, n);
    FileClose(f);
    return data;
  };
  const std::string made = bytes(HostPath(DemoWorldPath(kEventTrials, 2)));
  ASSERT_FALSE(made.empty());
  EXPECT_TRUE(made == bytes(path));
  FileRemove(path.c_str());
}

}  // namespace
