// World pass records: Surface, Edge, Span and SurfaceArray, and the program's scan tables.
#include "render/soft/world_surfaces.h"

#include <new>

// Plain records: the registry's factories make Type objects, so their slots stay empty and
// each record's Create is its factory.
CRF_REGISTER_TYPE(Surface, "Surface", nullptr, nullptr);
CRF_REGISTER_TYPE(Edge, "Edge", nullptr, nullptr);
CRF_REGISTER_TYPE(Span, "Span", nullptr, nullptr);
CRF_REGISTER_TYPE(SurfaceArray, "SurfaceArray", DefaultFactory<SurfaceArray>, Type::ClassRecord());

EdgeScanTables edgeScanTables;

Surface* Surface::Create() { return new (std::nothrow) Surface; }
Edge* Edge::Create() { return new (std::nothrow) Edge; }
Span* Span::Create() { return new (std::nothrow) Span; }

int SurfaceArray::Write(TypeIO& stream) {
  stream.WriteInt(count);
  return stream.Good() ? 1 : 0;
}

int SurfaceArray::Read(TypeIO& stream) {
  int32_t n = 0;
  stream.ReadInt(n);
  if (!stream.Good() || n < 0) return 0;
  // The count alone is stored, so the stream cannot vouch for it: it is checked against a
  // bound of its own before anything is allocated, not just against the memory limit.
  if (n > kMaxReadCount) return 0;
  Clear();
  if (n == 0) return 1;
  if (!SetCapacity(n)) return 0;
  // Fresh surfaces: the storage of a new block is default-constructed already.
  count = n;
  return 1;
}

int SurfaceArray::ReadItem(TypeIO&) { return 0; }
int SurfaceArray::WriteItem(const Surface&, TypeIO&) { return 0; }
