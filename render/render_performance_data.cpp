// RenderPerformanceData: registration, reset and record.
#include "render/render_performance_data.h"

// Registers the type with a default factory and resets and streams its counters; Read and Write
// walk the fields in the same order, so a change to one must be matched in the other.
CRF_REGISTER_TYPE(RenderPerformanceData, "RenderPerformanceData",
                  DefaultFactory<RenderPerformanceData>, Type::ClassRecord());

RenderPerformanceData::RenderPerformanceData() { Reset(); }

void RenderPerformanceData::Reset() {
  polygonCount = 0;
  for (float& value : values) value = 0.0f;
}

int RenderPerformanceData::Read(TypeIO& stream) {
  stream.ReadInt(polygonCount);
  if (!stream.Good()) return 0;
  for (float& value : values) {
    // Failing here leaves polygonCount and the earlier values already overwritten.
    if (!stream.GetFloat(&value)) return 0;
  }
  return 1;
}

int RenderPerformanceData::Write(TypeIO& stream) {
  stream.WriteInt(polygonCount);
  if (!stream.Good()) return 0;
  for (const float value : values) {
    if (!stream.PutFloat(value)) return 0;
  }
  return 1;
}
