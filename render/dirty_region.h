// Strip, StripList, VStrip and VStripList: screen regions as bands of sorted horizontal spans.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/type.h"

class TypeIO;

// A half-open interval [start, end).
class Strip : public Type {
public:
  Strip() : start(0), end(0) {}
  Strip(int32_t start, int32_t end) : start(start), end(end) {}
  Strip(const Strip&) = delete;
  Strip& operator=(const Strip&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  int32_t start;
  int32_t end;
};

// The spans of one band: sorted by start, disjoint and never touching (touching spans merge).
// Spans that leave the list go to stripPool; new ones come from it first.
class StripList : public ListOf<Strip> {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Regions are never read from a stream.
  int ReadItem(TypeIO& stream) override;

  // Adds [a, b), merging with every span it overlaps or touches. 0 for a < 0 or b <= a, or when
  // no span object could be had; else 1.
  int Add(int32_t a, int32_t b);
  // Removes [a, b) from the spans. 0 for a < 0 or b <= a, or when no span object could be had
  // for the left part of a split span; else 1.
  int Subtract(int32_t a, int32_t b);
  // Moves every span to stripPool.
  void ReleaseAll();
};

// A band: the rows [top, bottom) all covered by the same spans. The Strip part holds top (start)
// and bottom (end). Destroying a band destroys its spans.
class VStrip : public Strip {
public:
  VStrip() = default;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  int32_t Top() const { return start; }
  int32_t Bottom() const { return end; }

  // Same top, bottom and spans as other: surplus spans go to stripPool, missing ones come from
  // it or are made. 1, or 0 when a span could not be had (the spans are then partly copied).
  int CopyFrom(VStrip* other);

  StripList spans;
};

// A screen region: bands sorted by top, disjoint, never empty; adjacent bands are not merged.
// AddRect keeps the region inside [0, width) x [0, height). Results are 1, and 0 only when a band
// or span object could not be had; the region then holds what was done so far.
class VStripList : public ListOf<VStrip> {
public:
  VStripList() : width(0), height(0) {}

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  int ReadItem(TypeIO& stream) override;
  // Every band goes to vstripPool and its spans to stripPool.
  void Clear() override;

  // The band with top < y < bottom, if any, becomes [top, y) and a new band [y, bottom) with a
  // copy of its spans right after it. 1; 0 (nothing changed) when the copy could not be made.
  int SplitAt(int32_t y);
  // Adds [x0, x1) x [y0, y1) clamped to the region's size.
  int AddRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // Removes [x0, x1) x [y0, y1); x is clamped to [0, width) as for AddRect.
  int SubtractRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // out = (smallest span start, top of the first band, largest span end, bottom of the last
  // band), or (0, 0, 0, 0) without bands; returns the number of bands.
  int Bounds(int32_t out[4]);
  // Nothing for a negative size; when either is non-zero the region is emptied first.
  void SetSize(int32_t w, int32_t h);

  int32_t width;
  int32_t height;
};

// Spare spans and bands, reused before anything new is allocated. They live from static
// initialisation to program exit and then destroy what they hold.
extern List stripPool;
extern List vstripPool;

// Test seam: while set, no new span or band can be allocated (the pools are still used).
extern bool dirtyRegionAllocFails;
