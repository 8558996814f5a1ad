// BrushWorld and CompileBSP: brush faces, their union, and the solid/empty tree built over them.
#include "tools/lib/bsp_compiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <tuple>
#include <utility>

#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/vec_array.h"

namespace {

// The compiler works in double precision; only the faces it hands out are single precision.
struct DVec {
  double x = 0.0, y = 0.0, z = 0.0;
  DVec() = default;
  DVec(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  explicit DVec(const Vec& v) : x(v.x), y(v.y), z(v.z) {}
  DVec operator+(const DVec& o) const { return DVec(x + o.x, y + o.y, z + o.z); }
  DVec operator-(const DVec& o) const { return DVec(x - o.x, y - o.y, z - o.z); }
  DVec operator*(double s) const { return DVec(x * s, y * s, z * s); }
  Vec ToVec() const {
    return Vec(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  }
};

double Dot(const DVec& a, const DVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
DVec Cross(const DVec& a, const DVec& b) {
  return DVec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
double Length(const DVec& a) { return std::sqrt(Dot(a, a)); }

struct DPlane {
  DVec normal;
  double distance = 0.0;
  double Distance(const DVec& p) const { return Dot(normal, p) - distance; }
};

using Polygon = std::vector<DVec>;

// A point is on a plane within this distance (model units).
constexpr double kOnPlane = 1e-6;
// Planes within these limits are one plane.
constexpr double kSameNormal = 1e-9;
constexpr double kSameDistance = 1e-6;
// Half the side of the square a brush face is cut from, beyond the world's size.
constexpr double kFaceMargin = 16.0;
// The outer cell of the tree reaches this far beyond the world.
constexpr double kCellMargin = 64.0;
// Pieces smaller than this (twice the area) are cut away as numerical dust.
constexpr double kMinDoubleArea = 1e-10;

enum Side { kFront = 1, kBack = -1, kOn = 0, kSpan = 2 };

int ClassifyPolygon(const Polygon& poly, const DPlane& plane) {
  bool front = false;
  bool back = false;
  for (const DVec& p : poly) {
    const double d = plane.Distance(p);
    if (d > kOnPlane) front = true;
    if (d < -kOnPlane) back = true;
  }
  if (front && back) return kSpan;
  if (front) return kFront;
  if (back) return kBack;
  return kOn;
}

double DoubleArea(const Polygon& poly) {
  DVec sum;
  for (size_t i = 1; i + 1 < poly.size(); ++i)
    sum = sum + Cross(poly[i] - poly[0], poly[i + 1] - poly[0]);
  return Length(sum);
}

// Cuts a convex polygon by a plane; points on the plane go to both pieces. A piece with fewer
// than three points or no area is left empty.
void SplitPolygon(const Polygon& poly, const DPlane& plane, Polygon& front, Polygon& back) {
  front.clear();
  back.clear();
  const size_t n = poly.size();
  std::vector<double> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = plane.Distance(poly[i]);
  for (size_t i = 0; i < n; ++i) {
    const DVec& p = poly[i];
    const double dp = d[i];
    if (dp >= -kOnPlane) front.push_back(p);
    if (dp <= kOnPlane) back.push_back(p);
    const size_t j = (i + 1) % n;
    const double dq = d[j];
    if ((dp > kOnPlane && dq < -kOnPlane) || (dp < -kOnPlane && dq > kOnPlane)) {
      const DVec mid = p + (poly[j] - p) * (dp / (dp - dq));
      front.push_back(mid);
      back.push_back(mid);
    }
  }
  if (front.size() < 3 || DoubleArea(front) < kMinDoubleArea) front.clear();
  if (back.size() < 3 || DoubleArea(back) < kMinDoubleArea) back.clear();
}

// Start the polygon at the corner whose triangle with its two successors is largest: faces
// take their candidate plane from their first three vertices.
void RotateToBestCorner(Polygon& poly) {
  const size_t n = poly.size();
  size_t best = 0;
  double bestArea = -1.0;
  for (size_t k = 0; k < n; ++k) {
    const double a =
        Length(Cross(poly[(k + 1) % n] - poly[k], poly[(k + 2) % n] - poly[k]));
    if (a > bestArea) {
      bestArea = a;
      best = k;
    }
  }
  std::rotate(poly.begin(), poly.begin() + static_cast<std::ptrdiff_t>(best), poly.end());
}

// The large square on a plane, counter-clockwise seen from the front.
Polygon PlaneSquare(const DPlane& plane, double half) {
  const DVec& n = plane.normal;
  const DVec helper = std::fabs(n.z) < 0.9 ? DVec(0, 0, 1) : DVec(1, 0, 0);
  DVec u = Cross(helper, n);
  u = u * (1.0 / Length(u));
  const DVec v = Cross(n, u);  // u x v = n
  const DVec c = n * plane.distance;
  return {c - u * half - v * half, c + u * half - v * half, c + u * half + v * half,
          c - u * half + v * half};
}

struct CompileBrush {
  std::vector<int32_t> planes;  // indices into the plane table
  int32_t material = 0;
  DVec min, max;
};

// A piece of a brush face during compilation.
struct Fragment {
  Polygon points;
  int32_t plane = 0;     // its plane in the table (facing out of its brush)
  int32_t material = 0;
  int32_t brush = 0;
};

// A convex cell of space as its bounding polygons.
struct Cell {
  std::vector<Polygon> sides;
};

Cell BoxCell(const DVec& lo, const DVec& hi) {
  const DVec c[8] = {DVec(lo.x, lo.y, lo.z), DVec(hi.x, lo.y, lo.z), DVec(hi.x, hi.y, lo.z),
                     DVec(lo.x, hi.y, lo.z), DVec(lo.x, lo.y, hi.z), DVec(hi.x, lo.y, hi.z),
                     DVec(hi.x, hi.y, hi.z), DVec(lo.x, hi.y, hi.z)};
  Cell cell;
  cell.sides = {{c[0], c[3], c[2], c[1]}, {c[4], c[5], c[6], c[7]}, {c[0], c[1], c[5], c[4]},
                {c[2], c[3], c[7], c[6]}, {c[1], c[2], c[6], c[5]}, {c[0], c[4], c[7], c[3]}};
  return cell;
}

// Cuts a cell by a plane. The cut's own polygon comes from the points on the plane, ordered by
// angle around their centre.
void SplitCell(const Cell& cell, const DPlane& plane, Cell& front, Cell& back) {
  front.sides.clear();
  back.sides.clear();
  Polygon cap;
  Polygon f;
  Polygon b;
  for (const Polygon& side : cell.sides) {
    SplitPolygon(side, plane, f, b);
    if (!f.empty()) front.sides.push_back(f);
    if (!b.empty()) back.sides.push_back(b);
    const size_t n = side.size();
    for (size_t i = 0; i < n; ++i) {
      const double dp = plane.Distance(side[i]);
      const double dq = plane.Distance(side[(i + 1) % n]);
      if (std::fabs(dp) <= kOnPlane) cap.push_back(side[i]);
      if ((dp > kOnPlane && dq < -kOnPlane) || (dp < -kOnPlane && dq > kOnPlane))
        cap.push_back(side[i] + (side[(i + 1) % n] - side[i]) * (dp / (dp - dq)));
    }
  }
  if (cap.size() >= 3) {
    DVec centre;
    for (const DVec& p : cap) centre = centre + p;
    centre = centre * (1.0 / static_cast<double>(cap.size()));
    const DVec& n = plane.normal;
    const DVec helper = std::fabs(n.z) < 0.9 ? DVec(0, 0, 1) : DVec(1, 0, 0);
    DVec u = Cross(helper, n);
    u = u * (1.0 / Length(u));
    const DVec v = Cross(n, u);
    std::vector<std::pair<double, DVec>> around;
    for (const DVec& p : cap) {
      const DVec q = p - centre;
      around.emplace_back(std::atan2(Dot(q, v), Dot(q, u)), p);
    }
    std::sort(around.begin(), around.end(),
              [](const auto& l, const auto& r) { return l.first < r.first; });
    Polygon ring;
    for (const auto& entry : around) {
      if (ring.empty() || Length(entry.second - ring.back()) > kOnPlane) ring.push_back(entry.second);
    }
    if (ring.size() > 1 && Length(ring.front() - ring.back()) <= kOnPlane) ring.pop_back();
    if (ring.size() >= 3 && DoubleArea(ring) >= kMinDoubleArea) {
      back.sides.push_back(ring);
      std::reverse(ring.begin(), ring.end());
      front.sides.push_back(ring);
    }
  }
  // A cell needs at least four sides to hold any volume.
  if (front.sides.size() < 4) front.sides.clear();
  if (back.sides.size() < 4) back.sides.clear();
}

// A point inside the cell: the mean of its corners. False for a cell without volume.
bool CellPoint(const Cell& cell, DVec& out) {
  if (cell.sides.empty()) return false;
  DVec sum;
  size_t n = 0;
  for (const Polygon& side : cell.sides) {
    for (const DVec& p : side) {
      sum = sum + p;
      ++n;
    }
  }
  out = sum * (1.0 / static_cast<double>(n));
  return true;
}

class Compiler {
public:
  Compiler(const BrushWorld& world, VecArray& vertices, FacList& faces, BSPTree& tree,
           BSPCompileStats& stats, std::vector<BSPLeafCell>* leafCells,
           const BSPCompileOptions& options)
      : world_(world), vertices_(vertices), faces_(faces), tree_(tree), stats_(stats),
        leafCells_(leafCells), options_(options) {}
  ~Compiler() {
    for (Fac* f : scratch_) delete f;
  }

  bool Run();

private:
  int32_t PlaneIndex(const DPlane& plane);
  bool MakeBrushes();
  std::vector<Fragment> BrushFaces(const CompileBrush& brush, int32_t brushIndex);
  void ClipAgainst(const Fragment& piece, const CompileBrush& other, int32_t otherIndex,
                   std::vector<Fragment>& out);
  bool AddFragment(Fragment&& fragment, std::vector<int32_t>& into);
  bool Build(BSPTree* node, std::vector<int32_t>& ids, const Cell& cell, int32_t depth);
  bool MarkLeaf(BSPTree* node, const Cell& cell);
  bool InsideClosedBrush(const DVec& p) const;
  bool Emit(BSPTree* node);
  bool EmitList(IntArray& list);
  bool MendTJunctions();
  int32_t RegionSplit(const std::vector<int32_t>& ids);

  const BrushWorld& world_;
  VecArray& vertices_;
  FacList& faces_;
  BSPTree& tree_;
  BSPCompileStats& stats_;
  std::vector<BSPLeafCell>* leafCells_;
  BSPCompileOptions options_;

  std::vector<DPlane> planes_;
  std::vector<CompileBrush> brushes_;
  std::vector<Fragment> fragments_;
  // One single-precision face per fragment, by fragment id, for the splitter choice.
  VecArray scratchVertices_;
  std::vector<Fac*> scratch_;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, int32_t> vertexIndex_;
  DVec worldMin_, worldMax_;
};

int32_t Compiler::PlaneIndex(const DPlane& plane) {
  for (size_t i = 0; i < planes_.size(); ++i) {
    const DPlane& p = planes_[i];
    if (std::fabs(p.normal.x - plane.normal.x) < kSameNormal &&
        std::fabs(p.normal.y - plane.normal.y) < kSameNormal &&
        std::fabs(p.normal.z - plane.normal.z) < kSameNormal &&
        std::fabs(p.distance - plane.distance) < kSameDistance) {
      return static_cast<int32_t>(i);
    }
  }
  planes_.push_back(plane);
  return static_cast<int32_t>(planes_.size() - 1);
}

bool Compiler::MakeBrushes() {
  for (int32_t b = 0; b < world_.BrushCount(); ++b) {
    const Brush& brush = world_.BrushAt(b);
    CompileBrush cb;
    cb.material = brush.material;
    for (const Plane& p : brush.planes) {
      DPlane dp;
      dp.normal = DVec(p.normal);
      const double len = Length(dp.normal);
      dp.normal = dp.normal * (1.0 / len);
      dp.distance = static_cast<double>(p.distance) / len;
      cb.planes.push_back(PlaneIndex(dp));
    }
    brushes_.push_back(cb);
  }
  return true;
}

std::vector<Fragment> Compiler::BrushFaces(const CompileBrush& brush, int32_t brushIndex) {
  // Every point of the world lies within this of the point of a brush plane nearest the origin.
  const double half =
      Length(worldMax_ - worldMin_) + 2.0 * (Length(worldMax_) + Length(worldMin_)) + kFaceMargin;
  std::vector<Fragment> result;
  Polygon f;
  Polygon b;
  for (int32_t pi : brush.planes) {
    Polygon poly = PlaneSquare(planes_[static_cast<size_t>(pi)], half);
    for (int32_t qi : brush.planes) {
      if (qi == pi || poly.empty()) continue;
      SplitPolygon(poly, planes_[static_cast<size_t>(qi)], f, b);
      poly.swap(b);
    }
    if (poly.empty()) continue;
    Fragment fragment;
    fragment.points = std::move(poly);
    fragment.plane = pi;
    fragment.material = brush.material;
    fragment.brush = brushIndex;
    result.push_back(std::move(fragment));
  }
  return result;
}

// The parts of a piece outside another brush, and the part on its surface when that is the one
// copy to keep.
void Compiler::ClipAgainst(const Fragment& piece, const CompileBrush& other, int32_t otherIndex,
                           std::vector<Fragment>& out) {
  Polygon rest = piece.points;
  Polygon f;
  Polygon b;
  bool onSameFacing = false;
  bool onOpposite = false;
  const DPlane& own = planes_[static_cast<size_t>(piece.plane)];
  for (int32_t qi : other.planes) {
    const DPlane& q = planes_[static_cast<size_t>(qi)];
    const int side = ClassifyPolygon(rest, q);
    if (side == kOn) {
      if (Dot(q.normal, own.normal) > 0.0) {
        onSameFacing = true;
      } else {
        onOpposite = true;
      }
      continue;
    }
    if (side == kFront) {
      out.push_back(piece);
      out.back().points = rest;
      return;
    }
    if (side == kBack) continue;
    SplitPolygon(rest, q, f, b);
    if (!f.empty()) {
      out.push_back(piece);
      out.back().points = f;
    }
    rest.swap(b);
    if (rest.empty()) return;
  }
  // What is left lies inside the other brush or on its surface.
  if (onOpposite) return;  // two brushes touching face to face: inside the union
  if (onSameFacing && piece.brush < otherIndex) {
    out.push_back(piece);
    out.back().points = rest;
  }
}

bool Compiler::AddFragment(Fragment&& fragment, std::vector<int32_t>& into) {
  RotateToBestCorner(fragment.points);
  Fac* face = new (std::nothrow) Fac(&scratchVertices_, fragment.material, 0);
  if (face == nullptr) return false;
  scratch_.push_back(face);
  for (const DVec& p : fragment.points) {
    if (!face->vertexIndices.Append(scratchVertices_.count)) return false;
    if (!scratchVertices_.Append(p.ToVec())) return false;
  }
  const DPlane& plane = planes_[static_cast<size_t>(fragment.plane)];
  face->normal = plane.normal.ToVec();
  face->distance = static_cast<float>(plane.distance);
  into.push_back(static_cast<int32_t>(fragments_.size()));
  fragments_.push_back(std::move(fragment));
  return true;
}

// A leaf's cell holds none of the union's surface, so any point inside it tells whether it is
// solid. The point may lie where two brushes touch, which is inside the union though inside
// neither brush strictly: brushes are taken as closed here.
bool Compiler::InsideClosedBrush(const DVec& p) const {
  for (const CompileBrush& brush : brushes_) {
    bool inside = true;
    for (int32_t pi : brush.planes) {
      if (planes_[static_cast<size_t>(pi)].Distance(p) > kOnPlane) {
        inside = false;
        break;
      }
    }
    if (inside) return true;
  }
  return false;
}

bool Compiler::MarkLeaf(BSPTree* node, const Cell& cell) {
  DVec p;
  bool solid = false;
  if (CellPoint(cell, p)) solid = InsideClosedBrush(p);
  node->flags = solid ? BSPTree::kSolid : BSPTree::kEmpty;
  if (solid) {
    ++stats_.solidLeaves;
  } else {
    ++stats_.emptyLeaves;
    if (leafCells_ != nullptr) {
      BSPLeafCell entry;
      entry.leaf = node;
      for (const Polygon& side : cell.sides)
        for (const DVec& p : side) entry.corners.push_back(p.ToVec());
      leafCells_->push_back(std::move(entry));
    }
  }
  return true;
}

// Input: the fragments inside the node's cell. Output: the node split by a face plane, holding
// the fragments in that plane, with both children built, or a marked leaf when none is left.
bool Compiler::Build(BSPTree* node, std::vector<int32_t>& ids, const Cell& cell, int32_t depth) {
  ++stats_.nodes;
  if (depth > stats_.depth) stats_.depth = depth;
  if (ids.empty()) return MarkLeaf(node, cell);

  int32_t planeIndex = options_.regions ? RegionSplit(ids) : -1;
  if (planeIndex < 0) {
    node->frontFaces.count = 0;
    for (int32_t id : ids) {
      if (!node->frontFaces.Append(id)) return false;
    }
    Plane candidate;
    const int32_t choice = node->ChooseSplitterIn(candidate, scratch_.data(),
                                                  static_cast<int32_t>(scratch_.size()));
    const int32_t splitter = ids[static_cast<size_t>(choice >= 0 ? choice : 0)];
    planeIndex = fragments_[static_cast<size_t>(splitter)].plane;
  }
  const DPlane plane = planes_[static_cast<size_t>(planeIndex)];
  node->frontFaces.count = 0;
  node->plane = Plane();
  node->plane.normal = plane.normal.ToVec();
  node->plane.distance = static_cast<float>(plane.distance);
  node->plane.origin = (plane.normal * plane.distance).ToVec();

  std::vector<int32_t> frontIds;
  std::vector<int32_t> backIds;
  Polygon f;
  Polygon b;
  for (int32_t id : ids) {
    // A copy: splitting appends to fragments_.
    const Fragment fragment = fragments_[static_cast<size_t>(id)];
    const DPlane& own = planes_[static_cast<size_t>(fragment.plane)];
    int side = fragment.plane == planeIndex ? kOn : ClassifyPolygon(fragment.points, plane);
    if (side == kOn) {
      IntArray& list = Dot(own.normal, plane.normal) > 0.0 ? node->frontFaces : node->backFaces;
      if (!list.Append(id)) return false;
    } else if (side == kFront) {
      frontIds.push_back(id);
    } else if (side == kBack) {
      backIds.push_back(id);
    } else {
      SplitPolygon(fragment.points, plane, f, b);
      ++stats_.splits;
      if (!f.empty()) {
        Fragment piece = fragment;
        piece.points = f;
        if (!AddFragment(std::move(piece), frontIds)) return false;
      }
      if (!b.empty()) {
        Fragment piece = fragment;
        piece.points = b;
        if (!AddFragment(std::move(piece), backIds)) return false;
      }
    }
  }
  ids.clear();
  ids.shrink_to_fit();

  Cell frontCell;
  Cell backCell;
  SplitCell(cell, plane, frontCell, backCell);
  node->front = node->NewChild();
  node->back = node->NewChild();
  if (node->front == nullptr || node->back == nullptr) return false;
  if (!Build(node->front, frontIds, frontCell, depth + 1)) return false;
  return Build(node->back, backIds, backCell, depth + 1);
}

// A face narrower than this everywhere (twice its area over its longest edge) is a sliver left
// by cuts through nearly the same place: it covers nothing and is not emitted.
constexpr double kSliverWidth = 1e-3;
// Steps per foot of the grid corners are welded on.
constexpr double kWeldGrid = 1024.0;

bool IsSliver(const Polygon& points) {
  double longest = 0.0;
  for (size_t i = 0; i < points.size(); ++i)
    longest = std::max(longest, Length(points[(i + 1) % points.size()] - points[i]));
  return longest <= 0.0 || DoubleArea(points) / longest < kSliverWidth;
}

bool Compiler::EmitList(IntArray& list) {
  int32_t kept = 0;
  for (int32_t i = 0; i < list.count; ++i) {
    const Fragment& fragment = fragments_[static_cast<size_t>(list.data[i])];
    if (options_.mendTJunctions && IsSliver(fragment.points)) continue;
    Fac* face = new (std::nothrow) Fac(&vertices_, fragment.material, 0);
    if (face == nullptr) return false;
    bool ok = true;
    for (const DVec& q : fragment.points) {
      // Corners are welded on a fine grid: cuts that meet at one point (a cone's apex, say)
      // compute it a little differently each time, and must share one vertex.
      const DVec p = options_.mendTJunctions
                         ? DVec(std::round(q.x * kWeldGrid) / kWeldGrid,
                                std::round(q.y * kWeldGrid) / kWeldGrid,
                                std::round(q.z * kWeldGrid) / kWeldGrid)
                         : q;
      const Vec v = p.ToVec();
      uint32_t bits[3];
      std::memcpy(&bits[0], &v.x, 4);
      std::memcpy(&bits[1], &v.y, 4);
      std::memcpy(&bits[2], &v.z, 4);
      const auto key = std::make_tuple(bits[0], bits[1], bits[2]);
      auto found = vertexIndex_.find(key);
      int32_t index;
      if (found != vertexIndex_.end()) {
        index = found->second;
      } else {
        index = vertices_.count;
        if (!vertices_.Append(v)) ok = false;
        vertexIndex_.emplace(key, index);
      }
      const int32_t n = face->vertexIndices.count;
      if (options_.mendTJunctions && n > 0 && face->vertexIndices.data[n - 1] == index) continue;
      if (!ok || !face->vertexIndices.Append(index)) {
        ok = false;
        break;
      }
    }
    while (ok && options_.mendTJunctions && face->vertexIndices.count > 1 &&
           face->vertexIndices.data[face->vertexIndices.count - 1] == face->vertexIndices.data[0])
      --face->vertexIndices.count;
    if (ok && options_.mendTJunctions && face->vertexIndices.count < 3) {
      delete face;  // welded down to a point or a line
      continue;
    }
    const DPlane& plane = planes_[static_cast<size_t>(fragment.plane)];
    face->normal = plane.normal.ToVec();
    face->distance = static_cast<float>(plane.distance);
    face->ComputeTextureAxes(nullptr);
    if (!ok) {
      delete face;
      return false;
    }
    list.data[kept++] = faces_.Count();
    if (!faces_.Append(face)) return false;
    ++stats_.faces;
  }
  list.count = kept;
  return true;
}

bool Compiler::Emit(BSPTree* node) {
  if (!EmitList(node->frontFaces) || !EmitList(node->backFaces)) return false;
  if (node->front != nullptr && !Emit(node->front)) return false;
  return node->back == nullptr || Emit(node->back);
}

bool Compiler::Run() {
  Vec lo;
  Vec hi;
  if (world_.GetBounds(lo, hi)) {
    worldMin_ = DVec(lo);
    worldMax_ = DVec(hi);
  }
  if (!MakeBrushes()) return false;
  for (size_t i = 0; i < brushes_.size(); ++i) {
    CompileBrush& brush = brushes_[i];
    brush.min = DVec(1e300, 1e300, 1e300);
    brush.max = DVec(-1e300, -1e300, -1e300);
    for (const Fragment& face : BrushFaces(brush, static_cast<int32_t>(i))) {
      for (const DVec& p : face.points) {
        brush.min = DVec(std::min(brush.min.x, p.x), std::min(brush.min.y, p.y),
                         std::min(brush.min.z, p.z));
        brush.max = DVec(std::max(brush.max.x, p.x), std::max(brush.max.y, p.y),
                         std::max(brush.max.z, p.z));
      }
    }
  }

  // The union's surface: every brush face less what other brushes cover.
  std::vector<int32_t> ids;
  for (size_t i = 0; i < brushes_.size(); ++i) {
    std::vector<Fragment> pieces = BrushFaces(brushes_[i], static_cast<int32_t>(i));
    for (size_t j = 0; j < brushes_.size() && !pieces.empty(); ++j) {
      if (j == i) continue;
      const CompileBrush& other = brushes_[j];
      const CompileBrush& self = brushes_[i];
      const double m = 10 * kOnPlane;
      if (other.min.x > self.max.x + m || other.max.x < self.min.x - m ||
          other.min.y > self.max.y + m || other.max.y < self.min.y - m ||
          other.min.z > self.max.z + m || other.max.z < self.min.z - m) {
        continue;
      }
      std::vector<Fragment> kept;
      for (const Fragment& piece : pieces) ClipAgainst(piece, other, static_cast<int32_t>(j), kept);
      pieces.swap(kept);
    }
    for (Fragment& piece : pieces) {
      if (!AddFragment(std::move(piece), ids)) return false;
    }
  }

  // The tree, then the faces it holds in tree order.
  delete tree_.front;
  delete tree_.back;
  tree_.front = nullptr;
  tree_.back = nullptr;
  tree_.frontFaces.Clear();
  tree_.backFaces.Clear();
  tree_.visibleNodes.Clear();
  tree_.visibleFaces.Clear();
  tree_.auxIndices1.Clear();
  tree_.auxIndices2.Clear();
  tree_.plane = Plane();
  tree_.flags = 0;
  const DVec margin(kCellMargin, kCellMargin, kCellMargin);
  const Cell outer = BoxCell(worldMin_ - margin, worldMax_ + margin);
  if (!Build(&tree_, ids, outer, 1)) return false;
  if (!Emit(&tree_)) return false;
  if (options_.mendTJunctions && !MendTJunctions()) return false;
  tree_.NumberNodes(0);
  return true;
}

// Faces spread wider than this are first divided into regions by upright planes between them,
// so that the planes of one region's faces do not cut up the others and the leaves stay few.
constexpr double kRegionSize = 160.0;

// The plane that halves a wide spread of faces: upright, across the longer side of their box,
// at the median of their centres. -1 when the faces lie close together or cannot be halved.
int32_t Compiler::RegionSplit(const std::vector<int32_t>& ids) {
  if (ids.size() < 8) return -1;
  double lo[2] = {1e300, 1e300};
  double hi[2] = {-1e300, -1e300};
  std::vector<DVec> centres;
  centres.reserve(ids.size());
  for (int32_t id : ids) {
    const Polygon& points = fragments_[static_cast<size_t>(id)].points;
    DVec c;
    for (const DVec& p : points) c = c + p;
    c = c * (1.0 / static_cast<double>(points.size()));
    centres.push_back(c);
    lo[0] = std::min(lo[0], c.x);
    hi[0] = std::max(hi[0], c.x);
    lo[1] = std::min(lo[1], c.y);
    hi[1] = std::max(hi[1], c.y);
  }
  const int axis = hi[0] - lo[0] >= hi[1] - lo[1] ? 0 : 1;
  if (hi[axis] - lo[axis] < kRegionSize) return -1;
  std::vector<double> values;
  values.reserve(centres.size());
  for (const DVec& c : centres) values.push_back(axis == 0 ? c.x : c.y);
  std::sort(values.begin(), values.end());
  // Between two neighbouring centres near the middle, so the plane passes between faces.
  const size_t mid = values.size() / 2;
  const double at = std::floor((values[mid - 1] + values[mid]) * 0.5) + 0.5;
  size_t below = 0;
  for (double v : values) below += v < at ? 1 : 0;
  if (below == 0 || below == values.size()) return -1;
  DPlane plane;
  plane.normal = axis == 0 ? DVec(1, 0, 0) : DVec(0, 1, 0);
  plane.distance = at;
  return PlaneIndex(plane);
}

// A vertex closer than this to an edge, and inside it, belongs in that edge.
constexpr double kOnEdge = 1e-3;

bool Compiler::MendTJunctions() {
  const int32_t vertexCount = vertices_.count;
  // Vertices sorted by x, so that each edge looks only at those within its x range.
  std::vector<int32_t> byX(static_cast<size_t>(vertexCount));
  for (int32_t i = 0; i < vertexCount; ++i) byX[static_cast<size_t>(i)] = i;
  std::sort(byX.begin(), byX.end(), [this](int32_t a, int32_t b) {
    const float xa = vertices_.data[a].x;
    const float xb = vertices_.data[b].x;
    return xa < xb || (xa == xb && a < b);
  });
  std::vector<float> xs(byX.size());
  for (size_t i = 0; i < byX.size(); ++i) xs[i] = vertices_.data[byX[i]].x;

  std::vector<std::pair<double, int32_t>> onEdge;
  for (int32_t f = 0; f < faces_.Count(); ++f) {
    Fac* face = faces_.ItemAt(f);
    const int32_t n = face->vertexIndices.count;
    if (n < 3) continue;
    std::vector<int32_t> ring;
    bool changed = false;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t ia = face->vertexIndices.data[k];
      const int32_t ib = face->vertexIndices.data[(k + 1) % n];
      ring.push_back(ia);
      const DVec a(vertices_.data[ia]);
      const DVec b(vertices_.data[ib]);
      const DVec d = b - a;
      const double len2 = Dot(d, d);
      if (len2 <= kOnEdge * kOnEdge) continue;
      const double x0 = std::min(a.x, b.x) - kOnEdge;
      const double x1 = std::max(a.x, b.x) + kOnEdge;
      const double y0 = std::min(a.y, b.y) - kOnEdge, y1 = std::max(a.y, b.y) + kOnEdge;
      const double z0 = std::min(a.z, b.z) - kOnEdge, z1 = std::max(a.z, b.z) + kOnEdge;
      onEdge.clear();
      auto first = std::lower_bound(xs.begin(), xs.end(), static_cast<float>(x0) - 1e-3f);
      for (size_t i = static_cast<size_t>(first - xs.begin()); i < xs.size() && xs[i] <= x1; ++i) {
        const int32_t iv = byX[i];
        if (iv == ia || iv == ib) continue;
        // A corner of this face on one of its own edges (collinear corners) stays where it is.
        if (std::find(face->vertexIndices.data, face->vertexIndices.data + n, iv) !=
            face->vertexIndices.data + n)
          continue;
        const DVec p(vertices_.data[iv]);
        if (p.x < x0 || p.x > x1 || p.y < y0 || p.y > y1 || p.z < z0 || p.z > z1) continue;
        const double t = Dot(p - a, d) / len2;
        if (t <= 1e-6 || t >= 1.0 - 1e-6) continue;
        const DVec q = a + d * t;
        if (Length(p - q) > kOnEdge) continue;
        onEdge.emplace_back(t, iv);
      }
      if (onEdge.empty()) continue;
      std::sort(onEdge.begin(), onEdge.end());
      for (const auto& entry : onEdge) {
        if (ring.back() != entry.second) ring.push_back(entry.second);
      }
      stats_.mendedVertices += static_cast<int32_t>(onEdge.size());
      changed = true;
    }
    if (!changed) continue;
    // Keep a corner first whose triangle with its two successors is not thin: faces take
    // their plane from their first three vertices.
    const size_t m = ring.size();
    size_t best = 0;
    double bestArea = -1.0;
    for (size_t k = 0; k < m; ++k) {
      const DVec p0(vertices_.data[ring[k]]);
      const DVec p1(vertices_.data[ring[(k + 1) % m]]);
      const DVec p2(vertices_.data[ring[(k + 2) % m]]);
      const double area = Length(Cross(p1 - p0, p2 - p0));
      if (area > bestArea) {
        bestArea = area;
        best = k;
      }
    }
    std::rotate(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(best), ring.end());
    face->vertexIndices.count = 0;
    for (int32_t v : ring) {
      if (!face->vertexIndices.Append(v)) return false;
    }
    face->ComputeTextureAxes(nullptr);
  }
  return true;
}

}  // namespace

// ---- BrushWorld --------------------------------------------------------------------------------

int BrushWorld::AddBox(const Vec& min, const Vec& max, int32_t material) {
  if (!(min.x < max.x && min.y < max.y && min.z < max.z)) return 0;
  std::vector<Plane> planes(6);
  const Vec normals[6] = {Vec(1, 0, 0), Vec(-1, 0, 0), Vec(0, 1, 0),
                          Vec(0, -1, 0), Vec(0, 0, 1), Vec(0, 0, -1)};
  const float distances[6] = {max.x, -min.x, max.y, -min.y, max.z, -min.z};
  for (int i = 0; i < 6; ++i) {
    planes[static_cast<size_t>(i)].normal = normals[i];
    planes[static_cast<size_t>(i)].distance = distances[i];
  }
  return AddConvexBrush(planes, material);
}

int BrushWorld::AddConvexBrush(const std::vector<Plane>& planes, int32_t material) {
  if (planes.size() < 4) return 0;
  Brush brush;
  brush.material = material;
  for (const Plane& p : planes) {
    const double len = std::sqrt(static_cast<double>(p.normal.x) * p.normal.x +
                                 static_cast<double>(p.normal.y) * p.normal.y +
                                 static_cast<double>(p.normal.z) * p.normal.z);
    if (!(len > 0.0) || !std::isfinite(len)) return 0;
    Plane q;
    q.normal = Vec(static_cast<float>(p.normal.x / len), static_cast<float>(p.normal.y / len),
                   static_cast<float>(p.normal.z / len));
    q.distance = static_cast<float>(p.distance / len);
    brush.planes.push_back(q);
  }
  // Closed: every plane must keep a face when cut by the others, within a large square.
  int faces = 0;
  Polygon f;
  Polygon b;
  for (size_t i = 0; i < brush.planes.size(); ++i) {
    DPlane pi;
    pi.normal = DVec(brush.planes[i].normal);
    pi.distance = brush.planes[i].distance;
    const double half = 1e6;
    Polygon poly = PlaneSquare(pi, half);
    bool reachesSquare = false;
    for (size_t j = 0; j < brush.planes.size() && !poly.empty(); ++j) {
      if (j == i) continue;
      DPlane pj;
      pj.normal = DVec(brush.planes[j].normal);
      pj.distance = brush.planes[j].distance;
      SplitPolygon(poly, pj, f, b);
      poly.swap(b);
    }
    for (const DVec& p : poly) {
      if (std::fabs(p.x) > half * 0.5 || std::fabs(p.y) > half * 0.5 || std::fabs(p.z) > half * 0.5)
        reachesSquare = true;
    }
    if (reachesSquare) return 0;  // unbounded
    if (!poly.empty()) ++faces;
  }
  if (faces < 4) return 0;
  brushes.push_back(std::move(brush));
  return 1;
}

bool BrushWorld::IsInside(const Vec& p, float margin) const {
  for (const Brush& brush : brushes) {
    bool inside = true;
    for (const Plane& plane : brush.planes) {
      const double d = static_cast<double>(plane.normal.x) * p.x +
                       static_cast<double>(plane.normal.y) * p.y +
                       static_cast<double>(plane.normal.z) * p.z - plane.distance;
      if (!(d < -static_cast<double>(margin))) {
        inside = false;
        break;
      }
    }
    if (inside) return true;
  }
  return false;
}

float BrushWorld::DistanceToNearestPlane(const Vec& p) const {
  double best = 3.0e38;
  for (const Brush& brush : brushes) {
    for (const Plane& plane : brush.planes) {
      const double d = std::fabs(static_cast<double>(plane.normal.x) * p.x +
                                 static_cast<double>(plane.normal.y) * p.y +
                                 static_cast<double>(plane.normal.z) * p.z - plane.distance);
      best = std::min(best, d);
    }
  }
  return static_cast<float>(best);
}

int BrushWorld::GetBounds(Vec& min, Vec& max) const {
  if (brushes.empty()) return 0;
  double lo[3] = {1e300, 1e300, 1e300};
  double hi[3] = {-1e300, -1e300, -1e300};
  for (const Brush& brush : brushes) {
    // The brush's corners: the points of its faces cut from large squares.
    Polygon f;
    Polygon b;
    for (size_t i = 0; i < brush.planes.size(); ++i) {
      DPlane pi;
      pi.normal = DVec(brush.planes[i].normal);
      pi.distance = brush.planes[i].distance;
      Polygon poly = PlaneSquare(pi, 1e6);
      for (size_t j = 0; j < brush.planes.size() && !poly.empty(); ++j) {
        if (j == i) continue;
        DPlane pj;
        pj.normal = DVec(brush.planes[j].normal);
        pj.distance = brush.planes[j].distance;
        SplitPolygon(poly, pj, f, b);
        poly.swap(b);
      }
      for (const DVec& p : poly) {
        lo[0] = std::min(lo[0], p.x);
        lo[1] = std::min(lo[1], p.y);
        lo[2] = std::min(lo[2], p.z);
        hi[0] = std::max(hi[0], p.x);
        hi[1] = std::max(hi[1], p.y);
        hi[2] = std::max(hi[2], p.z);
      }
    }
  }
  min = Vec(static_cast<float>(lo[0]), static_cast<float>(lo[1]), static_cast<float>(lo[2]));
  max = Vec(static_cast<float>(hi[0]), static_cast<float>(hi[1]), static_cast<float>(hi[2]));
  return 1;
}

// ---- Compilation -------------------------------------------------------------------------------

int CompileBSP(const BrushWorld& world, VecArray& vertices, FacList& faces, BSPTree& tree,
               BSPCompileStats* stats, std::vector<BSPLeafCell>* leafCells,
               const BSPCompileOptions& options) {
  BSPCompileStats local;
  BSPCompileStats& out = stats != nullptr ? *stats : local;
  out = BSPCompileStats();
  vertices.count = 0;
  faces.Clear();
  faces.vertices = &vertices;
  bool ok = false;
  try {
    if (leafCells != nullptr) leafCells->clear();
    Compiler compiler(world, vertices, faces, tree, out, leafCells, options);
    ok = compiler.Run();
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) {
    if (leafCells != nullptr) leafCells->clear();
    vertices.count = 0;
    faces.Clear();
    delete tree.front;
    delete tree.back;
    tree.front = nullptr;
    tree.back = nullptr;
    tree.frontFaces.Clear();
    tree.backFaces.Clear();
    tree.flags = 0;
    tree.number = -1;
    return 0;
  }
  return 1;
}

int BuildFaceStream(FacList& faces, IntArray& stream, IntArray& offsets) {
  stream.count = 0;
  offsets.count = 0;
  for (TypeRef* node = faces.Head(); node != nullptr; node = node->next) {
    const Fac* face = static_cast<const Fac*>(node->item);
    if (!stream.Append(face->material) || !offsets.Append(stream.count) ||
        !stream.Append(face->vertexIndices.count)) {
      return 0;
    }
    for (int32_t k = 0; k < face->vertexIndices.count; ++k) {
      if (!stream.Append(face->vertexIndices.data[k])) return 0;
    }
  }
  return 1;
}

int FillLeafVisibility(FacList& faces, const std::vector<BSPLeafCell>& leafCells,
                       const std::function<bool(int32_t)>& hidden,
                       const std::function<bool(const std::vector<Vec>&)>& unreachable) {
  const int32_t faceCount = faces.Count();
  std::vector<char> neverSeen(static_cast<size_t>(faceCount), 0);
  for (int32_t f = 0; f < faceCount; ++f) neverSeen[static_cast<size_t>(f)] = hidden && hidden(f);
  // Leaves no eye reaches hold nothing that can be seen either.
  std::vector<int32_t> reachable;
  std::vector<char> isReachable(leafCells.size(), 0);
  for (size_t i = 0; i < leafCells.size(); ++i) {
    if (unreachable && unreachable(leafCells[i].corners)) continue;
    isReachable[i] = 1;
    reachable.push_back(leafCells[i].leaf->number);
  }
  std::sort(reachable.begin(), reachable.end());
  for (size_t i = 0; i < leafCells.size(); ++i) {
    const BSPLeafCell& cell = leafCells[i];
    BSPTree* leaf = cell.leaf;
    leaf->flags |= BSPTree::kVisibility;
    leaf->visibleFaces.count = 0;
    leaf->visibleNodes.count = 0;
    if (!isReachable[i]) continue;
    for (int32_t number : reachable) {
      if (!leaf->visibleNodes.Append(number)) return 0;
    }
    for (int32_t f = 0; f < faceCount; ++f) {
      if (neverSeen[static_cast<size_t>(f)]) continue;
      const Fac* face = faces.ItemAt(f);
      bool front = false;
      for (const Vec& c : cell.corners) {
        const double s = static_cast<double>(face->normal.x) * c.x +
                         static_cast<double>(face->normal.y) * c.y +
                         static_cast<double>(face->normal.z) * c.z - face->distance;
        if (s > Plane::kTolerance) {
          front = true;
          break;
        }
      }
      if (front && !leaf->visibleFaces.Append(f)) return 0;
    }
  }
  return 1;
}
