// RiderWorld: small race worlds built in code for the rider and race tests and benchmarks: a
// compiled floor, optional walls and ramps, the rider, trick, crash and bike models with key
// frames, gate objects with their parameter lines, and the one-machine server.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio_net/local_server.h"
#include "core/str.h"
#include "game/race/game_behaviours.h"
#include "game/race/gate_exec.h"
#include "game/rider/crf_exec.h"
#include "game/rider/rider_tables.h"
#include "game/rider/wipeout_exec.h"
#include "scene/bsp_tree.h"
#include "scene/collision.h"
#include "scene/engine_models.h"
#include "scene/engine_objects.h"
#include "scene/key_frame.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "tools/lib/bsp_compiler.h"

namespace rider_world {

// The game's creators, registered once per test program.
inline void RegisterRiderCreators() {
  static bool done = false;
  if (done) return;
  done = true;
  InstallGameBehaviours();
}

struct GateSpec {
  Vec position;
  float heading = 0.0f;  // degrees about z; the gate's Y axis is the way through
  int32_t node = 0;
  float speed = 35.0f;
  bool isEnd = false;
  int32_t forkTo = -1;
  int32_t forkWeight = 50;
};

class RiderWorld {
public:
  // Key frames of the trick and crash models (at 20 frames per second one second of motion).
  static constexpr int32_t kTrickFrames = 20;

  // withModels false leaves out the rider, trick, crash and bike models.
  explicit RiderWorld(bool withModels = true) {
    objectPool.Clear();
    RegisterRiderCreators();
    world = new Model3D();
    if (withModels) AddModels();
    gateModel = AddBoxModel("gate box", Vec(-15.0f, -1.0f, -1.0f), Vec(50.0f, 1.0f, 12.0f));
  }
  ~RiderWorld() {
    if (server != nullptr) {
      server->StopSession();
      server->AttachModel(nullptr);
    }
    world->SetServer(nullptr);
    delete world;
    delete server;
    objectPool.Clear();
  }
  RiderWorld(const RiderWorld&) = delete;
  RiderWorld& operator=(const RiderWorld&) = delete;

  // Solid boxes, compiled into the world's BSP tree by Compile.
  void AddSolid(const Vec& lo, const Vec& hi) { brushes.AddBox(lo, hi); }
  // A wedge rising along +y from (x0..x1, y0) at height 0 to height h at y1.
  void AddRamp(float x0, float x1, float y0, float y1, float h) {
    std::vector<Plane> planes;
    auto plane = [&](Vec n, const Vec& p) {
      const float len = n.Length();
      n = Vec(n.x / len, n.y / len, n.z / len);
      Plane q;
      q.normal = n;
      q.distance = n.x * p.x + n.y * p.y + n.z * p.z;
      planes.push_back(q);
    };
    plane(Vec(-1, 0, 0), Vec(x0, 0, 0));
    plane(Vec(1, 0, 0), Vec(x1, 0, 0));
    plane(Vec(0, 0, -1), Vec(0, 0, -1.0f));
    plane(Vec(0, 1, 0), Vec(0, y1, 0));
    plane(Vec(0, -h, y1 - y0), Vec(0, y0, 0));  // the slope's outward normal
    plane(Vec(0, -1, 0), Vec(0, y0 - 0.5f, 0));
    brushes.AddConvexBrush(planes);
  }
  // A floor z in [-5, 0] over [-size, size]^2 plus everything added before.
  void Compile(float size = 1000.0f) {
    brushes.AddBox(Vec(-size, -size, -5.0f), Vec(size, size, 0.0f));
    BSPTree* tree = new BSPTree(world);
    CompileBSP(brushes, world->vertices, world->faces, *tree);
    world->bspTree = tree;
    world->flags |= Model3D::kHasBSPTree;
  }

  Model3D* AddBoxModel(const char* name, const Vec& lo, const Vec& hi) {
    Model3D* box = new Model3D(Model3D::kConstructed | RayIntersectsData::kModelBox, world);
    box->InsertVertex(lo, -1);
    box->InsertVertex(hi, -1);
    box->name.Assign(name);
    world->InsertSubModel(box, -1);
    return box;
  }
  // A sub-model with frames key frames linked by links (frame i to links[i]).
  Model3D* AddAnimated(const std::string& name, const std::vector<int32_t>& links) {
    Model3D* sub = new Model3D(Model3D::kConstructed, world);
    sub->InsertVertex(Vec(-0.5f, -1.0f, 0.0f), -1);
    sub->InsertVertex(Vec(0.5f, 1.0f, 5.0f), -1);
    for (size_t i = 0; i < links.size(); ++i) {
      KeyFrame* frame = new KeyFrame();
      frame->nextFrame = links[i];
      frame->positions.Append(Vec(-0.5f, -1.0f, 0.0f));
      frame->positions.Append(Vec(0.5f, 1.0f, 2.0f + 0.1f * static_cast<float>(i)));
      sub->GetKeyFrames().Append(frame);
    }
    sub->name.Assign(name.c_str());
    world->InsertSubModel(sub, -1);
    return sub;
  }
  // Frames 0..n-1 in a row, the last one back to frame 0 (the end of the animation).
  static std::vector<int32_t> Run(int32_t n) {
    std::vector<int32_t> links;
    for (int32_t i = 0; i < n; ++i) links.push_back(i + 1 < n ? i + 1 : 0);
    return links;
  }
  // Seven poses of twelve frames, each looping within itself.
  static std::vector<int32_t> Poses() {
    std::vector<int32_t> links;
    for (int32_t p = 0; p < kPoseCount; ++p) {
      for (int32_t f = 0; f < kFramesPerPose; ++f) {
        const int32_t i = p * kFramesPerPose + f;
        links.push_back(f + 1 < kFramesPerPose ? i + 1 : p * kFramesPerPose + 1);
      }
    }
    return links;
  }
  void AddModels() {
    InitRiderTables();
    for (const char* name : {kMaleSitAnimation, kFemaleSitAnimation, kMaleStandAnimation,
                             kFemaleStandAnimation}) {
      AddAnimated(name, Poses());
    }
    for (int32_t s = 1; s < kStateCount; ++s) {
      for (int male = 0; male < 2; ++male) {
        const char* name = AnimationNameFor(s, male);
        if (name[0] != '\0') AddAnimated(name, Run(kTrickFrames));
      }
    }
    for (const BikeSpec& bike : riderTables.bikes) {
      AddBoxModel(bike.frameModel, Vec(-0.2f, -3.0f, 0.3f), Vec(0.2f, 1.0f, 2.5f));
      AddBoxModel(bike.forkModel, Vec(-0.1f, 0.5f, 0.5f), Vec(0.1f, 1.0f, 2.5f));
    }
    AddBoxModel("wheel", Vec(-0.1f, -1.08f, -1.08f), Vec(0.1f, 1.08f, 1.08f));
    AddBoxModel("gears", Vec(-0.1f, -0.3f, -0.3f), Vec(0.1f, 0.3f, 0.3f));
    AddBoxModel("shadow", Vec(-1.0f, -3.0f, 0.0f), Vec(1.0f, 3.0f, 0.01f));
    AddBoxModel(kMissedGateMarker, Vec(-1.0f, -1.0f, -1.0f), Vec(1.0f, 1.0f, 1.0f));
    for (int skin = 1; skin <= 6; ++skin) {
      for (const char* form : {"mskin%d", "fskin%d"}) {
        char name[16];
        std::snprintf(name, sizeof name, form, skin);
        Material* m = new Material();
        m->name.Assign(name);
        world->InsertMaterial(m, -1);
      }
    }
  }

  Object3D* AddGate(const GateSpec& g) {
    Object3D* gate = new Object3D(world, 0, nullptr, world->GetSubModels()->IndexOf(gateModel),
                                  g.position, Vec(0, 0, g.heading), Vec(1, 1, 1));
    auto line = [gate](const std::string& text) { gate->parameterLines.Append(new Str(text.c_str())); };
    line("SpeedChange " + std::to_string(g.speed));
    line("NodeNumber " + std::to_string(g.node));
    if (g.isEnd) line("IsEnd 1");
    if (g.forkTo >= 0) {
      line("ForkToGateNumber " + std::to_string(g.forkTo));
      line("ForkToGateWeight " + std::to_string(g.forkWeight));
    }
    gate->SetBehaviourType("Gate");
    world->InsertObject(gate, -1);
    return gate;
  }

  // A circle course of count gates of radius r round the origin, run anticlockwise, starting
  // at (r, 0) heading +y; gate k at angle (k + 1) x 360 / count. The starting line lies at the
  // circle's start. firstNode numbers the gates; the last one is the end gate.
  void AddCircleCourse(float r, int32_t count, int32_t firstNode, float speed = 35.0f,
                       float radialShift = 0.0f) {
    for (int32_t k = 0; k < count; ++k) {
      const float a = static_cast<float>(k + 1) * 6.2831853f / static_cast<float>(count);
      GateSpec g;
      g.position = Vec((r + radialShift) * std::cos(a), (r + radialShift) * std::sin(a), 0.0f);
      g.heading = a * 57.29578f;
      g.node = firstNode + k;
      g.speed = speed;
      g.isEnd = k == count - 1;
      AddGate(g);
    }
  }
  Object3D* AddStartingLine(const Vec& position, float heading) {
    Object3D* line = new Object3D(world, 0, nullptr, world->GetSubModels()->IndexOf(gateModel),
                                  position, Vec(0, 0, heading), Vec(1, 1, 1));
    line->name.Assign("starting line");
    world->InsertObject(line, -1);
    return line;
  }

  // A rider object with the "CRF" behaviour placed at the position, heading in degrees.
  CRFExec* AddRider(const Vec& position, float heading, bool computer) {
    Object3D* object = CreateObject(world, nullptr);
    object->SetPosition(position);
    object->SetAngles(Vec(0, 0, heading), 0);
    object->SetBehaviourType("CRF");
    CRFExec* rider = RiderOf(object);
    if (computer && rider != nullptr) rider->flags |= CRFExec::kComputer;
    AddObject(world, object);
    if (rider != nullptr) rider->ResetRaceStats();
    return rider;
  }

  // The one-machine server bound to the world, with a session running (its player object is
  // a rider named "local client").
  void StartServer() {
    server = new LocalServer();
    AttachModelServer(world, server);
    server->StartSession("local client", "CRF");
  }

  Model3D* world = nullptr;
  LocalServer* server = nullptr;
  Model3D* gateModel = nullptr;
  BrushWorld brushes;
};

}  // namespace rider_world
