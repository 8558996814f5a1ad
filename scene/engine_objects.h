// The engine interface for placed objects and their scene nodes: the object pool, creating,
// adding, finding, removing and deleting objects, their properties, and networked changes.
//
// An object added to a model that has a server is shared (Object3D::kShared): most changes to
// it are queued on the server as object messages and applied when the server processes its
// queue. Creating sends nothing; adding applies at once and sends; removing always goes
// through the server. The handles are the engine objects themselves.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/matrix.h"
#include "core/vec.h"

class ByteArray;
class GroupNode;
class Material;
class Model3D;
class Object3D;
class ObjectNode;
class SmartSolid;
struct TypeRecord;

// Recycled objects, owned. DeleteObject fills it and CreateObject takes from it.
extern List objectPool;

// ---- Objects of a model ----------------------------------------------------------------------

// A new object of the model, not yet in its list; from the pool when it holds one. With a
// template the object is a copy of it (and takes its model); without, a default object of the
// model. Null when memory runs out. Nothing is sent.
Object3D* CreateObject(Model3D* model, Object3D* templateObject);
// Appends the object to the model's objects; when that fails the object is deleted and the
// result is null. With a server the object becomes shared and its add message is queued.
Object3D* AddObject(Model3D* model, Object3D* object);
// With a name the first object of that exact name; without, the object at the index (null
// out of range).
Object3D* FindObject(Model3D* model, int32_t index, const char* name);
// The object after the given one (a null object counts as index 0); null at the end or when
// the object is not in the model.
Object3D* NextObject(Model3D* model, Object3D* object);
// Queues the removal of an object of the model; 0 when it is not in the model or the model
// has no server (nothing is removed then), else 1.
int RemoveObject(Model3D* model, Object3D* object);
// Takes the object at the index out of the model, strips it (no shared flag, behaviour, name
// or material, key frame 0, sub-model 0) and puts it in the pool. An index out of range does
// nothing.
void DeleteObject(Model3D* model, int32_t index);

// ---- Properties of an object ------------------------------------------------------------------

int32_t GetObjectFlags(Object3D* object);
void SetObjectFlags(Object3D* object, int32_t flags);
// The name, "" when none; the setter is always local.
const char* GetObjectName(Object3D* object);
void SetObjectName(Object3D* object, const char* name);
void SetObjectPosition(Object3D* object, const Vec& position);
// Angles in degrees.
void SetObjectRotation(Object3D* object, const Vec& angles);
// Always local.
void SetObjectMatrix(Object3D* object, const Matrix& matrix);
const Matrix* GetObjectMatrix(Object3D* object);
const Vec* GetObjectRotation(Object3D* object);
const Vec* GetObjectScale(Object3D* object);
// The sub-model by its index in the object's model's library (-1 when it is not there).
void SetObjectSubModel(Object3D* object, Model3D* subModel);
Model3D* GetObjectSubModel(Object3D* object);
// The material by its index in the object's model's library (-1 when absent or null).
void SetObjectMaterial(Object3D* object, Material* material);
// Shared: the behaviour message is queued; either way the type is set at once.
void SetObjectBehaviour(Object3D* object, const char* typeName);
SmartSolid* GetObjectBehaviour(Object3D* object);
float GetObjectKeyFrame(Object3D* object);
// 0.0 when the sub-model has no key frames. With a name, the position is the index of the
// first key frame of that name (a name no frame has changes nothing and gives 0.0). Shared:
// queued and 0.0; else set at once and 1.0.
float SetObjectKeyFrame(Object3D* object, float position, const char* keyFrameName);
// Steps the key-frame position along the frames' next-frame links: 0 no key frames, 1 same
// frame, 2 moved, 3 looped back, 4 reached frame 0.
int AdvanceObjectKeyFrame(Object3D* object, int ignored, float step);
bool IsPointInObject(Object3D* object, const Vec& point, Object3D* querying, int32_t queryFlags);
// The node tree's root, made first when missing (null when it cannot be made).
ObjectNode* GetObjectNode(Object3D* object);
// The object's ObjectRecord in the array; 0 when the array cannot grow.
int BuildObjectRecord(Object3D* object, ByteArray& out);
TypeRecord* GetObjectClassRecord();

// ---- Scene nodes ------------------------------------------------------------------------------

void SetNodeVisible(GroupNode* node, int on);
bool IsNodeVisible(GroupNode* node);
void SetNodeChildrenVisible(GroupNode* node, int on);
void SetNodePosition(GroupNode* node, const Vec& position);
void SetNodeRotation(GroupNode* node, const Vec& angles);
// Copy into out and return it.
Vec& GetNodePosition(GroupNode* node, Vec& out);
Vec& GetNodeRotation(GroupNode* node, Vec& out);
const Matrix* GetNodeMatrix(GroupNode* node);
GroupNode* GetNodeParent(GroupNode* node);
// n points transformed in place from world space into the node's space.
void NodeWorldToLocal(GroupNode* node, Vec* points, int32_t n);
// A new empty ObjectNode as the last child; null on failure.
ObjectNode* AddChildNode(GroupNode* node);
// Deletes the child (nothing when it is not a child of the node).
void DeleteChildNode(GroupNode* node, GroupNode* child);
void SetNodeFullBright(ObjectNode* node, int on);
// Binds the sub-model by its index in its own library.
void SetNodeModel(ObjectNode* node, Model3D* subModel);
Model3D* GetNodeModel(ObjectNode* node);
// The override := the material's index in the library of the node's model; returns it.
int32_t SetNodeMaterial(ObjectNode* node, Material* material);
