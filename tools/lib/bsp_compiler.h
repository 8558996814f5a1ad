// BrushWorld and CompileBSP: a world of convex brushes turned into faces and a solid/empty BSP tree.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/arrays.h"
#include "core/vec.h"
#include "scene/plane.h"

class BSPTree;
class FacList;
class VecArray;

// One convex brush: the space behind every one of its planes (normal . p < distance). Normals
// are unit length and point out of the brush.
struct Brush {
  std::vector<Plane> planes;
  int32_t material = 0;
};

// The solid parts of a world, as a union of convex brushes.
class BrushWorld {
public:
  // The box min..max; 1, or 0 when min is not below max on every axis.
  int AddBox(const Vec& min, const Vec& max, int32_t material = 0);
  // A brush bounded by the given planes (normals pointing outwards; they are normalised here).
  // 1, or 0 when there are fewer than four planes, a normal is zero, or the planes bound no
  // closed volume.
  int AddConvexBrush(const std::vector<Plane>& planes, int32_t material = 0);

  // True when the point lies behind every plane of some brush by more than margin.
  bool IsInside(const Vec& p, float margin = 0.0f) const;
  // Smallest |signed distance| of the point to any brush plane (planes taken as unbounded).
  float DistanceToNearestPlane(const Vec& p) const;
  // Box around every brush; 0 when the world is empty.
  int GetBounds(Vec& min, Vec& max) const;

  int32_t BrushCount() const { return static_cast<int32_t>(brushes.size()); }
  const Brush& BrushAt(int32_t i) const { return brushes[static_cast<size_t>(i)]; }

private:
  std::vector<Brush> brushes;
};

// What a compilation made.
struct BSPCompileStats {
  int32_t faces = 0;        // faces held by the tree
  int32_t nodes = 0;        // every node, leaves included
  int32_t solidLeaves = 0;
  int32_t emptyLeaves = 0;
  int32_t splits = 0;       // faces cut in two by a splitting plane
  int32_t depth = 0;        // longest path from the root, in nodes
  int32_t mendedVertices = 0;  // vertices put into face edges to close T-junctions
};

// Optional steps of a compilation (all off: plain compilation).
struct BSPCompileOptions {
  // Faces spread wide are first divided into regions by upright planes, so that the planes of
  // one region's faces do not cut up the others (far fewer leaves in a wide, sparse world).
  bool regions = false;
  // Corners are welded on a 1/1024-foot grid and every vertex lying inside another face's edge
  // is put into that edge: no T-junctions, so no cracks between faces.
  bool mendTJunctions = false;
};

// What the compiler learns about each empty leaf: its node and the corners of its cell.
struct BSPLeafCell {
  BSPTree* leaf = nullptr;
  std::vector<Vec> corners;
};

// Builds the world's visible surface and its tree:
// 1. the faces of every brush, less the parts inside other brushes (where two brushes touch
//    face to face, neither face is kept; coplanar faces facing the same way are kept once);
// 2. the tree, splitting each node by a face plane chosen with BSPTree::ChooseSplitterIn and
//    cutting the faces that span it; a node keeps the faces in its plane (frontFaces facing the
//    same way, backFaces the other);
// 3. each leaf marked BSPTree::kSolid when its cell lies inside a brush, else kEmpty.
// vertices and faces are emptied first and refilled (faces are made on vertices, material from
// their brush, texture frame from ComputeTextureAxes without a model); the tree becomes the
// root, numbered;
// 4. with options.mendTJunctions, every vertex that lies inside an edge of another face (where
//    a split cut one face and not its neighbour) is put into that edge.
// leafCells, when given, gets the cell of every empty leaf. 1, or 0 when memory runs out (the
// outputs are then emptied).
int CompileBSP(const BrushWorld& world, VecArray& vertices, FacList& faces, BSPTree& tree,
               BSPCompileStats* stats = nullptr, std::vector<BSPLeafCell>* leafCells = nullptr,
               const BSPCompileOptions& options = BSPCompileOptions());

// Fills the visibility lists of every empty leaf (flag BSPTree::kVisibility): visibleFaces gets
// each face that some point of the leaf's cell sees from the front, unless hidden(face) says it
// can never be seen; visibleNodes gets every empty leaf, so that objects anywhere can be found
// visible. A leaf whose whole cell lies where no eye goes (unreachable(corners)) gets empty
// lists. Models using the lists need Model3D::kBSPTreeExtra. 1, or 0 when a list cannot grow.
int FillLeafVisibility(FacList& faces, const std::vector<BSPLeafCell>& leafCells,
                       const std::function<bool(int32_t)>& hidden,
                       const std::function<bool(const std::vector<Vec>&)>& unreachable);

// Per-face records as the view-volume selection reads them: for each face in list order its
// material, then (at offsets[face]) its vertex count and vertex indices. 1, or 0 when an array
// cannot grow.
int BuildFaceStream(FacList& faces, IntArray& stream, IntArray& offsets);
