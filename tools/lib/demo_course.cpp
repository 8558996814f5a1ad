// DemoCourse and DemoTerrain: the centre line, features and gates of a demo track, and the
// height-field terrain laid around it.
#include "tools/lib/demo_course.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kSampleStep = 6.0f;  // feet between the points of a centre line
constexpr float kTerrainMargin = 260.0f;  // terrain beyond the course's box on every side
constexpr float kHillBlend = 90.0f;       // from the flattened strip to full hills
// Distance from the creek's middle to its bank; the channel's profile reaches zero depth there.
constexpr float kCreekHalfWidth = 22.0f;
constexpr float kCreekDepth = 9.0f;

// DemoEventName indexes this by event number, so the order has to follow the event values.
const char* const kEventNames[kDemoEventCount] = {"Trials", "Single Track", "Downhill",
                                                  "Gate Race"};

float Smooth(float t) {
  // The clamp lets callers pass values outside 0..1, as the terrain does for points inside the
  // flattened strip. The curve is level at both ends: 0.25 gives about 0.16 and 0.5 gives 0.5.
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Smooth value noise on a lattice of the given spacing, in [-1, 1].
float Lattice(uint32_t seed, int32_t i, int32_t j) {
  // A hash of seed and lattice position, so the same point gets the same value without a stored
  // table. The arithmetic is unsigned because overflow must wrap, and negative positions convert
  // cleanly.
  uint32_t h = seed * 374761393u + static_cast<uint32_t>(i) * 668265263u +
               static_cast<uint32_t>(j) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  // The low 16 bits are mapped to the range: 0 gives -1 and 65535 gives 1.
  return static_cast<float>(h & 0xFFFF) / 32767.5f - 1.0f;
}

float ValueNoise(uint32_t seed, float x, float y, float spacing) {
  const float fx = x / spacing;
  const float fy = y / spacing;
  // floor, not truncation, keeps cells even across zero: -0.5 belongs to cell -1 with a fraction
  // of 0.5.
  const int32_t i = static_cast<int32_t>(std::floor(fx));
  const int32_t j = static_cast<int32_t>(std::floor(fy));
  // Smoothing the fractions flattens the slope at the lattice lines, so no creases show between
  // cells.
  const float tx = Smooth(fx - static_cast<float>(i));
  const float ty = Smooth(fy - static_cast<float>(j));
  const float a = Lattice(seed, i, j);
  const float b = Lattice(seed, i + 1, j);
  const float c = Lattice(seed, i, j + 1);
  const float d = Lattice(seed, i + 1, j + 1);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

float Hills(uint32_t seed, float x, float y) {
  // The weights add up to 1, so the sum stays in [-1, 1]. Each layer has its own seed, so the
  // large and small hills do not share a pattern.
  return ValueNoise(seed, x, y, 260.0f) * 0.6f + ValueNoise(seed + 1, x, y, 110.0f) * 0.3f +
         ValueNoise(seed + 2, x, y, 45.0f) * 0.1f;
}

// Resamples a polyline (z included) at equal steps along the ground and fills directions.
CourseLine Resample(const std::vector<Vec>& raw, bool loop) {
  CourseLine line;
  line.loop = loop;
  std::vector<Vec> pts = raw;
  // The first point is repeated at the end so that the closing stretch is measured and sampled
  // like the others. raw must not be empty.
  if (loop) pts.push_back(raw.front());
  std::vector<float> acc(pts.size(), 0.0f);
  for (size_t i = 1; i < pts.size(); ++i) {
    const float dx = pts[i].x - pts[i - 1].x;
    const float dy = pts[i].y - pts[i - 1].y;
    acc[i] = acc[i - 1] + std::sqrt(dx * dx + dy * dy);
  }
  const float total = acc.back();
  // The step is stretched so that a whole number of them fills the line: 100 feet give n = 16 and
  // a step of 6.25. There are at least two steps.
  const int32_t n = std::max(2, static_cast<int32_t>(total / kSampleStep));
  const float step = total / static_cast<float>(n);
  // k only moves forward because s grows, so one pass over the polyline serves all samples.
  size_t k = 0;
  // A loop leaves out its end point, which would repeat the first; an open line keeps it.
  // CourseLine::At derives its spacing from this same count.
  const int32_t count = loop ? n : n + 1;
  for (int32_t i = 0; i < count; ++i) {
    const float s = step * static_cast<float>(i);
    while (k + 2 < pts.size() && acc[k + 1] < s) ++k;
    const float seg = acc[k + 1] - acc[k];
    // Repeated input points make a segment of zero length, where the start point is taken.
    const float t = seg > 0.0f ? std::clamp((s - acc[k]) / seg, 0.0f, 1.0f) : 0.0f;
    CoursePoint c;
    c.p = Vec(pts[k].x + (pts[k + 1].x - pts[k].x) * t, pts[k].y + (pts[k + 1].y - pts[k].y) * t,
              pts[k].z + (pts[k + 1].z - pts[k].z) * t);
    c.s = s;
    line.points.push_back(c);
  }
  line.length = loop ? total : step * static_cast<float>(n);
  const size_t m = line.points.size();
  for (size_t i = 0; i < m; ++i) {
    // The direction runs from the previous point to the next one. Loops wrap, with m added first
    // to keep the unsigned index from going below zero; open ends use the end point itself with
    // its one neighbour.
    const Vec& a = line.points[loop ? (i + m - 1) % m : (i == 0 ? 0 : i - 1)].p;
    const Vec& b = line.points[loop ? (i + 1) % m : std::min(i + 1, m - 1)].p;
    float dx = b.x - a.x;
    float dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len > 0.0f) {
      dx /= len;
      dy /= len;
    }
    line.points[i].dx = dx;
    line.points[i].dy = dy;
  }
  return line;
}

// A line offset sideways from another by a constant distance (the second lane of a gate race).
CourseLine OffsetLine(const CourseLine& line, float offset) {
  std::vector<Vec> raw;
  for (const CoursePoint& c : line.points) {
    const Vec r = CourseLine::Right(c);
    raw.emplace_back(c.p.x + r.x * offset, c.p.y + r.y * offset, c.p.z);
  }
  // Bends make an offset line longer or shorter than its source, so it is sampled afresh. Its s
  // values are its own distances and not those of the source line.
  return Resample(raw, line.loop);
}

// Closed loop: radius varying with the angle; height rolling along it.
std::vector<Vec> LoopPoints(DemoRandom& rng, float radius, float stretch, float wobble,
                            float rise, int32_t hillsPerLap) {
  // The random draws are taken in a fixed order. Adding, removing or moving one changes the shape
  // of every course built from the same seed.
  const float p1 = rng.In(0.0f, 2.0f * kPi);
  const float p2 = rng.In(0.0f, 2.0f * kPi);
  const float p3 = rng.In(0.0f, 2.0f * kPi);
  const int32_t lobes = 2 + static_cast<int32_t>(rng.Next() * 2.0f);
  std::vector<Vec> raw;
  const int32_t n = 720;
  for (int32_t i = 0; i < n; ++i) {
    const float t = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
    // lobes is a whole number, so the radius meets itself after a full turn. With wobble 0.2 the
    // two waves together change the radius by at most 30 percent.
    const float r = radius * (1.0f + wobble * std::sin(lobes * t + p1) +
                              0.5f * wobble * std::sin((lobes + 1) * t + p2));
    // hillsPerLap must also be whole, or the height would jump where the loop closes.
    const float z = rise * std::sin(hillsPerLap * t + p3);
    raw.emplace_back(r * std::cos(t), stretch * r * std::sin(t), z);
  }
  return raw;
}

float Wrap(float s, float length) {
  float w = std::fmod(s, length);
  // fmod keeps the sign of s, so negative distances are lifted by one lap: -10 on a length of 100
  // gives 90.
  if (w < 0.0f) w += length;
  return w;
}

void AddGatesEvery(DemoCourse& c, float first, float spacing, float last) {
  // last is included here, while AddFeaturesEvery stops short of it.
  for (float s = first; s <= last; s += spacing) {
    CourseGate g;
    g.s = s;
    c.gates.push_back(g);
  }
}

// Call this after the ordinary gates, so that the list stays in order along the course.
void AddEndGate(DemoCourse& c, float s) {
  CourseGate end;
  end.s = s;
  end.isEnd = true;
  c.gates.push_back(end);
}

void AddFeaturesEvery(DemoCourse& c, CourseFeature::Kind kind, float height, float first,
                      float spacing, float last) {
  for (float s = first; s < last; s += spacing) {
    CourseFeature f;
    f.kind = kind;
    f.s = s;
    f.height = height;
    c.features.push_back(f);
  }
}

// A bridge over the creek or a tunnel, at s.
void AddCrossing(DemoCourse& c, bool bridge, float s) {
  CourseFeature crossing;
  crossing.kind = bridge ? CourseFeature::kBridge : CourseFeature::kTunnel;
  crossing.s = s;
  // Setting creekS is what makes DemoTerrain::Build cut a channel; a tunnel leaves it alone.
  if (bridge) c.creekS = s;
  c.features.push_back(crossing);
}

}  // namespace

const char* DemoEventName(int32_t event) {
  return event >= 0 && event < kDemoEventCount ? kEventNames[event] : "";
}

CoursePoint CourseLine::At(float s) const {
  if (points.empty()) return CoursePoint();
  const size_t m = points.size();
  // Rebuilds the spacing used by Resample: a loop of m points has m gaps, an open line m - 1.
  const float step = loop ? length / static_cast<float>(m)
                          : length / static_cast<float>(std::max<size_t>(1, m - 1));
  // On a loop a distance of any size or sign is brought into one lap, while an open line stops at
  // its ends.
  float u = loop ? Wrap(s, length) : std::clamp(s, 0.0f, length);
  size_t i = static_cast<size_t>(u / step);
  // At the very end of an open line i would be the last point, with none after it. Stepping back
  // one gap gives the same place with t = 1.
  if (!loop && i >= m - 1) i = m - 2;
  // Catches a wrapped distance that rounds up to the full length.
  if (i >= m) i = m - 1;
  const size_t j = loop ? (i + 1) % m : i + 1;
  const float t = std::clamp((u - step * static_cast<float>(i)) / step, 0.0f, 1.0f);
  const CoursePoint& a = points[i];
  const CoursePoint& b = points[j];
  CoursePoint c;
  c.p = Vec(a.p.x + (b.p.x - a.p.x) * t, a.p.y + (b.p.y - a.p.y) * t, a.p.z + (b.p.z - a.p.z) * t);
  c.s = u;
  float dx = a.dx + (b.dx - a.dx) * t;
  float dy = a.dy + (b.dy - a.dy) * t;
  // A mix of two unit directions is shorter than 1, so it is scaled back; if the two cancel out,
  // the first point's direction is used.
  const float len = std::sqrt(dx * dx + dy * dy);
  c.dx = len > 0.0f ? dx / len : a.dx;
  c.dy = len > 0.0f ? dy / len : a.dy;
  return c;
}

DemoCourse MakeDemoCourse(int32_t event, int32_t track) {
  DemoCourse c;
  c.event = event;
  c.track = track;
  // The seed depends on event and track alone, so a course comes out the same each time. Event 1,
  // track 2 gives 97 + 26 + 5 = 128.
  c.seed = static_cast<uint32_t>(event * 97 + track * 13 + 5);
  c.name = std::string(DemoEventName(event)) + " " + std::to_string(track);
  DemoRandom rng(c.seed);
  // Counts from 0 on track 1, so the base figures below are those of track 1 and later tracks grow
  // from them.
  const float t = static_cast<float>(track - 1);

  switch (event) {
    case kEventTrials: {
      // A short loop full of jumps, kickers and rocks.
      c.line = Resample(LoopPoints(rng, 115.0f + 12.0f * t, rng.In(0.7f, 0.95f), 0.12f,
                                   2.0f + 0.5f * t, 2),
                        true);
      c.halfWidth = 22.0f;
      c.startS = 20.0f;
      const float L = c.line.length;
      AddGatesEvery(c, c.startS + 70.0f, 110.0f, L - 60.0f);
      AddEndGate(c, L - 8.0f);
      const CourseFeature::Kind kinds[] = {CourseFeature::kTableTop, CourseFeature::kKicker,
                             CourseFeature::kLogs, CourseFeature::kTableTop};
      // Starting at the track number shifts the cycle, so neighbouring tracks open with different
      // features. Track 1 begins with kinds[1], the kicker.
      int32_t k = static_cast<int32_t>(track);
      for (float s = c.startS + 45.0f; s < L - 70.0f; s += 62.0f + 6.0f * t) {
        CourseFeature f;
        f.kind = kinds[k++ % 4];
        f.s = s;
        // k has already moved on when it sets the height: the first feature of track 1 sees k = 2
        // and gets 3.0 + 1.0 = 4.0.
        f.height = f.kind == CourseFeature::kLogs ? 1.4f : 3.0f + 0.5f * static_cast<float>(k % 3);
        c.features.push_back(f);
      }
      if (track % 2 == 0) c.fogHollowS = L * 0.5f;
      break;
    }
    case kEventSingleTrack: {
      // A long winding loop over rolling ground with a bridge or a tunnel.
      c.line = Resample(LoopPoints(rng, 300.0f + 40.0f * t, rng.In(0.65f, 0.9f), 0.2f,
                                   10.0f + 2.0f * t, 3),
                        true);
      c.halfWidth = 20.0f;
      c.startS = 30.0f;
      const float L = c.line.length;
      AddGatesEvery(c, c.startS + 120.0f, 210.0f, L - 120.0f);
      AddEndGate(c, L - 10.0f);
      AddFeaturesEvery(c, CourseFeature::kTableTop, 3.0f, c.startS + 260.0f, 420.0f, L - 200.0f);
      // Odd tracks get the bridge and even ones the tunnel. The fog hollow goes to the tunnel
      // tracks here and in the downhill event, so a creek and a hollow do not meet on one course.
      AddCrossing(c, track % 2 == 1, L * 0.55f);
      if (track % 2 == 0) c.fogHollowS = L * 0.3f;
      break;
    }
    case kEventDownhill: {
      // Far down a mountainside, swinging from side to side.
      const float length = 2600.0f + 150.0f * t;
      const float drop = 200.0f + 10.0f * t;
      const float a1 = 120.0f + 20.0f * t;
      const float p1 = rng.In(0.0f, 2.0f * kPi);
      const float p2 = rng.In(0.0f, 2.0f * kPi);
      std::vector<Vec> raw;
      // Points every 4 feet are closer together than the 6-foot samples, so resampling loses
      // little of the curve.
      for (float y = 0.0f; y <= length; y += 4.0f) {
        const float x = a1 * std::sin(y / 330.0f + p1) + 35.0f * std::sin(y / 120.0f + p2);
        // The ripple is gentler than the overall fall, about 0.044 against 0.077 feet per foot on
        // track 1, so the line descends all the way.
        const float z = drop * (1.0f - y / length) + 4.0f * std::sin(y / 90.0f + p2);
        raw.emplace_back(x, y, z);
      }
      c.line = Resample(raw, false);
      c.halfWidth = 20.0f;
      c.startS = 30.0f;
      const float L = c.line.length;
      AddGatesEvery(c, c.startS + 150.0f, 240.0f, L - 150.0f);
      // The end gate stands 40 feet before the end of the line, which leaves room to run out.
      AddEndGate(c, L - 40.0f);
      AddFeaturesEvery(c, CourseFeature::kKicker, 2.5f, c.startS + 330.0f, 520.0f, L - 250.0f);
      AddCrossing(c, track % 2 == 0, L * 0.62f);
      if (track % 2 == 1) c.fogHollowS = L * 0.35f;
      break;
    }
    default: {
      // Two lanes side by side down a gentle slope: the player's and the computer rider's, each
      // a slalom of narrow gates.
      const float length = 1500.0f + 100.0f * t;
      const float drop = 50.0f + 8.0f * t;
      const float p1 = rng.In(0.0f, 2.0f * kPi);
      std::vector<Vec> raw;
      for (float y = 0.0f; y <= length; y += 4.0f) {
        const float x = 30.0f * std::sin(y / 420.0f + p1);
        raw.emplace_back(x, y, drop * (1.0f - y / length));
      }
      const CourseLine centre = Resample(raw, false);
      // Both lanes come from one centre line, 22 feet to each side, so they stay about 44 feet
      // apart.
      c.line = OffsetLine(centre, -22.0f);
      c.cpuLine = OffsetLine(centre, 22.0f);
      c.halfWidth = 40.0f;
      c.startS = 30.0f;
      // Later tracks are tighter: gates are 95 feet apart with a swing of 8 on track 1, and 80
      // feet apart with a swing of 11 on track 4.
      const float spacing = 95.0f - 5.0f * t;
      const float swing = 8.0f + 1.0f * t;
      int32_t k = 0;
      for (float s = c.startS + 80.0f; s < c.line.length - 60.0f; s += spacing, ++k) {
        CourseGate g;
        g.s = s;
        // The sides alternate around -3: on track 1 the offsets run -11, 5, -11 and so on. The
        // computer's gate at the same s takes the opposite side.
        g.offset = (k % 2 == 0 ? -swing : swing) - 3.0f;
        g.slalom = true;
        c.gates.push_back(g);
        CourseGate h = g;
        h.offset = (k % 2 == 0 ? swing : -swing) - 3.0f;
        c.cpuGates.push_back(h);
      }
      // The last slalom gate of each lane serves as its end, so no separate end gate is added. The
      // lane length guarantees that there is at least one gate.
      c.gates.back().isEnd = true;
      c.cpuGates.back().isEnd = true;

      // Tracks 2 and 4: the computer lane splits round a rock after its third gate.
      if (track % 2 == 0 && c.cpuGates.size() > 5) {
        // Both fork distances fall between the third and fourth gates: on track 2, with a spacing
        // of 90, they are 31.5 and 63 feet past the third.
        c.forkS = c.cpuGates[2].s + spacing * 0.35f;
        c.forkBranchS = c.cpuGates[2].s + spacing * 0.7f;
        c.forkOffset = 12.0f;
      }
      break;
    }
  }
  return c;
}

float DistanceToLine(const CourseLine& line, float x, float y, CoursePoint* nearest) {
  // Squared distances are enough for the search, and the root is taken once afterwards. An empty
  // line leaves this huge value, so it never wins against a real lane.
  float best = 1e30f;
  size_t bestIndex = 0;
  const size_t m = line.points.size();
  for (size_t i = 0; i < m; ++i) {
    const float dx = line.points[i].p.x - x;
    const float dy = line.points[i].p.y - y;
    const float d = dx * dx + dy * dy;
    if (d < best) {
      best = d;
      bestIndex = i;
    }
  }
  // Refine on the two segments beside the nearest sample.
  CoursePoint result = m > 0 ? line.points[bestIndex] : CoursePoint();
  float bestDistance = std::sqrt(best);
  for (int side = -1; side <= 1; side += 2) {
    const long j = static_cast<long>(bestIndex) + side;
    size_t k;
    if (line.loop) {
      // m is added before the remainder because j is -1 when the nearest sample is the first one.
      k = static_cast<size_t>((j + static_cast<long>(m)) % static_cast<long>(m));
    } else {
      if (j < 0 || j >= static_cast<long>(m)) continue;
      k = static_cast<size_t>(j);
    }
    const CoursePoint& a = line.points[bestIndex];
    const CoursePoint& b = line.points[k];
    const float ex = b.p.x - a.p.x;
    const float ey = b.p.y - a.p.y;
    const float len2 = ex * ex + ey * ey;
    if (len2 <= 0.0f) continue;
    const float u = std::clamp(((x - a.p.x) * ex + (y - a.p.y) * ey) / len2, 0.0f, 1.0f);
    const float px = a.p.x + ex * u;
    const float py = a.p.y + ey * u;
    const float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
    if (d < bestDistance) {
      bestDistance = d;
      // Only the position is refined. s and the direction stay those of the nearest sample, so
      // callers needing them exactly must not take them from here.
      result.p = Vec(px, py, a.p.z + (b.p.z - a.p.z) * u);
    }
  }
  if (nearest != nullptr) *nearest = result;
  return bestDistance;
}

// ---- Terrain ---------------------------------------------------------------------------------

void DemoTerrain::Build(const DemoCourse& course, float cell) {
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  auto grow = [&](const CourseLine& line) {
    for (const CoursePoint& c : line.points) {
      x0 = std::min(x0, c.p.x);
      y0 = std::min(y0, c.p.y);
      x1 = std::max(x1, c.p.x);
      y1 = std::max(y1, c.p.y);
    }
  };
  grow(course.line);
  // A course without a second lane has an empty line here, which leaves the box unchanged.
  grow(course.cpuLine);
  x0 -= kTerrainMargin;
  y0 -= kTerrainMargin;
  x1 += kTerrainMargin;
  y1 += kTerrainMargin;
  // Rows run along x and columns along y. The extra one closes the last cell: 1000 feet at a cell
  // of 10 make 101 rows.
  rows_ = static_cast<int32_t>(std::ceil((x1 - x0) / cell)) + 1;
  columns_ = static_cast<int32_t>(std::ceil((y1 - y0) / cell)) + 1;

  // Heights in feet at every grid point.
  const bool twoLanes = !course.cpuLine.points.empty();
  const float hillHeight = course.event == kEventTrials ? 22.0f
                           : course.event == kEventGateRace ? 30.0f
                                                            : 55.0f;
  CoursePoint creek;
  if (course.creekS >= 0.0f) creek = course.line.At(course.creekS);
  CoursePoint hollow;
  if (course.fogHollowS >= 0.0f) hollow = course.line.At(course.fogHollowS);
  const Vec hollowRight = CourseLine::Right(hollow);
  // The hollow's centre lies 70 feet beyond the edge of the strip and its radius is 60, so beside
  // a straight stretch it stays 10 feet clear.
  const Vec hollowCentre(hollow.p.x + hollowRight.x * (course.halfWidth + 70.0f),
                         hollow.p.y + hollowRight.y * (course.halfWidth + 70.0f), 0.0f);

  // Heights are kept as floats first, because the 8-bit levels need the lowest and highest point
  // of the whole field.
  std::vector<float> heights(static_cast<size_t>(rows_) * columns_);
  distance_.assign(heights.size(), 0.0f);
  for (int32_t r = 0; r < rows_; ++r) {
    for (int32_t col = 0; col < columns_; ++col) {
      const float x = x0 + cell * static_cast<float>(r);
      const float y = y0 + cell * static_cast<float>(col);
      CoursePoint near;
      float d = DistanceToLine(course.line, x, y, &near);
      if (twoLanes) {
        CoursePoint other;
        const float d2 = DistanceToLine(course.cpuLine, x, y, &other);
        // The nearer lane supplies both the distance and the base height.
        if (d2 < d) {
          d = d2;
          near = other;
        }
      }
      // With two lanes the strip is as wide as each lane's offset from the centre, so the
      // flattened ground of both meets in the middle.
      const float edge = twoLanes ? 22.0f : course.halfWidth;
      // 0 on the strip and 1 from 90 feet beyond it. With an edge of 20, a point 65 feet from the
      // line is halfway and gets 0.5.
      const float w = Smooth((d - edge) / kHillBlend);
      const float hill = Hills(course.seed, x, y);
      // The hill factor runs from -0.55 to 1.25, so the land rises above the course more than it
      // dips below it. On the strip w is 0 and the ground follows the line's own height.
      float h = near.p.z + w * hillHeight * (hill * 0.9f + 0.35f) + (1.0f - w) * 0.0f;
      // Far from the line the land keeps rising a little, so the horizon is hills.
      h += std::max(0.0f, d - 200.0f) * 0.08f;
      if (course.creekS >= 0.0f) {
        // Across the course at the creek, a channel running along the course's right normal.
        const float ax = x - creek.p.x;
        const float ay = y - creek.p.y;
        const float along = ax * creek.dx + ay * creek.dy;  // distance from the creek's middle
        // Shifts the middle of the creek by up to 6 feet either way as it runs sideways, so it
        // winds instead of being straight.
        const float bend = 6.0f * std::sin((ax * creek.dy - ay * creek.dx) / 60.0f);
        const float u = std::fabs(along - bend) / kCreekHalfWidth;
        // A rounded bed, 9 feet deep in the middle and 6.75 feet at half the width. It is not
        // weighted by w, so it cuts through the strip as well, where the bridge crosses.
        if (u < 1.0f) h -= kCreekDepth * (1.0f - u * u);
      }
      if (course.fogHollowS >= 0.0f) {
        const float hx = x - hollowCentre.x;
        const float hy = y - hollowCentre.y;
        const float u = std::sqrt(hx * hx + hy * hy) / 60.0f;
        // Unlike the creek, the hollow is weighted by w and so cannot dent the strip.
        if (u < 1.0f) h -= 8.0f * (1.0f - u * u) * w;
      }
      heights[static_cast<size_t>(r) * columns_ + col] = h;
      distance_[static_cast<size_t>(r) * columns_ + col] = d;
    }
  }
  float lo = 1e30f, hi = -1e30f;
  for (float h : heights) {
    lo = std::min(lo, h);
    hi = std::max(hi, h);
  }
  // The floor and the spare foot at each end keep all heights inside the range. Heights from -3.4
  // to 40.2 give lo = -5 and a range of 47, or about 0.18 feet per level.
  lo = std::floor(lo - 1.0f);
  const float range = std::max(8.0f, std::ceil(hi - lo + 1.0f));
  origin_ = Vec(x0, y0, lo);
  // The object's axes span the whole image (W columns over its y extent, H rows over x).
  extent_ = Vec(cell * static_cast<float>(rows_), cell * static_cast<float>(columns_), range);
  levels_.resize(heights.size());
  for (size_t i = 0; i < heights.size(); ++i) {
    const float level = (heights[i] - lo) / range * 255.0f;
    levels_[i] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(std::lround(level)), 0, 255));
  }
}

Vec DemoTerrain::GridPoint(int32_t column, int32_t row) const {
  const float level = static_cast<float>(LevelAt(column, row));
  // The extents were set to cell times the row and column counts, so dividing by the full counts
  // gives points exactly one cell apart. Using the counts less one would stretch the grid.
  return Vec(origin_.x + extent_.x * static_cast<float>(row) / static_cast<float>(rows_),
             origin_.y + extent_.y * static_cast<float>(column) / static_cast<float>(columns_),
             origin_.z + extent_.z * level / 255.0f);
}

float DemoTerrain::HeightAt(float x, float y) const {
  if (rows_ < 2 || columns_ < 2) return origin_.z;
  // Positions outside the grid take the height at its border. The upper limit sits just under the
  // last row because the row after r is read as well.
  const float fr = std::clamp((x - origin_.x) / extent_.x * static_cast<float>(rows_), 0.0f,
                              static_cast<float>(rows_ - 1) - 0.0001f);
  const float fc = std::clamp((y - origin_.y) / extent_.y * static_cast<float>(columns_), 0.0f,
                              static_cast<float>(columns_ - 1) - 0.0001f);
  const int32_t r = static_cast<int32_t>(fr);
  const int32_t c = static_cast<int32_t>(fc);
  const float tr = fr - static_cast<float>(r);
  const float tc = fc - static_cast<float>(c);
  const float h00 = static_cast<float>(LevelAt(c, r));
  const float h10 = static_cast<float>(LevelAt(c + 1, r));
  const float h01 = static_cast<float>(LevelAt(c, r + 1));
  const float h11 = static_cast<float>(LevelAt(c + 1, r + 1));
  // The two triangles either side of the diagonal from (c + 1, r) to (c, r + 1).
  float level;
  if (tc + tr <= 1.0f) {
    // A plane through three corners. Levels of 100 at h00, 110 at h10 and 120 at h01, with tc 0.5
    // and tr 0.25, give 110. Both formulas agree on the diagonal, so the surface has no step
    // there.
    level = h00 + tc * (h10 - h00) + tr * (h01 - h00);
  } else {
    level = h11 + (1.0f - tc) * (h01 - h11) + (1.0f - tr) * (h10 - h11);
  }
  return origin_.z + extent_.z * level / 255.0f;
}

void DemoTerrain::RangeOver(float x0, float y0, float x1, float y1, float& lo, float& hi) const {
  lo = 1e30f;
  hi = -1e30f;
  // Half the finer grid spacing, so no cell inside the rectangle is stepped over. The result comes
  // from samples and can miss a peak lying between them.
  const float step = std::min(extent_.x / static_cast<float>(rows_),
                              extent_.y / static_cast<float>(columns_)) * 0.5f;
  for (float x = x0; x <= x1 + step * 0.5f; x += step) {
    for (float y = y0; y <= y1 + step * 0.5f; y += step) {
      // The loops may run half a step past the far edge to absorb rounding; the min keeps those
      // samples on the edge. A clearly inverted rectangle takes no samples and leaves lo above hi.
      const float h = HeightAt(std::min(x, x1), std::min(y, y1));
      lo = std::min(lo, h);
      hi = std::max(hi, h);
    }
  }
}

float DemoTerrain::SlopeAt(float x, float y) const {
  const float e = 2.0f;
  // Height differences are taken across 4 feet, which evens out the small steps of the 8-bit
  // levels. The result is rise per foot: 3 feet over those 4, with no slope along y, gives 0.75.
  const float gx = (HeightAt(x + e, y) - HeightAt(x - e, y)) / (2.0f * e);
  const float gy = (HeightAt(x, y + e) - HeightAt(x, y - e)) / (2.0f * e);
  return std::sqrt(gx * gx + gy * gy);
}
