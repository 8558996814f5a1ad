// Strip, StripList, VStrip and VStripList: span and band editing with the two object pools.
#include "render/dirty_region.h"

#include <algorithm>

CRF_REGISTER_TYPE(Strip, "Strip", DefaultFactory<Strip>, Type::ClassRecord());
CRF_REGISTER_TYPE(StripList, "StripList", DefaultFactory<StripList>, List::ClassRecord());
CRF_REGISTER_TYPE(VStrip, "VStrip", DefaultFactory<VStrip>, Strip::ClassRecord());
CRF_REGISTER_TYPE(VStripList, "VStripList", DefaultFactory<VStripList>, List::ClassRecord());

List stripPool;
List vstripPool;
bool dirtyRegionAllocFails = false;

namespace {

// A span from the front of the pool, or a new one; null when neither can be had.
Strip* TakeStrip(int32_t start, int32_t end) {
  Strip* strip = static_cast<Strip*>(stripPool.DetachAt(0));
  if (strip == nullptr && !dirtyRegionAllocFails) strip = new (std::nothrow) Strip();
  if (strip == nullptr) return nullptr;
  strip->start = start;
  strip->end = end;
  return strip;
}

// A band with no spans from the front of the pool, or a new one.
VStrip* TakeVStrip(int32_t top, int32_t bottom) {
  VStrip* band = static_cast<VStrip*>(vstripPool.DetachAt(0));
  if (band == nullptr && !dirtyRegionAllocFails) band = new (std::nothrow) VStrip();
  if (band == nullptr) return nullptr;
  band->start = top;
  band->end = bottom;
  return band;
}

// Spans go back to the pool; when the pool has no node for one, Append destroys it instead.
void ReleaseStrip(Strip* strip) { stripPool.Append(strip); }

void ReleaseVStrip(VStrip* band) {
  band->spans.ReleaseAll();
  vstripPool.Append(band);
}

// A new band [top, bottom) holding the one span [x0, x1), inserted at index; 1 or 0 (nothing
// linked: the band is back in its pool).
int InsertBand(VStripList& list, int32_t index, int32_t top, int32_t bottom, int32_t x0,
               int32_t x1) {
  VStrip* band = TakeVStrip(top, bottom);
  if (band == nullptr) return 0;
  if (!band->spans.Add(x0, x1)) {
    ReleaseVStrip(band);
    return 0;
  }
  // A refused insert (no list node) has destroyed the band already.
  return list.InsertAt(band, index);
}

}  // namespace

// ---- StripList ----

int StripList::ReadItem(TypeIO&) { return 0; }

int StripList::Add(int32_t a, int32_t b) {
  if (a < 0 || b <= a) return 0;
  // First span that reaches a: touching counts, so that [10, 20) and [20, 30) merge.
  int32_t i = 0;
  Strip* s = nullptr;
  for (; i < Count(); ++i) {
    s = ItemAt(i);
    if (s->end >= a) break;
  }
  if (i < Count() && s->start <= b) {
    if (a < s->start) s->start = a;
    if (b < s->end) return 1;
    // Swallow every following span that overlaps or touches the grown span.
    while (i + 1 < Count()) {
      Strip* t = ItemAt(i + 1);
      if (t->start > b) break;
      b = std::max(b, t->end);
      ReleaseStrip(static_cast<Strip*>(DetachAt(i + 1)));
    }
    s->end = b;
    return 1;
  }
  Strip* strip = TakeStrip(a, b);
  if (strip == nullptr) return 0;
  return InsertAt(strip, i);
}

int StripList::Subtract(int32_t a, int32_t b) {
  if (a < 0 || b <= a) return 0;
  // First span that ends after a; one that merely touches a is not cut and the search goes on.
  int32_t i = 0;
  Strip* s = nullptr;
  for (; i < Count(); ++i) {
    s = ItemAt(i);
    if (s->end > a) break;
  }
  if (i >= Count() || s->start >= b) return 1;
  if (s->start < a) {
    Strip* left = TakeStrip(s->start, a);
    if (left == nullptr || !InsertAt(left, i)) return 0;
    ++i;
    s->start = a;
  }
  while (i < Count() && ItemAt(i)->end <= b) ReleaseStrip(static_cast<Strip*>(DetachAt(i)));
  if (i < Count()) {
    Strip* rest = ItemAt(i);
    rest->start = std::max(rest->start, b);
  }
  return 1;
}

void StripList::ReleaseAll() {
  while (Count() > 0) ReleaseStrip(static_cast<Strip*>(DetachAt(0)));
}

// ---- VStrip ----

int VStrip::CopyFrom(VStrip* other) {
  start = other->start;
  end = other->end;
  while (spans.Count() > other->spans.Count())
    ReleaseStrip(static_cast<Strip*>(spans.DetachAt(spans.Count() - 1)));
  while (spans.Count() < other->spans.Count()) {
    Strip* strip = TakeStrip(0, 0);
    if (strip == nullptr || !spans.Append(strip)) return 0;
  }
  for (int32_t i = 0; i < spans.Count(); ++i) {
    Strip* to = spans.ItemAt(i);
    const Strip* from = other->spans.ItemAt(i);
    to->start = from->start;
    to->end = from->end;
  }
  return 1;
}

// ---- VStripList ----

int VStripList::ReadItem(TypeIO&) { return 0; }

void VStripList::Clear() {
  while (Count() > 0) ReleaseVStrip(static_cast<VStrip*>(DetachAt(0)));
}

int VStripList::SplitAt(int32_t y) {
  for (int32_t i = 0; i < Count(); ++i) {
    VStrip* band = ItemAt(i);
    if (band->start >= y) return 1;
    if (y < band->end) {
      VStrip* lower = TakeVStrip(0, 0);
      if (lower == nullptr) return 0;
      if (!lower->CopyFrom(band)) {
        ReleaseVStrip(lower);
        return 0;
      }
      lower->start = y;
      if (!InsertAt(lower, i + 1)) return 0;
      band->end = y;
      return 1;
    }
  }
  return 1;
}

int VStripList::AddRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width);
  y1 = std::min(y1, height);
  if (x1 <= x0 || y1 <= y0) return 1;
  if (!SplitAt(y0) || !SplitAt(y1)) return 0;

  int32_t i = 0;
  while (i < Count() && ItemAt(i)->end <= y0) ++i;
  // After the splits every band from here on lies wholly inside [y0, y1) or wholly below it;
  // the walk stops at the first band below.
  while (i < Count() && y0 < y1) {
    VStrip* band = ItemAt(i);
    if (band->start >= y1) break;
    if (y0 < band->start) {
      if (!InsertBand(*this, i, y0, band->start, x0, x1)) return 0;
      ++i;
    }
    if (!band->spans.Add(x0, x1)) return 0;
    y0 = band->end;
    ++i;
  }
  if (y0 < y1) return InsertBand(*this, i, y0, y1, x0, x1);
  return 1;
}

int VStripList::SubtractRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // The region never reaches outside [0, width), so clamping x loses nothing and keeps a
  // negative x0 from being taken for a failure.
  x0 = std::max(x0, 0);
  x1 = std::min(x1, width);
  if (x1 <= x0 || y1 <= y0) return 1;
  if (!SplitAt(y0) || !SplitAt(y1)) return 0;

  int32_t i = 0;
  while (i < Count() && ItemAt(i)->end <= y0) ++i;
  while (i < Count()) {
    VStrip* band = ItemAt(i);
    if (band->start >= y1) break;
    if (!band->spans.Subtract(x0, x1)) return 0;
    if (band->spans.Count() == 0) {
      ReleaseVStrip(static_cast<VStrip*>(DetachAt(i)));
    } else {
      ++i;
    }
  }
  return 1;
}

int VStripList::Bounds(int32_t out[4]) {
  const int32_t n = Count();
  if (n == 0) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return 0;
  }
  int32_t left = width, right = 0;
  for (int32_t i = 0; i < n; ++i) {
    StripList& spans = ItemAt(i)->spans;
    if (spans.Count() == 0) continue;
    left = std::min(left, spans.ItemAt(0)->start);
    right = std::max(right, spans.ItemAt(spans.Count() - 1)->end);
  }
  out[0] = left;
  out[1] = ItemAt(0)->start;
  out[2] = right;
  out[3] = ItemAt(n - 1)->end;
  return n;
}

void VStripList::SetSize(int32_t w, int32_t h) {
  if (w < 0 || h < 0) return;
  if (w != 0 || h != 0) SubtractRect(0, 0, width, height);
  width = w;
  height = h;
}
