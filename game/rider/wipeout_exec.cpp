// WipeoutExec: crash debris motion and removal, its creator, and the rider's SpawnWipeout that
// throws the body and bike fragments at the end of a crash animation.
#include "game/rider/wipeout_exec.h"

#include <cmath>
#include <new>

#include "game/rider/crf_exec.h"
#include "game/rider/rider_physics.h"
#include "scene/collision.h"
#include "scene/engine_models.h"
#include "scene/engine_objects.h"
#include "scene/key_frame.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/object_node.h"

// Creates crash fragments and moves them until they expire. SpawnWipeout makes up to two objects,
// the body and the bike, attaches the behaviour by name, fills in its velocity, life and rolling
// centre, and adds each object to the world. From then on Update works from those fields: it
// applies gravity, probes for a surface, slides and rolls the owner along it, and queues the
// removal once life runs out. SpawnWipeout copies the rider's motion into the fragments before it
// clears it, so that order must stay.
CRF_REGISTER_TYPE(WipeoutExec, "WipeoutExec", nullptr, SmartSolid::ClassRecord());

namespace {

// The same text as WipeoutCreator::kName; the two must change together, or SpawnWipeout asks for a
// behaviour under a name this creator does not carry.
constexpr const char* kBehaviourName = "Wipeout";
// The body keeps this share of the rider's velocity; the bike keeps it only vertically.
constexpr float kBodyVelocityShare = 0.9f;
// The bike fragment's wheel nodes.
const Vec kDebrisFrontWheel(0.0f, 0.56f, 1.0833f);
const Vec kDebrisRearWheel(0.0f, -2.91f, 1.0833f);

float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Scaled(const Vec& v, float s) { return Vec(v.x * s, v.y * s, v.z * s); }
Vec Plus(const Vec& a, const Vec& b) { return Vec(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec Minus(const Vec& a, const Vec& b) { return Vec(a.x - b.x, a.y - b.y, a.z - b.z); }
Vec Midpoint(const Vec& a, const Vec& b) {
  return Vec(0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z));
}

// The two debris probes from c (1.5 below it, and one foot ahead of that) along d; true with
// the clamped hit fraction and normal on a hit.
bool DebrisQuery(Model3D* world, Object3D* self, const Vec& c, const Vec& d, float& fraction,
                 Vec& normal) {
  // The points are pairs of start and end, so two segments use the first four entries.
  Vec points[8];
  points[0] = Vec(c.x, c.y, c.z - WipeoutExec::kProbeDrop);
  points[1] = Plus(points[0], d);
  points[2] = Vec(c.x, c.y + 1.0f, c.z - WipeoutExec::kProbeDrop);
  points[3] = Plus(points[2], d);
  RayIntersectsData query;
  query.SetSegments(points, 2);
  // The probes start close to the fragment, which is collidable itself, so it has to be left out
  // of its own query.
  query.ignore = self;
  query.flags = WipeoutExec::kQueryFlags;
  const int32_t rc = QueryModelObjects(world, &query);
  if (rc == RayIntersectsData::kNoHit || query.hitObject == nullptr) return false;
  float t = query.nearest;
  fraction = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  normal = query.hitNormal;
  return true;
}

}  // namespace

WipeoutExec::WipeoutExec(Object3D* owner) : SmartSolid(owner) {
  RunInFirstPass();
  ModifyOwnerFlags(kOwnerCollidable, 0);
}

WipeoutExec::~WipeoutExec() = default;

TypeRecord* WipeoutExec::GetType() { return ClassRecord(); }

WipeoutExec* WipeoutOf(Object3D* object) {
  // An object may carry another kind of behaviour, so the type record is checked before the
  // static_cast.
  SmartSolid* behaviour = object != nullptr ? object->GetBehaviour() : nullptr;
  if (behaviour == nullptr || !IsKindOf(behaviour->GetType(), WipeoutExec::ClassRecord())) {
    return nullptr;
  }
  return static_cast<WipeoutExec*>(behaviour);
}

int WipeoutExec::Update(float seconds) {
  if (owner == nullptr) return 0;
  Model3D* world = GetModel();
  // Life is counted down before the world is looked at, so a fragment spawned with life 0 is
  // removed on its first update with a positive time step.
  life -= seconds;
  if (life < 0.0f) {
    // The flag is set only when RemoveObject reports success; after a failure the next update
    // tries again.
    if (!removed) removed = RemoveObject(world, owner) != 0;
    return 1;
  }
  if (world == nullptr) return 0;
  const Matrix& placed = owner->GetMatrix();
  Vec c;
  placed.TransformPoint(centre, c);
  // Gravity changes the velocity before the step is taken from it: from rest with 0.1 seconds,
  // velocity.z becomes about -3.17 and the fragment drops about 0.32 feet in that same step.
  velocity.z -= kGravity * seconds;
  const Vec d = Scaled(velocity, seconds);
  Vec roll = Scaled(d, kRollShare);
  Vec pivot = c;
  Vec move = d;
  float t = 0.0f;
  Vec n;
  if (DebrisQuery(world, owner, c, d, t, n)) {
    const Vec d1 = Scaled(d, t);
    // Dividing by the squared length of the normal makes the velocity projection right for a
    // normal of any length. With normal (0, 0, 1), a velocity of (10, 0, -5) becomes (10, 0, 0):
    // the part into the surface is dropped, not reflected.
    const float nn = Dot(n, n);
    // A zero normal gives no surface to lose velocity into.
    if (nn > 0.0f) velocity = Minus(velocity, Scaled(n, Dot(velocity, n) / nn));
    Vec slide = Minus(d1, Scaled(n, Dot(d1, n)));
    const float slideLength = slide.Length();
    // The part along the surface is stretched back to the full length travelled up to the hit.
    // With normal (0, 0, 1), d1 of (0.3, 0, -0.4) leaves (0.3, 0, 0), which is scaled by 0.5 / 0.3
    // to (0.5, 0, 0). A head-on hit leaves no direction to slide in, and the zero vector avoids a
    // division by zero.
    slide = slideLength > 0.0f ? Scaled(slide, d1.Length() / slideLength) : Vec();
    roll = Scaled(slide, kRollShare);
    velocity = Minus(velocity, Scaled(slide, kRollShare));
    pivot = Plus(c, slide);
    float t2 = 0.0f;
    Vec n2;
    // The slide follows a new direction, so it is probed again and cut short at whatever it meets.
    move = DebrisQuery(world, owner, pivot, slide, t2, n2) ? Scaled(slide, t2) : slide;
  }
  Matrix next = placed;
  Matrix step;
  // The three steps carry the pivot to the origin, turn there, and carry it back with the move
  // added. Turning without the first step would swing the fragment round the world origin.
  step.MakeTranslation(Vec(-pivot.x, -pivot.y, -pivot.z));
  next.Multiply(step);
  // One foot of free flight counts as 0.3 feet of rolling, which gives about 0.67 radians.
  const float angle = roll.Length() * kRollPerFoot;
  // Straight down there is no horizontal axis to roll about.
  if (roll.x != 0.0f || roll.y != 0.0f) {
    // The axis is horizontal and at right angles to the direction of travel.
    step.MakeAxisAngle(Vec(-roll.y, roll.x, 0.0f), angle);
    next.Multiply(step);
  }
  step.MakeTranslation(Plus(pivot, move));
  next.Multiply(step);
  SetObjectMatrix(owner, next);
  return 0;
}

WipeoutCreator::WipeoutCreator() : SmartSolidCreator(kName, kAuthor, kVersion) {}

WipeoutCreator::~WipeoutCreator() = default;

SmartSolid* WipeoutCreator::Create(Object3D* owner) {
  return new (std::nothrow) WipeoutExec(owner);
}

void RegisterWipeoutCreator() {
  // The registry is handed the creator's address, so the object must outlive this call; being
  // static, it does.
  static WipeoutCreator creator;  // built on the first call, destroyed at exit
  RegisterSmartSolidCreator(&creator);
}

// ---- The rider's debris ---------------------------------------------------------------------

void CRFExec::SpawnWipeout() {
  Model3D* world = World();
  if (world == nullptr || owner == nullptr) return;
  float life = crashTimer - kReappearSeconds;
  // A crash timer already below kReappearSeconds would give a negative life, so it is held at 0.
  if (life < 0.0f) life = 0.0f;

  if (Object3D* body = CreateObject(world, nullptr)) {
    body->SetSubModel(owner->GetSubModelIndex(), 1);
    body->SetMaterial(owner->GetMaterial());
    body->SetKeyFramePosition(owner->GetKeyFramePosition(), 0);
    body->SetAngles(owner->GetAngles(), 0);
    body->SetPosition(owner->GetPosition());
    SetObjectBehaviour(body, kBehaviourName);
    if (WipeoutExec* debris = WipeoutOf(body)) {
      debris->velocity = Scaled(velocity, kBodyVelocityShare);
      debris->spawnVector = crashVector1;
      debris->spawnValue = crashVector2.Length();
      debris->life = life;
      // The body rolls about the middle of the bounding box of the pose it was thrown in. Without
      // a usable key frame the centre keeps its initial value.
      Model3D* pose = owner->GetSubModel();
      if (pose != nullptr) {
        const int32_t index = owner->KeyFrameIndex(pose->GetKeyFrameCount());
        KeyFrame* frame = index >= 0 ? pose->GetKeyFrames().FrameAt(index) : nullptr;
        Vec lo, hi;
        if (frame != nullptr && frame->positions.GetBounds(lo, hi)) debris->centre = Midpoint(lo, hi);
      }
    }
    AddObject(world, body);
  }

  // A bike without its frame model throws no bike fragment.
  Model3D* frameModel = frameNode != nullptr ? GetNodeModel(frameNode) : nullptr;
  if (frameModel != nullptr) {
    Model3DList* models = world->GetSubModels();
    // SetSubModel takes an index into the world's sub-models, so a frame model that is not in that
    // list gives no bike fragment.
    const int32_t frameIndex = models != nullptr ? models->IndexOf(frameModel) : -1;
    if (frameIndex >= 0) {
      if (Object3D* bikeDebris = CreateObject(world, nullptr)) {
        bikeDebris->SetSubModel(frameIndex, 1);
        bikeDebris->SetMatrix(owner->GetMatrix());
        SetObjectBehaviour(bikeDebris, kBehaviourName);
        if (WipeoutExec* debris = WipeoutOf(bikeDebris)) {
          // The horizontal speed is kept whole, so the bike pulls ahead of the body: a rider
          // velocity of (20, 0, 10) gives the bike (20, 0, 9) and the body (18, 0, 9).
          debris->velocity = Vec(velocity.x, velocity.y, velocity.z * kBodyVelocityShare);
          debris->life = life;
          const Vec* lo = GetModelBoundsMin(frameModel);
          const Vec* hi = GetModelBoundsMax(frameModel);
          if (lo != nullptr && hi != nullptr) debris->centre = Midpoint(*lo, *hi);
        }
        if (ObjectNode* root = GetObjectNode(bikeDebris)) {
          // Adds one bike part under the root node. A null position leaves the child where
          // AddChildNode put it, and a missing source node or model still leaves an empty child.
          auto part = [root](ObjectNode* from, const Vec* at) {
            ObjectNode* child = AddChildNode(root);
            if (child == nullptr) return;
            if (at != nullptr) SetNodePosition(child, *at);
            SetNodeFullBright(child, 1);
            if (from != nullptr) {
              if (Model3D* model = GetNodeModel(from)) SetNodeModel(child, model);
            }
          };
          part(forkNode, nullptr);
          part(frontWheelNode, &kDebrisFrontWheel);
          part(rearWheelNode, &kDebrisRearWheel);
        }
        AddObject(world, bikeDebris);
      }
    }
  }

  // The rider is hidden now that the fragments stand in for it; clearing the one flag keeps the
  // owner's other flags.
  if (ObjectNode* node = owner->GetNode()) SetNodeVisible(node, 0);
  SetObjectFlags(owner, owner->flags & ~kOwnerShown);
  velocity = Vec();
  airPitchStep = 0.0f;
  steerAngle = 0.0f;
  pedal = 0;
  lean = 0;
  steerInput = 0;
  Matrix level;
  // Only the heading is kept, with pitch and roll at zero. The wheel points are computed from this
  // upright placement first, and the ground contact is then taken with the same matrix.
  level.SetTransform(Vec(0.0f, 0.0f, owner->GetAngles().z), owner->GetPosition(),
                     Object3D::kUnitScale);
  ComputeWheelPoints(&level);
  GroundContact(0.0f, &level);
}
