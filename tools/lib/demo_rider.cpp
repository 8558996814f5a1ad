// DemoRider: pose targets, two-bone reaching for knees and elbows, the rider's mesh for a pose,
// and the key poses of every riding, trick and crash animation.
#include "tools/lib/demo_rider.h"

#include <cmath>
#include <functional>

#include "core/str.h"
#include "scene/model3d.h"
#include "tools/lib/demo_mesh.h"
#include "tools/lib/demo_textures.h"
#include "tools/lib/demo_vec.h"

namespace {

constexpr float kPi = 3.14159265f;

// ---- Bike points the rider holds and pedals (frame node space: y ahead, z up, feet) --------

const Vec kBottomBracket(0.0f, -1.55f, 1.0f);
constexpr float kCrankLength = 0.55f;
constexpr float kPedalOffset = 0.42f;  // the pedals' distance from the frame's middle
const Vec kGripRight(0.95f, 0.22f, 3.42f);

// The pedal of side (0 right, 1 left) at crank angle (degrees; 0 right crank up, increasing
// forwards).
Vec Pedal(int side, float crank) {
  const float a = (crank + (side == 0 ? 0.0f : 180.0f)) * kPi / 180.0f;
  return Vec(side == 0 ? kPedalOffset : -kPedalOffset, kBottomBracket.y + kCrankLength * std::sin(a),
             kBottomBracket.z + kCrankLength * std::cos(a));
}

// The grip of side (0 right, 1 left) with the bars turned by fork degrees about the fork's
// vertical axis through the origin.
Vec Grip(int side, float fork) {
  Vec g = kGripRight;
  if (side == 1) g.x = -g.x;
  return RotateZ(g, fork);
}

// ---- Poses -----------------------------------------------------------------------------------

// What a pose puts where; the joints between are found by reaching. Index 0 right, 1 left.
struct PoseTargets {
  Vec pelvis, chest, head;
  Vec side = Vec(1, 0, 0);  // the body's left-to-right axis
  Vec foot[2], hand[2];
  Vec kneeHint[2], elbowHint[2];
  Vec toe = Vec(0, 1, 0);  // where the feet point
  float crank = 0.0f;
  float crankShow = 1.0f;  // 0 folds the cranks away (a crash's last frame)
};

struct Body {
  float scale;
  float hipHalf, shoulderHalf;
  bool ponytail;
};

constexpr Body kMale{1.0f, 0.34f, 0.6f, false};
constexpr Body kFemale{0.95f, 0.36f, 0.52f, true};
constexpr float kGroundClearance = 0.02f;
constexpr float kThigh = 1.5f, kShin = 1.48f, kUpperArm = 1.05f, kForearm = 1.0f;

PoseTargets Riding(float crank, float fork, bool standing, float sway) {
  PoseTargets p;
  if (standing) {
    p.pelvis = Vec(sway, -1.55f, 3.95f);
    p.chest = Vec(0.5f * sway, -0.35f, 4.75f);
    p.head = Vec(0.4f * sway, 0.05f, 5.3f);
  } else {
    p.pelvis = Vec(0.0f, -2.15f, 3.4f);
    p.chest = Vec(-0.006f * fork, -1.0f, 4.6f);
    p.head = Vec(-0.008f * fork, -0.62f, 5.2f);
  }
  for (int s = 0; s < 2; ++s) {
    const float out = s == 0 ? 1.0f : -1.0f;
    p.foot[s] = Pedal(s, crank);
    p.hand[s] = Grip(s, fork);
    p.kneeHint[s] = Vec(0.15f * out, 1.0f, 0.4f);
    p.elbowHint[s] = Vec(0.9f * out, -0.5f, -0.5f);
  }
  p.crank = crank;
  return p;
}

PoseTargets Mix(const PoseTargets& a, const PoseTargets& b, float t) {
  PoseTargets p;
  p.pelvis = Lerp(a.pelvis, b.pelvis, t);
  p.chest = Lerp(a.chest, b.chest, t);
  p.head = Lerp(a.head, b.head, t);
  p.side = Normalised(Lerp(a.side, b.side, t));
  p.toe = Normalised(Lerp(a.toe, b.toe, t));
  for (int s = 0; s < 2; ++s) {
    p.foot[s] = Lerp(a.foot[s], b.foot[s], t);
    p.hand[s] = Lerp(a.hand[s], b.hand[s], t);
    p.kneeHint[s] = Lerp(a.kneeHint[s], b.kneeHint[s], t);
    p.elbowHint[s] = Lerp(a.elbowHint[s], b.elbowHint[s], t);
  }
  p.crank = a.crank + (b.crank - a.crank) * t;
  p.crankShow = a.crankShow + (b.crankShow - a.crankShow) * t;
  return p;
}

// The middle joint of a two-bone reach from root towards target, bending towards hint. A target
// out of reach is met as far as the bones go.
Vec Reach(const Vec& root, const Vec& target, float l1, float l2, const Vec& hint, Vec& end) {
  Vec d = Sub(target, root);
  float dist = Length(d);
  const float most = (l1 + l2) * 0.999f;
  if (dist > most) {
    d = Mul(d, most / dist);
    dist = most;
  }
  if (dist < 1e-3f) dist = 1e-3f;
  end = Add(root, d);
  const Vec dir = Mul(d, 1.0f / dist);
  const float a = (l1 * l1 - l2 * l2 + dist * dist) / (2.0f * dist);
  const float h = std::sqrt(std::fmax(0.0f, l1 * l1 - a * a));
  Vec perp = Sub(hint, Mul(dir, Dot(hint, dir)));
  perp = Normalised(perp);
  return Add(Add(root, Mul(dir, a)), Mul(perp, h));
}

DemoUv Cell(int32_t part) {
  int32_t u0, v0, u1, v1;
  DemoSkinCell(part, u0, v0, u1, v1);
  return {static_cast<float>(u0), static_cast<float>(v0), static_cast<float>(u1),
          static_cast<float>(v1)};
}

// The rider's mesh for a pose. Every pose gives the same shapes in the same order, so the
// vertices of two poses correspond one to one.
void BuildRider(const PoseTargets& targets, const Body& body, int32_t material, DemoMesh& m) {
  const float k = body.scale;
  // Scaling about the bottom bracket keeps the feet on the pedals and the hands near the bars.
  auto S = [&](const Vec& v) { return Add(kBottomBracket, Mul(Sub(v, kBottomBracket), k)); };
  const Vec pelvis = S(targets.pelvis), chest = S(targets.chest), head = S(targets.head);
  const Vec side = Normalised(targets.side);
  const Vec spine = Normalised(Sub(chest, pelvis));
  const Vec neckDir = Normalised(Sub(head, chest));

  // Pelvis and torso.
  m.AddLimb(Sub(pelvis, Mul(spine, 0.3f * k)), Add(pelvis, Mul(spine, 0.25f * k)), side,
            (2.0f * body.hipHalf + 0.34f) * k, 0.62f * k, (2.0f * body.hipHalf + 0.3f) * k,
            0.6f * k, Cell(kSkinShorts), material);
  m.AddLimb(Add(pelvis, Mul(spine, 0.2f * k)), chest, side, 0.85f * k, 0.5f * k,
            (2.0f * body.shoulderHalf + 0.15f) * k, 0.55f * k, Cell(kSkinJersey), material);
  // A stripe across the chest.
  m.AddLimb(Sub(chest, Mul(spine, 0.45f * k)), Sub(chest, Mul(spine, 0.25f * k)), side,
            (2.0f * body.shoulderHalf + 0.05f) * k, 0.58f * k, (2.0f * body.shoulderHalf + 0.1f) * k,
            0.6f * k, Cell(kSkinJerseyTrim), material);
  // Neck, head (the face ahead), helmet.
  const Vec neckBase = Add(chest, Mul(neckDir, 0.05f * k));
  const Vec headBase = Sub(head, Mul(neckDir, 0.3f * k));
  m.AddLimb(neckBase, headBase, side, 0.25f * k, 0.25f * k, 0.25f * k, 0.25f * k, Cell(kSkinBare),
            material);
  {
    Vec kc[8];
    const Vec top = Add(head, Mul(neckDir, 0.32f * k));
    Vec s2 = Normalised(Sub(side, Mul(neckDir, Dot(side, neckDir))));
    const Vec front = CrossOf(neckDir, s2);
    for (int i = 0; i < 8; ++i) {
      const Vec& end = (i & 4) ? top : headBase;
      kc[i] = Add(Add(end, Mul(s2, ((i & 1) ? 0.27f : -0.27f) * k)),
                  Mul(front, ((i & 2) ? 0.3f : -0.3f) * k));
    }
    m.AddBoxCorners(kc, Cell(kSkinHair), Cell(kSkinFace), material);
    // Helmet: a shell over the top and back of the head, with a peak ahead.
    Vec hc[8];
    const Vec lo = Add(head, Mul(neckDir, 0.12f * k));
    const Vec hi = Add(head, Mul(neckDir, 0.48f * k));
    for (int i = 0; i < 8; ++i) {
      const Vec& end = (i & 4) ? hi : lo;
      const float w = (i & 4) ? 0.26f : 0.33f;
      hc[i] = Add(Add(Add(end, Mul(s2, ((i & 1) ? w : -w) * k)),
                      Mul(front, ((i & 2) ? 0.4f : -0.36f) * k)),
                  Mul(front, -0.02f * k));
    }
    m.AddBoxCorners(hc, Cell(kSkinHelmet), Cell(kSkinHelmetTrim), material);
    // A ponytail, or a short back of hair, under the helmet.
    const Vec tailTop = Add(Sub(head, Mul(front, 0.3f * k)), Mul(neckDir, 0.1f * k));
    const Vec tailEnd = body.ponytail ? Sub(Sub(tailTop, Mul(front, 0.25f * k)), Mul(neckDir, 0.6f * k))
                                      : Sub(tailTop, Mul(neckDir, 0.2f * k));
    m.AddLimb(tailTop, tailEnd, s2, 0.2f * k, 0.14f * k, body.ponytail ? 0.1f * k : 0.3f * k,
              0.1f * k, Cell(kSkinHair), material);
  }
  // Arms and legs, right then left.
  for (int s = 0; s < 2; ++s) {
    const float out = s == 0 ? 1.0f : -1.0f;
    const Vec shoulder = Add(Sub(chest, Mul(spine, 0.12f * k)), Mul(side, out * body.shoulderHalf * k));
    Vec hand;
    const Vec elbow = Reach(shoulder, targets.hand[s], kUpperArm * k, kForearm * k, targets.elbowHint[s], hand);
    m.AddLimb(shoulder, elbow, spine, 0.3f * k, 0.3f * k, 0.24f * k, 0.24f * k, Cell(kSkinJersey),
              material);
    m.AddLimb(elbow, hand, spine, 0.22f * k, 0.22f * k, 0.17f * k, 0.17f * k, Cell(kSkinBare),
              material);
    const Vec handDir = Normalised(Sub(hand, elbow));
    m.AddLimb(Sub(hand, Mul(handDir, 0.05f * k)), Add(hand, Mul(handDir, 0.22f * k)), spine,
              0.2f * k, 0.14f * k, 0.18f * k, 0.12f * k, Cell(kSkinGloves), material);

    const Vec hip = Add(Sub(pelvis, Mul(spine, 0.15f * k)), Mul(side, out * body.hipHalf * k));
    Vec ankle;
    const Vec footTarget = Add(targets.foot[s], Vec(0, -0.05f, 0.2f));
    const Vec knee = Reach(hip, footTarget, kThigh * k, kShin * k, targets.kneeHint[s], ankle);
    m.AddLimb(hip, knee, spine, 0.44f * k, 0.46f * k, 0.32f * k, 0.34f * k, Cell(kSkinShorts),
              material);
    const Vec calf = Lerp(knee, ankle, 0.55f);
    m.AddLimb(knee, calf, side, 0.3f * k, 0.32f * k, 0.26f * k, 0.28f * k, Cell(kSkinBare), material);
    m.AddLimb(calf, ankle, side, 0.26f * k, 0.28f * k, 0.2f * k, 0.2f * k, Cell(kSkinSocks),
              material);
    const Vec toe = Normalised(targets.toe);
    const Vec heel = Sub(Add(ankle, Mul(toe, -0.18f * k)), Vec(0, 0, 0.12f * k));
    const Vec tip = Sub(Add(ankle, Mul(toe, 0.5f * k)), Vec(0, 0, 0.16f * k));
    m.AddLimb(heel, tip, side, 0.24f * k, 0.2f * k, 0.22f * k, 0.16f * k, Cell(kSkinShoes), material);
  }
  // Cranks and pedals, which turn with the feet; folded into the axle when hidden.
  for (int s = 0; s < 2; ++s) {
    const float out = s == 0 ? 1.0f : -1.0f;
    const Vec axle = Add(kBottomBracket, Vec(out * 0.3f, 0, 0));
    const Vec pedal = Lerp(axle, Pedal(s, targets.crank), targets.crankShow);
    const float w = 0.08f * targets.crankShow + 0.001f;
    m.AddLimb(axle, pedal, Vec(1, 0, 0), w, w, w, w, Cell(kSkinMetal), material);
    const Vec pedalOut = Add(pedal, Vec(out * 0.3f * targets.crankShow, 0, 0));
    m.AddLimb(pedal, pedalOut, Vec(0, 1, 0), 2.0f * w, w, 2.0f * w, w, Cell(kSkinMetal), material);
  }
  // Limbs reaching into the ground in a fall lie on it instead.
  for (Vec& p : m.positions) {
    if (p.z < kGroundClearance) p.z = kGroundClearance;
  }
}

// ---- Animations ------------------------------------------------------------------------------

// A key pose and the frames taken to reach the next one.
struct Key {
  PoseTargets pose;
  int32_t frames;
};

float SmoothStep(float t) { return t * t * (3.0f - 2.0f * t); }

// The poses of frames 1..n walking through the keys (the last key is held for its frames).
std::vector<PoseTargets> Walk(const std::vector<Key>& keys) {
  std::vector<PoseTargets> out;
  for (size_t i = 0; i < keys.size(); ++i) {
    const PoseTargets& from = keys[i].pose;
    const PoseTargets& to = i + 1 < keys.size() ? keys[i + 1].pose : keys[i].pose;
    for (int32_t f = 0; f < keys[i].frames; ++f) {
      out.push_back(Mix(from, to, SmoothStep(static_cast<float>(f) / static_cast<float>(keys[i].frames))));
    }
  }
  return out;
}

PoseTargets Air() { return Riding(90.0f, 0.0f, false, 0.0f); }

// The air stance of tricks: standing a little off the seat, pedals level.
PoseTargets Stance() {
  PoseTargets p = Riding(90.0f, 0.0f, true, 0.0f);
  p.pelvis = Vec(0, -1.9f, 3.7f);
  p.chest = Vec(0, -0.7f, 4.55f);
  p.head = Vec(0, -0.3f, 5.1f);
  return p;
}

PoseTargets Lying(const Vec& pelvis, const Vec& chest, const Vec& side, bool faceUp, float spread) {
  PoseTargets p;
  p.pelvis = pelvis;
  p.chest = chest;
  const Vec spine = Normalised(Sub(chest, pelvis));
  p.head = Add(chest, Mul(spine, 0.65f));
  p.side = side;
  const Vec up(0, 0, 1);
  for (int s = 0; s < 2; ++s) {
    const float out = s == 0 ? 1.0f : -1.0f;
    p.foot[s] = Add(Add(pelvis, Mul(spine, -2.7f)), Mul(side, out * spread));
    p.foot[s].z = 0.25f;
    p.hand[s] = Add(Add(chest, Mul(spine, 0.6f)), Mul(side, out * (1.4f + 0.3f * spread)));
    p.hand[s].z = 0.2f;
    p.kneeHint[s] = faceUp ? up : Mul(up, -1.0f);
    p.kneeHint[s] = Add(p.kneeHint[s], Mul(side, out * 0.5f));
    p.elbowHint[s] = Add(Mul(side, out), Mul(spine, -0.5f));
  }
  p.toe = faceUp ? up : Mul(spine, -1.0f);
  p.crank = 90.0f;
  return p;
}

struct Animation {
  std::string suffix;
  std::vector<PoseTargets> frames;  // frames 1..n; frame 0 is the riding rest pose
  int32_t firstLoopEnd = 0;      // a frame (other than the last) that follows back to 0
  bool lastFollowsFirst = false; // the last frame loops to frame 1 instead of ending
};

std::vector<Animation> TrickAnimations() {
  std::vector<Animation> list;
  const PoseTargets base = Air();
  const PoseTargets st = Stance();
  auto with = [](PoseTargets p, const std::function<void(PoseTargets&)>& change) {
    change(p);
    return p;
  };

  // Barney: the left leg swings over the top tube to ride side-saddle on the right.
  {
    PoseTargets up = with(st, [](PoseTargets& p) { p.foot[1] = Vec(-0.35f, -1.4f, 3.1f); p.kneeHint[1] = Vec(0, 1, 1); });
    PoseTargets over = with(st, [](PoseTargets& p) {
      p.foot[1] = Vec(0.5f, -1.5f, 3.0f);
      p.kneeHint[1] = Vec(0.5f, 1, 1);
      p.pelvis.x = 0.3f;
      p.chest.x = 0.25f;
    });
    PoseTargets saddle = with(st, [](PoseTargets& p) {
      p.foot[1] = Vec(0.75f, -1.2f, 1.7f);
      p.foot[0] = Vec(0.8f, -1.7f, 1.5f);
      p.kneeHint[0] = p.kneeHint[1] = Vec(1, 1, 0.2f);
      p.pelvis = Vec(0.55f, -1.9f, 3.5f);
      p.chest = Vec(0.3f, -0.7f, 4.5f);
      p.head = Vec(0.2f, -0.3f, 5.05f);
      p.side = Normalised(Vec(1, -0.35f, 0));
    });
    list.push_back({"_t_barney", Walk({{base, 2}, {up, 2}, {over, 3}, {saddle, 4}, {over, 2}, {up, 2}, {base, 1}})});
  }
  // Nac-nac: the left leg kicked out behind and to the side.
  {
    PoseTargets kick = with(st, [](PoseTargets& p) {
      p.foot[1] = Vec(-1.9f, -3.4f, 2.8f);
      p.kneeHint[1] = Vec(-0.3f, 0, 1);
      p.toe = Vec(0, -1, 0);
      p.pelvis.x = 0.15f;
      p.chest.x = 0.25f;
      p.head.x = 0.3f;
    });
    list.push_back({"_t_nacnac", Walk({{base, 3}, {kick, 6}, {kick, 3}, {base, 1}})});
  }
  // Saran wrap: the right leg goes up over the bars and round them while the left hand lets go.
  {
    PoseTargets lift = with(st, [](PoseTargets& p) {
      p.foot[0] = Vec(0.6f, -0.3f, 3.7f);
      p.kneeHint[0] = Vec(1, 0.5f, 1);
      p.hand[1] = Vec(-1.3f, -0.6f, 4.6f);
    });
    PoseTargets round = with(st, [](PoseTargets& p) {
      p.foot[0] = Vec(-0.3f, 1.3f, 3.9f);
      p.kneeHint[0] = Vec(0, 1, 1);
      p.hand[1] = Vec(-1.5f, -0.4f, 4.9f);
      p.side = Normalised(Vec(1, 0.3f, 0));
    });
    PoseTargets back = with(st, [](PoseTargets& p) {
      p.foot[0] = Vec(-1.0f, 0.4f, 3.2f);
      p.kneeHint[0] = Vec(-1, 1, 0.5f);
      p.hand[1] = Grip(1, 0);
    });
    list.push_back({"_t_saranwrap", Walk({{base, 3}, {lift, 3}, {round, 3}, {back, 3}, {st, 3}, {base, 1}})});
  }
  // Splits: both feet off, one leg reaching over the front wheel and one far behind.
  {
    PoseTargets splits = with(st, [](PoseTargets& p) {
      p.pelvis = Vec(0, -1.6f, 4.1f);
      p.chest = Vec(0, -0.5f, 4.95f);
      p.head = Vec(0, -0.1f, 5.5f);
      p.foot[0] = Vec(0.6f, 1.5f, 2.6f);
      p.foot[1] = Vec(-0.6f, -4.6f, 3.0f);
      p.kneeHint[0] = Vec(0, 0, 1);
      p.kneeHint[1] = Vec(0, 0, -1);
    });
    list.push_back({"_t_splits", Walk({{base, 3}, {splits, 5}, {splits, 3}, {base, 1}})});
  }
  // Split X: feet off to both sides and hands off the bars, the body an X.
  {
    PoseTargets x = with(st, [](PoseTargets& p) {
      p.pelvis = Vec(0, -1.7f, 4.1f);
      p.chest = Vec(0, -0.9f, 5.1f);
      p.head = Vec(0, -0.6f, 5.7f);
      p.foot[0] = Vec(1.8f, -2.0f, 2.0f);
      p.foot[1] = Vec(-1.8f, -2.0f, 2.0f);
      p.kneeHint[0] = Vec(1, 1, 0);
      p.kneeHint[1] = Vec(-1, 1, 0);
      p.hand[0] = Vec(1.9f, -0.9f, 6.3f);
      p.hand[1] = Vec(-1.9f, -0.9f, 6.3f);
      p.elbowHint[0] = Vec(1, 0, -1);
      p.elbowHint[1] = Vec(-1, 0, -1);
    });
    list.push_back({"_t_split_x", Walk({{base, 3}, {x, 5}, {x, 3}, {base, 1}})});
  }
  // Superman: hands on the bars, the body stretched out flat behind them.
  {
    PoseTargets flat = with(st, [](PoseTargets& p) {
      p.chest = Vec(0, -0.75f, 4.3f);
      p.pelvis = Vec(0, -2.6f, 4.55f);
      p.head = Vec(0, -0.1f, 4.6f);
      p.foot[0] = Vec(0.3f, -5.4f, 4.8f);
      p.foot[1] = Vec(-0.3f, -5.4f, 4.8f);
      p.kneeHint[0] = p.kneeHint[1] = Vec(0, 0, -1);
      p.toe = Vec(0, -0.2f, 1);
      p.elbowHint[0] = Vec(1, 0, 1);
      p.elbowHint[1] = Vec(-1, 0, 1);
    });
    list.push_back({"_t_superman", Walk({{base, 5}, {flat, 8}, {flat, 6}, {base, 1}})});
  }
  // Tail flick: both feet kick the back of the bike away to the right and come back.
  {
    PoseTargets kick = with(st, [](PoseTargets& p) {
      p.foot[0] = Vec(1.3f, -3.0f, 2.6f);
      p.foot[1] = Vec(0.5f, -3.2f, 2.9f);
      p.kneeHint[0] = p.kneeHint[1] = Vec(0.5f, 0, 1);
      p.pelvis = Vec(0.2f, -1.6f, 4.0f);
      p.side = Normalised(Vec(1, -0.4f, 0));
      p.toe = Vec(0.5f, -1, 0);
    });
    list.push_back({"_t_tailflick", Walk({{base, 3}, {kick, 4}, {kick, 3}, {base, 1}})});
  }
  // Tail stand: the rider hangs far back over the rear wheel, arms straight.
  {
    PoseTargets back = with(base, [](PoseTargets& p) {
      p.pelvis = Vec(0, -3.1f, 3.3f);
      p.chest = Vec(0, -2.6f, 4.55f);
      p.head = Vec(0, -2.4f, 5.2f);
      p.kneeHint[0] = Vec(0.3f, 1, 1);
      p.kneeHint[1] = Vec(-0.3f, 1, 1);
    });
    list.push_back({"_t_tailstand", Walk({{base, 4}, {back, 5}, {back, 3}, {base, 1}})});
  }
  // Bunny hop: a crouch (frames 1-3, the first pass), then the spring and the tuck in the air.
  {
    PoseTargets crouch = with(base, [](PoseTargets& p) {
      p.pelvis = Vec(0, -2.1f, 3.0f);
      p.chest = Vec(0, -0.55f, 3.85f);
      p.head = Vec(0, -0.05f, 4.35f);
    });
    PoseTargets spring = with(st, [](PoseTargets& p) {
      p.pelvis = Vec(0, -1.6f, 4.2f);
      p.chest = Vec(0, -0.5f, 5.0f);
      p.head = Vec(0, -0.1f, 5.55f);
    });
    PoseTargets tuck = with(st, [](PoseTargets& p) {
      p.pelvis = Vec(0, -1.8f, 3.6f);
      p.kneeHint[0] = Vec(0.4f, 1, 1);
      p.kneeHint[1] = Vec(-0.4f, 1, 1);
    });
    Animation hop{"_t_bunnyhop", {}};
    hop.frames = Walk({{base, 1}, {crouch, 2}});
    hop.frames.push_back(crouch);  // frame 3, the end of the first pass
    std::vector<PoseTargets> air = Walk({{crouch, 2}, {spring, 3}, {tuck, 3}, {base, 1}});
    hop.frames.insert(hop.frames.end(), air.begin(), air.end());
    hop.firstLoopEnd = kDemoHopCrouchEnd;
    list.push_back(hop);
  }
  return list;
}

std::vector<Animation> CrashAnimations() {
  std::vector<Animation> list;
  const PoseTargets base = Air();
  auto finish = [](PoseTargets p) {
    p.crankShow = 0.0f;
    return p;
  };
  // Endover: over the bars head first, flat on the ground ahead.
  {
    PoseTargets over = base;
    over.pelvis = Vec(0, -0.6f, 4.6f);
    over.chest = Vec(0, 0.9f, 4.2f);
    over.head = Vec(0, 1.5f, 3.8f);
    over.hand[0] = Vec(0.9f, 1.9f, 3.0f);
    over.hand[1] = Vec(-0.9f, 1.9f, 3.0f);
    over.foot[0] = Vec(0.4f, -2.0f, 4.2f);
    over.foot[1] = Vec(-0.4f, -2.2f, 4.4f);
    PoseTargets flying = Lying(Vec(0, 1.8f, 2.4f), Vec(0, 3.3f, 1.6f), Vec(1, 0, 0), false, 0.4f);
    for (int s = 0; s < 2; ++s) flying.foot[s].z = 3.2f;
    PoseTargets down = Lying(Vec(0, 2.6f, 0.5f), Vec(0, 4.2f, 0.45f), Vec(1, 0, 0), false, 0.5f);
    list.push_back({"_c_endover", Walk({{base, 3}, {over, 4}, {flying, 4}, {down, 5}, {finish(down), 1}})});
  }
  // Fall back: off the back of the bike, flat on the back behind it.
  {
    PoseTargets tip = base;
    tip.pelvis = Vec(0, -3.0f, 3.3f);
    tip.chest = Vec(0, -3.6f, 4.4f);
    tip.head = Vec(0, -3.9f, 5.0f);
    tip.hand[0] = Vec(1.2f, -2.4f, 4.6f);
    tip.hand[1] = Vec(-1.2f, -2.4f, 4.6f);
    PoseTargets down = Lying(Vec(0, -4.6f, 0.5f), Vec(0, -6.1f, 0.45f), Vec(1, 0, 0), true, 0.5f);
    for (int s = 0; s < 2; ++s) down.foot[s].y = -2.4f;
    list.push_back({"_c_fallbck", Walk({{base, 3}, {tip, 5}, {down, 6}, {finish(down), 1}})});
  }
  // Nut smash: off the pedals onto the top tube, doubled up, then over to the left.
  {
    PoseTargets smash = base;
    smash.pelvis = Vec(0, -1.3f, 2.7f);
    smash.chest = Vec(0, -0.6f, 3.9f);
    smash.head = Vec(0, -0.2f, 4.3f);
    smash.foot[0] = Vec(0.8f, -1.0f, 0.3f);
    smash.foot[1] = Vec(-0.8f, -1.0f, 0.3f);
    smash.hand[0] = Vec(0.25f, -0.9f, 2.6f);
    smash.hand[1] = Vec(-0.25f, -0.9f, 2.6f);
    smash.kneeHint[0] = Vec(1, 1, 0);
    smash.kneeHint[1] = Vec(-1, 1, 0);
    PoseTargets curled = Lying(Vec(-2.3f, -1.4f, 0.55f), Vec(-2.5f, 0.0f, 0.55f), Vec(0, 0, 1), true, 0.2f);
    curled.foot[0] = Vec(-2.0f, -0.6f, 0.3f);
    curled.foot[1] = Vec(-2.6f, -0.8f, 0.3f);
    curled.hand[0] = Vec(-2.1f, -1.2f, 0.6f);
    curled.hand[1] = Vec(-2.5f, -1.2f, 0.4f);
    curled.kneeHint[0] = curled.kneeHint[1] = Vec(0, 1, 0);
    list.push_back({"_c_nutsmash", Walk({{base, 3}, {smash, 5}, {smash, 3}, {curled, 6}, {finish(curled), 1}})});
  }
  // Pancakes: the bike goes from under the rider, who lands flat on that side.
  for (int side = 0; side < 2; ++side) {
    const float out = side == 0 ? -1.0f : 1.0f;  // L falls to -x, R to +x
    PoseTargets lean = base;
    lean.pelvis = Vec(out * 1.0f, -2.0f, 3.0f);
    lean.chest = Vec(out * 2.0f, -1.2f, 3.7f);
    lean.head = Vec(out * 2.5f, -0.9f, 4.0f);
    lean.hand[0] = Vec(out * 2.6f + 0.9f, -0.5f, 2.8f);
    lean.hand[1] = Vec(out * 2.6f - 0.9f, -0.5f, 2.8f);
    lean.side = Normalised(Vec(1, 0, -out * 0.8f));
    PoseTargets flat = Lying(Vec(out * 2.6f, -2.0f, 0.45f), Vec(out * 4.1f, -1.6f, 0.45f),
                          Normalised(Vec(0.25f * out, 1, 0)), true, 0.6f);
    if (side == 1) flat.side = Normalised(Vec(-0.25f, -1, 0));
    list.push_back({side == 0 ? "_c_pancakeL" : "_c_pancakeR",
                    Walk({{base, 3}, {lean, 5}, {flat, 5}, {finish(flat), 1}})});
  }
  return list;
}

const char* const kGenders[2] = {"m", "f"};
const Body* const kBodies[2] = {&kMale, &kFemale};

std::string FrameName(const std::string& model, int32_t frame) {
  return model + " " + std::to_string(frame);
}

// Riding frames say which steering pose (1 hard left .. 7 hard right) and crank step they are.
std::string RidingFrameName(const std::string& model, int32_t frame) {
  if (frame == 0) return model + " rest";
  const int32_t pose = (frame - 1) / kDemoFramesPerPose + 1;
  const int32_t step = (frame - 1) % kDemoFramesPerPose + 1;
  return model + " pose " + std::to_string(pose) + " frame " + std::to_string(step);
}

// Makes one model from frame 0 and the frames after it, links as the animation says.
Model3D* MakeAnimated(Model3D& box, const std::string& name, const Body& body, int32_t material,
                      const PoseTargets& rest, const std::vector<PoseTargets>& frames,
                      const std::function<int32_t(int32_t)>& next,
                      std::string (*frameName)(const std::string&, int32_t) = FrameName) {
  DemoMesh restMesh;
  BuildRider(rest, body, material, restMesh);
  Model3D* model = restMesh.MakeSubModel(&box, name);
  if (model == nullptr) return nullptr;
  LiftDemoNormals(*model);
  int ok = restMesh.AddKeyFrameTo(*model, frameName(name, 0), next(0));
  for (size_t i = 0; ok && i < frames.size(); ++i) {
    DemoMesh mesh;
    BuildRider(frames[i], body, material, mesh);
    const int32_t index = static_cast<int32_t>(i) + 1;
    ok = mesh.AddKeyFrameTo(*model, frameName(name, index), next(index));
  }
  model->currentKeyFrame = 0;
  if (!ok) {
    delete model;
    return nullptr;
  }
  return model;
}

bool Insert(Model3D& box, Model3D* model) {
  if (model == nullptr) return false;
  if (box.InsertSubModel(model, box.GetSubModelCount()) < 0) {
    delete model;
    return false;
  }
  return true;
}

// The debris models: the rider lying, turning over (tumble) or about z (slide) in 16 frames.
Model3D* MakeDebris(Model3D& box, const std::string& name, int32_t material, bool tumble) {
  const PoseTargets lying = Lying(Vec(0, -0.8f, 0.5f), Vec(0, 0.7f, 0.5f), Vec(1, 0, 0), true, 0.4f);
  DemoMesh rest;
  BuildRider(lying, kMale, material, rest);
  Vec centre;
  for (const Vec& p : rest.positions) centre = Add(centre, p);
  centre = Mul(centre, 1.0f / static_cast<float>(rest.positions.size()));
  Model3D* model = rest.MakeSubModel(&box, name);
  if (model == nullptr) return nullptr;
  LiftDemoNormals(*model);
  constexpr int32_t kFrames = 16;
  int ok = 1;
  for (int32_t f = 0; ok && f < kFrames; ++f) {
    DemoMesh turned = rest;
    const float angle = 360.0f * static_cast<float>(f) / kFrames;
    for (Vec& p : turned.positions) {
      const Vec d = Sub(p, centre);
      p = Add(centre, tumble ? RotateX(d, angle) : RotateZ(d, angle));
    }
    // Each turn rests on the ground.
    float lowest = turned.positions.front().z;
    for (const Vec& p : turned.positions) lowest = std::fmin(lowest, p.z);
    for (Vec& p : turned.positions) p.z += kGroundClearance - lowest;
    ok = turned.AddKeyFrameTo(*model, FrameName(name, f), f + 1 < kFrames ? f + 1 : 1);
  }
  if (!ok) {
    delete model;
    return nullptr;
  }
  return model;
}

}  // namespace

std::vector<DemoRiderModelInfo> DemoRiderModels() {
  std::vector<DemoRiderModelInfo> list;
  const std::vector<Animation> tricks = TrickAnimations();
  const std::vector<Animation> crashes = CrashAnimations();
  for (const char* g : kGenders) {
    list.push_back({std::string(g) + "_a_pedalsit", kDemoRidingFrames});
    list.push_back({std::string(g) + "_a_pedalstand", kDemoRidingFrames});
    for (const Animation& a : tricks)
      list.push_back({g + a.suffix, static_cast<int32_t>(a.frames.size()) + 1});
    for (const Animation& a : crashes)
      list.push_back({g + a.suffix, static_cast<int32_t>(a.frames.size()) + 1});
  }
  list.push_back({"crash_tumble16", 16});
  list.push_back({"crash_slide16", 16});
  return list;
}

int AddDemoRiderModels(Model3D& box, int32_t material) {
  const std::vector<Animation> tricks = TrickAnimations();
  const std::vector<Animation> crashes = CrashAnimations();
  const PoseTargets rest = Riding(0.0f, 0.0f, false, 0.0f);
  for (int g = 0; g < 2; ++g) {
    const Body& body = *kBodies[g];
    // Riding: seven poses of twelve frames, one crank turn each.
    for (int standing = 0; standing < 2; ++standing) {
      std::vector<PoseTargets> frames;
      for (int32_t pose = 0; pose < kDemoSteeringPoses; ++pose) {
        for (int32_t f = 0; f < kDemoFramesPerPose; ++f) {
          const float crank = 360.0f * static_cast<float>(f) / kDemoFramesPerPose;
          const float sway = standing ? 0.14f * std::sin(crank * kPi / 180.0f) : 0.0f;
          frames.push_back(Riding(crank, kDemoForkAngles[pose], standing != 0, sway));
        }
      }
      const std::string name = std::string(kGenders[g]) + (standing ? "_a_pedalstand" : "_a_pedalsit");
      const PoseTargets first = Riding(0.0f, 0.0f, standing != 0, 0.0f);
      auto next = [](int32_t i) {
        if (i == 0) return 1 + 3 * kDemoFramesPerPose;  // rest leads into the straight pose
        const int32_t within = (i - 1) % kDemoFramesPerPose;
        return within + 1 < kDemoFramesPerPose ? i + 1 : i - (kDemoFramesPerPose - 1);
      };
      if (!Insert(box, MakeAnimated(box, name, body, material, first, frames, next, RidingFrameName)))
        return 0;
    }
    for (const Animation& a : tricks) {
      const int32_t last = static_cast<int32_t>(a.frames.size());
      const int32_t loopEnd = a.firstLoopEnd;
      auto next = [last, loopEnd](int32_t i) {
        if (i == last || (loopEnd != 0 && i == loopEnd)) return 0;
        return i + 1;
      };
      if (!Insert(box, MakeAnimated(box, kGenders[g] + a.suffix, body, material, Air(), a.frames, next)))
        return 0;
    }
    for (const Animation& a : crashes) {
      const int32_t last = static_cast<int32_t>(a.frames.size());
      auto next = [last](int32_t i) { return i == last ? 0 : i + 1; };
      if (!Insert(box, MakeAnimated(box, kGenders[g] + a.suffix, body, material, Air(), a.frames, next)))
        return 0;
    }
  }
  (void)rest;
  return Insert(box, MakeDebris(box, "crash_tumble16", material, true)) &&
         Insert(box, MakeDebris(box, "crash_slide16", material, false));
}

void BuildDemoRiderRestMesh(bool male, int32_t materialIndex, DemoMesh& mesh) {
  BuildRider(Riding(0.0f, 0.0f, false, 0.0f), male ? kMale : kFemale, materialIndex, mesh);
}
