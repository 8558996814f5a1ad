// The sorted-edge scan: new-edge tables, polygon edges, 1/z planes and the span emitter.
#include <cmath>

#include "render/point.h"
#include "render/soft/round_int.h"
#include "render/soft/world_surfaces.h"

namespace {

// Screen positions of clipped polygons are small; anything beyond this (or NaN from a broken
// projection) is held here so that no conversion overflows.
constexpr float kCoordLimit = 1073741824.0f;  // 2^30

// The value rounded to the nearest whole number and held within the limit.
int32_t SafeRound(float v) { return RoundClamped32(v, kCoordLimit); }

int32_t RoundRow(float y) { return SafeRound(y); }

int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Column of an edge for the span lengths, held inside the line so that the spans of every
// line add up to the width even when rounding puts an edge a pixel outside the viewport.
int32_t EdgeColumn(const Edge* e, int32_t width) {
  const int32_t c = e->x >> 16;
  return c < 0 ? 0 : c > width ? width : c;
}

// Writes the span at out and moves out past it when it has pixels and the buffer has room.
// Without a branch (whether a span has pixels follows no pattern a predictor could learn);
// the write is harmless when it is not kept, and the buffer has a spare entry for a full one.
Span* EmitSpan(Span* out, const Span* full, Surface* surface, int32_t length) {
  out->surface = surface;
  out->length = length;
  return out + ((length > 0) & (out < full));
}

void UnlinkSurface(Surface* s) {
  s->prev->next = s->next;
  if (s->next != nullptr) s->next->prev = s->prev;
  s->prev = s->next = nullptr;
}

// Empties the surface stack down to the background and the unsorted list. Surfaces still on
// them (an edge of theirs was dropped or lies beyond the line) lose their active mark, so the
// next toggle activates them afresh instead of unlinking them from a list they are not on.
void ResetSurfaceLists(EdgeScanTables& t, Surface* background) {
  for (Surface* s = t.stackHead.next; s != nullptr && s != background; s = s->next) {
    s->flags &= ~Surface::kActive;
  }
  for (Surface* s = t.unsortedHead.next; s != nullptr && s != &t.unsortedTail; s = s->next) {
    s->flags &= ~Surface::kActive;
  }
  t.stackHead.next = background;
  background->prev = &t.stackHead;
  background->next = nullptr;
  t.unsortedHead.next = &t.unsortedTail;
  t.unsortedTail.prev = &t.unsortedHead;
  t.unsortedTail.next = nullptr;
}

void ToggleSurface(EdgeScanTables& t, Surface* s, Surface* background) {
  if (s->flags & Surface::kActive) {
    UnlinkSurface(s);
    s->flags &= ~Surface::kActive;
    return;
  }
  s->flags |= Surface::kActive;
  if (s->flags & Surface::kUnsorted) {
    s->prev = &t.unsortedHead;
    s->next = t.unsortedHead.next;
    t.unsortedHead.next->prev = s;
    t.unsortedHead.next = s;
    return;
  }
  // The stack runs from the nearest (smallest key) at the top down to the background, sorted,
  // and the surface goes before the first one from the top whose key is greater or equal. A
  // surface behind every one on it goes straight above the background; any other is placed by
  // a walk up from the deepest: surfaces arrive mostly just above the hidden ones at the bottom
  // (half of them directly above the deepest), so this walk is about half as long as one from
  // the top.
  // The head's key lies below every surface's (keys are selection numbers from 0 up, the
  // background's -1; one of the head's own value is taken as one above it), so the walk stops
  // at the head without a test for it.
  const int32_t key = s->key > EdgeScanTables::kStackHeadKey ? s->key
                                                             : EdgeScanTables::kStackHeadKey + 1;
  Surface* p = background;
  Surface* deepest = background->prev;
  if (deepest->key >= key) {
    p = deepest;
    while (p->prev->key >= key) p = p->prev;
  }
  s->next = p;
  s->prev = p->prev;
  p->prev->next = s;
  p->prev = s;
}

// The stack top, or the unsorted surface nearer than it at this column. Called only while the
// unsorted list holds a surface; kept out of the scan loop, whose usual path (a world with a BSP
// tree has no unsorted surfaces) then runs straight through.
[[gnu::noinline]] Surface* VisibleSurface(EdgeScanTables& t, int32_t column, int32_t y) {
  Surface* best = t.stackHead.next;
  if (!(best->flags & Surface::kDepthPlane)) ComputeSurfaceDepthGradients(best);
  const float fx = static_cast<float>(column);
  const float fy = static_cast<float>(y);
  float bestZ = SurfaceDepthAt(best, fx, fy);
  for (Surface* s = t.unsortedHead.next; s != &t.unsortedTail; s = s->next) {
    if (!(s->flags & Surface::kDepthPlane)) ComputeSurfaceDepthGradients(s);
    const float z = SurfaceDepthAt(s, fx, fy);
    // Near ties go to the surface turning towards the viewer faster along the line.
    if (bestZ < z - kDepthTieMargin ||
        (bestZ < z + kDepthTieMargin && best->depthPlane[1] < s->depthPlane[1])) {
      best = s;
      bestZ = z;
    }
  }
  return best;
}

// Steps an active edge to the next line and moves it left past every greater edge before it
// (never past the left sentinel): edges are stepped in list order, so the edges before it are
// already stepped and sorted, and the list stays sorted without a full sort.
void StepEdge(Edge* e) {
  e->x = WrapAdd(e->x, e->dx);
  Edge* p = e->prev;
  // The left sentinel's x is the least there is, so neither test below moves an edge past it.
  if (p->x <= e->x) return;
  p->next = e->next;
  e->next->prev = p;
  while (p->prev->x > e->x) p = p->prev;
  e->prev = p->prev;
  e->next = p;
  p->prev->next = e;
  p->prev = e;
}

}  // namespace

void BeginEdgeFrame(int32_t lines) {
  EdgeScanTables& t = edgeScanTables;
  // Lines beyond the tables are not scanned: the rest of a taller viewport keeps its pixels.
  if (lines < 0) lines = 0;
  if (lines > EdgeScanTables::kMaxLines) lines = EdgeScanTables::kMaxLines;
  t.endSentinel.x = EdgeScanTables::kEndSentinelX;
  t.endSentinel.next = nullptr;
  for (int32_t i = 0; i < lines; ++i) {
    t.newEdgeHeads[i].next = &t.endSentinel;
    t.newEdgeHeads[i].prev = nullptr;
    t.removals[i] = nullptr;
  }
  t.lineCount = lines;
  t.edgeCount = 0;
  t.spanCount = 0;
}

int AddPolygonEdges(int32_t count, const int32_t* indices, const Point* points, Surface* surface) {
  EdgeScanTables& t = edgeScanTables;
  if (count <= 0) return 0;
  float nearest = points[indices[0]].invDepth;
  for (int32_t i = 1; i < count; ++i) {
    const float w = points[indices[i]].invDepth;
    if (w > nearest) nearest = w;
  }
  surface->gradients[0] = nearest;

  int any = 0;
  for (int32_t i = 0; i < count; ++i) {
    const Point& v = points[indices[i]];
    const Point& p = points[indices[i == 0 ? count - 1 : i - 1]];
    const int32_t yp = RoundRow(p.screenY);
    const int32_t yv = RoundRow(v.screenY);
    if (yp == yv) continue;  // horizontal on the pixel grid: bounds no row
    any = 1;
    const Point& top = yp < yv ? p : v;
    const Point& bottom = yp < yv ? v : p;
    int32_t yTop = yp < yv ? yp : yv;
    const int32_t yBottom = yp < yv ? yv : yp;
    const float dxf = bottom.screenX - top.screenX;
    const float slope = dxf == 0.0f ? 0.0f : dxf / (bottom.screenY - top.screenY);
    const int32_t dx = SafeRound(slope * kEdgeFixedOne);
    // x at the centre of the first row it covers.
    int32_t x = WrapAdd(
        SafeRound((top.screenX + slope * (static_cast<float>(yTop) + 0.5f - top.screenY)) *
                  kEdgeFixedOne),
        kEdgeRoundHalf);

    if (t.edgeCount >= EdgeScanTables::kMaxEdges) continue;
    // Rows outside the tables: an edge starting above line 0 enters there, stepped down; one
    // ending below the last line is never removed within the frame.
    if (yBottom <= 0 || yTop >= t.lineCount) continue;
    if (yTop < 0) {
      x = static_cast<int32_t>(static_cast<int64_t>(x) + static_cast<int64_t>(dx) * -yTop);
      yTop = 0;
    }
    Edge* e = &t.edgePool[t.edgeCount++];
    e->x = x;
    e->dx = dx;
    e->surface = surface;
    e->prev = nullptr;
    // The edge goes before the first one whose x is greater or equal. The walk for it may
    // start at the edge added to the line last when that one lies left of x: a walk from the
    // head would pass it anyway (the list is sorted), and edges often arrive left to right.
    Edge* head = &t.newEdgeHeads[yTop];
    Edge* at = head->prev != nullptr && head->prev->x < x ? head->prev : head;
    while (at->next->x < x) at = at->next;
    e->next = at->next;
    at->next = e;
    head->prev = e;
    if (yBottom - 1 < t.lineCount) {
      e->removalNext = t.removals[yBottom - 1];
      t.removals[yBottom - 1] = e;
    } else {
      e->removalNext = nullptr;
    }
  }
  return any;
}

void SetupSurfacePlane(Surface* surface, const Point* points, const int32_t* indices,
                       int32_t count, int planar) {
  int32_t ia = 0, ib = 1, ic = 2;
  if (count > 0) {
    // A clipped polygon may repeat a screen position where it met a clip plane; the reference
    // vertices must be apart, or the plane through them is lost. A search that runs out stops
    // at the last vertex.
    const Point& a = points[indices[0]];
    ib = 1;
    while (ib < count - 1 && std::fabs(points[indices[ib]].screenX - a.screenX) < kReferenceMinDistance &&
           std::fabs(points[indices[ib]].screenY - a.screenY) < kReferenceMinDistance) {
      ++ib;
    }
    const Point& b = points[indices[ib]];
    ic = ib + 1 < count ? ib + 1 : count - 1;
    while (ic < count - 1 && std::fabs(points[indices[ic]].screenX - b.screenX) < kReferenceMinDistance &&
           std::fabs(points[indices[ic]].screenY - b.screenY) < kReferenceMinDistance) {
      ++ic;
    }
  }
  const Point& a = points[indices[ia]];
  const Point& b = points[indices[ib]];
  const Point& c = points[indices[ic]];
  const float wa = planar ? a.lightU : a.invDepth;
  const float wb = planar ? b.lightU : b.invDepth;
  const float wc = planar ? c.lightU : c.invDepth;
  float* g = surface->gradients;
  g[Surface::kRefXA] = a.screenX;
  g[Surface::kRefXC] = c.screenX - a.screenX;
  g[Surface::kRefXB] = b.screenX - a.screenX;
  g[Surface::kRefYA] = a.screenY;
  g[Surface::kRefYC] = c.screenY - a.screenY;
  g[Surface::kRefYB] = b.screenY - a.screenY;
  g[Surface::kRefUA] = a.u * wa;
  g[Surface::kRefUC] = c.u * wc - a.u * wa;
  g[Surface::kRefUB] = b.u * wb - a.u * wa;
  g[Surface::kRefVA] = a.v * wa;
  g[Surface::kRefVC] = c.v * wc - a.v * wa;
  g[Surface::kRefVB] = b.v * wb - a.v * wa;
  g[Surface::kRefWA] = wa;
  g[Surface::kRefWC] = wc - wa;
  g[Surface::kRefWB] = wb - wa;
}

void ComputeSurfaceDepthGradients(Surface* surface) {
  float* g = surface->gradients;
  const float a = g[Surface::kRefXC];
  const float b = g[Surface::kRefYC];
  const float c = g[Surface::kRefXB];
  const float d = g[Surface::kRefYB];
  const float dwC = g[Surface::kRefWC];
  const float dwB = g[Surface::kRefWB];
  const float det = a * d - b * c;
  const float h = std::fabs(det) > kPlaneMinDeterminant ? -1.0f / det : 0.0f;
  // Pixel (x, y) is sampled at its centre.
  const float xA = g[Surface::kRefXA] - 0.5f;
  const float yA = g[Surface::kRefYA] - 0.5f;
  const float dzdx = (b * dwB - d * dwC) * h;
  const float dzdy = (c * dwC - a * dwB) * h;
  surface->depthPlane[0] = g[Surface::kRefWA] - dzdx * xA - dzdy * yA;
  surface->depthPlane[1] = dzdx;
  surface->depthPlane[2] = dzdy;
  g[Surface::kRefH] = h;
  surface->flags |= Surface::kDepthPlane;
}

float SurfaceDepthAt(const Surface* surface, float x, float y) {
  return surface->depthPlane[0] + x * surface->depthPlane[1] + y * surface->depthPlane[2];
}

// Input: the new-edge lists and removal lists of BeginEdgeFrame and AddPolygonEdges, and the
// surfaces they name (surface 0 the background, its key and flags set by the caller).
// Output: spanBuffer holds, line by line from the left, a span of the visible surface for
// every run of pixels, the spans of each line adding up to the width.
// Each line walks its edges twice. The first walk merges the line's new edges in as it meets
// their place, toggles each edge's surface and ends a span when the visible surface changes.
// After the line's last edges are unlinked, the second steps the rest to the next line and
// sorts them. (Stepping in the first walk would save a walk but sorts the ending edges too,
// which cross the edges fanning out of their last vertex, and it mixes the sort's branches into
// the toggles' history: slower.)
int32_t ScanEdges(int32_t width, int32_t height, SurfaceArray& surfaces) {
  EdgeScanTables& t = edgeScanTables;
  t.spanCount = 0;
  if (surfaces.count <= 0 || width <= 0) return 0;
  if (height > t.lineCount) height = t.lineCount;
  Surface* background = &surfaces.data[0];

  Edge& left = t.leftSentinel;
  Edge& right = t.rightSentinel;
  left.x = EdgeScanTables::kLeftSentinelX;
  right.x = WrapAdd(static_cast<int32_t>(static_cast<uint32_t>(width) << 16), kEdgeRoundHalf);
  left.surface = right.surface = background;
  left.prev = nullptr;
  left.next = &right;
  right.prev = &left;
  right.next = nullptr;
  t.stackHead.next = nullptr;
  t.stackHead.key = EdgeScanTables::kStackHeadKey;
  t.unsortedHead.next = nullptr;

  Span* out = t.spanBuffer;
  const Span* const full = t.spanBuffer + EdgeScanTables::kMaxSpans;
  const Edge* const end = &t.endSentinel;
  for (int32_t y = 0; y < height; ++y) {
    ResetSurfaceLists(t, background);

    // The line's new edges, already in x order. Their links are taken over by the active list;
    // a second scan of the frame finds the line empty rather than a broken list.
    Edge* pending = t.newEdgeHeads[y].next;
    t.newEdgeHeads[y].next = &t.endSentinel;
    t.newEdgeHeads[y].prev = nullptr;

    Surface* current = background;
    int32_t runStart = 0;
    Edge* at = left.next;  // the first active edge not walked yet
    for (;;) {
      Edge* e;
      if (pending != end && (at == &right || pending->x <= at->x)) {
        // A new edge goes before the first active edge whose x is greater or equal.
        e = pending;
        pending = e->next;
        e->prev = at->prev;
        e->next = at;
        at->prev->next = e;
        at->prev = e;
      } else if (at != &right) {
        e = at;
        at = e->next;
      } else {
        break;
      }
      ToggleSurface(t, e->surface, background);
      const int32_t column = EdgeColumn(e, width);
      Surface* visible = t.stackHead.next;
      if (t.unsortedHead.next != &t.unsortedTail) [[unlikely]] {
        visible = VisibleSurface(t, e->x >> 16, y);
      }
      const bool changed = visible != current;
      out = EmitSpan(out, full, current, changed ? column - runStart : 0);
      runStart = changed ? column : runStart;
      current = visible;
    }
    out = EmitSpan(out, full, current, width - runStart);

    for (Edge* e = t.removals[y]; e != nullptr; e = e->removalNext) {
      e->prev->next = e->next;
      e->next->prev = e->prev;
    }
    t.removals[y] = nullptr;

    for (Edge* e = left.next; e != &right;) {
      Edge* following = e->next;
      StepEdge(e);
      e = following;
    }
  }
  ResetSurfaceLists(t, background);
  t.spanCount = static_cast<int32_t>(out - t.spanBuffer);
  return t.spanCount;
}
