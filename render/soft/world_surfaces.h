// World pass records (Surface, Edge, Span, SurfaceArray), the scan tables and the world stages.
#pragma once

#include <cstdint>

#include "core/arrays.h"
#include "core/type.h"
#include "core/type_io.h"
#include "render/clip.h"
#include "render/point.h"
#include "scene/pointer_array.h"

class LightMap;
class Material;
class RenderSwiftmesh;

// One drawn world polygon of the current frame: its reference triangle and, once prepared,
// its 1/z plane and texture gradients, its texels and its links in the scan's surface stack.
// A plain record registered "Surface" without a registry parent; the registry's factories make
// Type objects, so Surface::Create is its factory.
struct Surface {
  // Bits of flags.
  static constexpr int32_t kRebuildLightMap = 0x10;  // the face's light map must be rebuilt
  static constexpr int32_t kPlainTexture = 0x20;     // material texture, no light map
  static constexpr int32_t kLit = 0x40;              // lit surface from a light map
  static constexpr int32_t kActive = 0x400;          // inside on the current scan line
  static constexpr int32_t kPrepared = 0x800;        // texels and gradients set this frame
  static constexpr int32_t kUnsorted = 0x1000;       // no BSP order: decided by 1/z
  static constexpr int32_t kDepthPlane = 0x4000;     // the 1/z plane is computed

  // Keys: the background is below every face; faces without BSP order share one key.
  static constexpr int32_t kBackgroundKey = -1;
  static constexpr int32_t kUnsortedKey = 100000;

  static constexpr int kGradientCount = 16;

  // Indices into gradients. While a surface is being entered the block holds its reference
  // triangle (A, then the differences C - A and B - A) ...
  enum ReferenceIndex : int {
    kRefXA = 0, kRefXC, kRefXB,
    kRefYA, kRefYC, kRefYB,
    kRefUA, kRefUC, kRefUB,
    kRefVA, kRefVC, kRefVB,
    kRefWA, kRefWC, kRefWB,
    kRefH,  // h of the 1/z plane (-1 / det)
  };
  // ... and after texture preparation it is the prepared block of the span mappers.
  enum PreparedIndex : int {
    kS0 = 0, kT0, kZ0,
    kDsDx, kDtDx, kDzDx,
    kDsDx16, kDtDx16, kDzDx16,
    kDsDy, kDtDy, kDzDy,
    kDepth0, kDepthDx, kDepthDy,
    kPlaneH,
  };

  static TypeRecord* ClassRecord();
  // A new surface with flags 0, key -1 and no links; null when memory runs out.
  static Surface* Create();

  // Field by field (the array operations find surfaces by value).
  bool operator==(const Surface& other) const = default;

  int32_t flags = 0;
  int32_t lineStamp = 0;  // scan line the texture terms were last advanced to
  int32_t mipLevel = 0;   // lit surface mip level; the texel image width once prepared
  int32_t key = kBackgroundKey;  // BSP order number; the texel image height once prepared
  // The links sit with flags and key: the scan's stack walks touch one cache line a surface.
  Surface* prev = nullptr;
  Surface* next = nullptr;
  float gradients[kGradientCount] = {};
  // The 1/z plane: z0, dz/dx, dz/dy. Kept beside the block because an unsorted comparison
  // needs it during the scan, while the block still holds the reference triangle that the
  // texture gradients are computed from afterwards.
  float depthPlane[3] = {};
  Material* material = nullptr;
  LightMap* lightMap = nullptr;
  uint8_t* texels = nullptr;
  int32_t pitch = 0;
};

// One side of a projected world polygon, stepped down the scan lines.
// A plain record registered "Edge" without a registry parent; Edge::Create is its factory.
struct Edge {
  static TypeRecord* ClassRecord();
  // A new edge with cleared links; null when memory runs out.
  static Edge* Create();

  int32_t x = 0;   // 16.16 x on the current line plus 0x8000: x >> 16 is the rounded column
  int32_t dx = 0;  // 16.16 change of x per line
  Surface* surface = nullptr;
  // The links follow x, dx and the surface: what the scan reads every line lies in 32 bytes.
  Edge* next = nullptr;
  Edge* prev = nullptr;
  Edge* removalNext = nullptr;  // next edge whose last line is the same
};

// A run of pixels of one surface. Spans come strictly left to right, top to bottom and cover
// every line of the viewport, so a span's position follows from the lengths before it.
// A plain record registered "Span" without a registry parent; Span::Create is its factory.
struct Span {
  static TypeRecord* ClassRecord();
  static Span* Create();  // a zero span; null when memory runs out

  Surface* surface = nullptr;
  int32_t length = 0;
};

// Surfaces in granules of 2, registered "SurfaceArray" under Type. New entries have flags 0,
// key -1 and no links. Persistence is the element count alone (int32): a read sizes the array
// to that many fresh surfaces.
class SurfaceArray : public Array<Surface> {
public:
  static constexpr int32_t kShift = 1;
  // The most surfaces a read accepts. The stream holds only the count, so nothing in it vouches
  // for a large one; the renderer itself uses 4,096.
  static constexpr int32_t kMaxReadCount = 16384;

  SurfaceArray() : Array(kShift) {}

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // 0 on a stream error, a negative count or one beyond kMaxReadCount, or when the storage
  // cannot be had (the array is then empty).
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;
  // Single surfaces do not persist: 0.
  int ReadItem(TypeIO& stream) override;
  int WriteItem(const Surface& element, TypeIO& stream) override;
};

// ---- The scan tables ----------------------------------------------------------------------

// The fixed tables of the sorted-edge scan: one set for the program (the world pass draws one
// frame at a time on one renderer), kept together here rather than as loose globals.
struct EdgeScanTables {
  static constexpr int32_t kMaxEdges = 10000;
  static constexpr int32_t kMaxSpans = 20000;
  static constexpr int32_t kMaxLines = 1200;
  // x of the end sentinel and of the left active sentinel: the greatest and the least x, so
  // that walks along the lists stop at them without tests for them.
  static constexpr int32_t kEndSentinelX = 0x7FFFFFFF;
  static constexpr int32_t kLeftSentinelX = INT32_MIN;
  // Key of the stack head: below every surface's, so a walk up the stack stops there.
  static constexpr int32_t kStackHeadKey = INT32_MIN;

  Edge edgePool[kMaxEdges];
  int32_t edgeCount = 0;          // pool entries taken this frame
  // head.next starts each line's x-sorted new-edge list; head.prev is the edge added last.
  Edge newEdgeHeads[kMaxLines];
  Edge endSentinel;               // ends every new-edge list
  Edge* removals[kMaxLines] = {};  // per line, the edges whose last line it is
  int32_t lineCount = 0;          // lines made ready by BeginEdgeFrame
  Edge leftSentinel, rightSentinel;
  Surface stackHead;              // surface stack: head.next is the top
  Surface unsortedHead, unsortedTail;
  Span spanBuffer[kMaxSpans + 1];  // the last entry takes the writes of a full buffer
  int32_t spanCount = 0;
  // Polygon clipping writes its index lists here (two lists of kClipListEntries).
  int32_t clipBuffer[kClipBufferEntries] = {};
};

// The program's scan tables.
extern EdgeScanTables edgeScanTables;

// ---- Stages -------------------------------------------------------------------------------

// Fixed-point and rounding constants of the edge scan.
constexpr int32_t kEdgeFixedOne = 65536;
constexpr int32_t kEdgeRoundHalf = 0x8000;
// Reference vertices of a clipped polygon differ by at least this much on screen.
constexpr float kReferenceMinDistance = 0.001f;
// Determinants at or below this give no 1/z plane (h = 0).
constexpr float kPlaneMinDeterminant = 1e-7f;
// Unsorted depth comparison margin in 1/z.
constexpr float kDepthTieMargin = 0.00001f;
// Mip selection: texture density factor, and the levels below the first halving kept.
constexpr float kMipDensity = 0.125f;
constexpr int32_t kMipBias = 3;

// Starts a frame of lines scan lines (at most kMaxLines are kept): empty new-edge lists and
// removal lists, the edge pool from its first entry.
void BeginEdgeFrame(int32_t lines);

// Enters the world's visible faces as surfaces and edges.
// Takes: the projected points (pointCount vertices, clipping room after them), the per-face
// record stream of faceCount faces, the BSP marks, the model's face marks, the BSP order (null
// without a tree) and the per-face light maps. Leaves: one surface per drawn face from the
// renderer's cursor on, its edges in the scan tables; line mode draws outlines instead.
// Records that do not fit the stream, vertex indices outside the points and faces beyond the
// clipper's limit are passed over; arrays shorter than faceCount are read only where they reach.
void BuildWorldSurfaces(RenderSwiftmesh* renderer, PointArray& points, const IntArray& faceStream,
                        int32_t faceCount, int32_t pointCount, const ByteArray& marks,
                        const ByteArray& faceMarks, const IntArray* order,
                        const PointerArray<LightMap>& lightMaps);

// Enters one projected polygon's edges for the surface; stores the largest invDepth in the
// surface's first gradient. 1 when at least one edge spans a scan line.
int AddPolygonEdges(int32_t count, const int32_t* indices, const Point* points, Surface* surface);

// Stores the surface's reference triangle. count is the vertex count of a clipped polygon
// (its reference vertices are searched for distinct screen positions) or 0 for an unclipped
// one (its first three vertices); planar takes w from the points' lightU.
void SetupSurfacePlane(Surface* surface, const Point* points, const int32_t* indices,
                       int32_t count, int planar);

// The 1/z plane of the surface from its reference triangle (flag kDepthPlane).
void ComputeSurfaceDepthGradients(Surface* surface);

// 1/z of a surface with its plane at viewport pixel (x, y).
float SurfaceDepthAt(const Surface* surface, float x, float y);

// The sorted-edge scan of the entered edges over width x height pixels; surface 0 of surfaces
// is the background. Leaves the spans in edgeScanTables.spanBuffer; returns their number.
int32_t ScanEdges(int32_t width, int32_t height, SurfaceArray& surfaces);

// Mip level of a lit surface for the material, from the renderer's mipScale and the largest
// invDepth of the polygon.
int32_t SelectLitMipLevel(const Material* material, float mipScale, float maxInvDepth);

// Runs the scan, then fills its spans with texels and depths (the world pass of a frame).
// Returns the number of viewport pixels written, in raster order from the top-left.
int32_t DrawWorldSpans(RenderSwiftmesh* renderer);

// The texture gradients of a surface for texel scales uScale, vScale (texels per coordinate
// unit), in the prepared block order.
void ComputeSurfaceTextureGradients(Surface* surface, float uScale, float vScale);
