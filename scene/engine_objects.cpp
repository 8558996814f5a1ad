// The engine interface for placed objects: the pool, creating, adding, removing and deleting
// objects, their properties with the networked changes of shared objects, and scene nodes.
#include "scene/engine_objects.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/arrays.h"
#include "scene/group_node.h"
#include "scene/iserver.h"
#include "scene/key_frame.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/object_node.h"
#include "scene/object_record.h"

// Objects that DeleteObject takes out of a model wait here, and CreateObject reuses the one at the
// front before it allocates anything. Once in a model, an object is changed along one of two
// paths. If it is shared and its model has a server, most setters only queue a message and leave
// the local object as it was; otherwise they write to the object directly. A getter called right
// after a queued change therefore still gives the old value.
List objectPool;

namespace {

constexpr size_t kWord = 4;
// Bodies of the object messages this interface fills in place.
constexpr size_t kIdValueBytes = 8;    // id, one word
constexpr size_t kIdVecBytes = 16;     // id, three floats
constexpr size_t kKeyFrameBytes = 12;  // id, position, a word that carries nothing
// Whole-number limit of a key-frame position that the frame walk can take.
constexpr float kFrameLimit = 2147483520.0f;

// Writes the low byte first whatever the host's byte order, and p needs no alignment: 0x01020304
// is stored as 04 03 02 01.
void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The bit pattern is copied rather than converted, so 1.0f becomes 0x3F800000 and is stored as 00
// 00 80 3F.
void PutF32(uint8_t* p, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  PutU32(p, bits);
}

// Null covers both an object without a model and a model without a server. The kShared flag is not
// looked at here; SharedServer adds that test.
IServer* ServerOf(const Object3D* object) {
  Model3D* model = object->GetModel();
  return model != nullptr ? model->GetServer() : nullptr;
}

// The server of a shared object (flag bit 31 and a model with a server), else null.
IServer* SharedServer(const Object3D* object) {
  if ((object->flags & Object3D::kShared) == 0) return nullptr;
  return ServerOf(object);
}

// Queues id and one word.
void QueueIdValue(IServer* server, uint32_t header, const Object3D* object, uint32_t value) {
  // When QueueReserve gives null the message is dropped, and the caller is not told.
  if (uint8_t* body = server->QueueReserve(header, kIdValueBytes)) {
    PutU32(body, object->GetNetworkId());
    PutU32(body + kWord, value);
  }
}

// Queues id and three floats.
void QueueIdVec(IServer* server, uint32_t header, const Object3D* object, const Vec& v) {
  if (uint8_t* body = server->QueueReserve(header, kIdVecBytes)) {
    PutU32(body, object->GetNetworkId());
    PutF32(body + kWord, v.x);
    PutF32(body + 2 * kWord, v.y);
    PutF32(body + 3 * kWord, v.z);
  }
}

void QueueKeyFrame(IServer* server, const Object3D* object, float position) {
  if (uint8_t* body = server->QueueReserve(ServerMessage::kKeyFrameHeader, kKeyFrameBytes)) {
    PutU32(body, object->GetNetworkId());
    PutF32(body + kWord, position);
    // The unused word is written too, so that all 12 reserved bytes have a defined value.
    PutU32(body + 2 * kWord, 0);
  }
}

// The item's index in a list, -1 for a null list or item.
int32_t IndexIn(List* list, const Type* item) {
  // Callers cast the -1 to uint32_t for a message, where it travels as 0xFFFFFFFF.
  if (list == nullptr || item == nullptr) return -1;
  return list->IndexOf(item);
}

// Puts a pooled object back to the defaults of a new object of the model.
void ResetPooled(Object3D* object, Model3D* model) {
  // Key-frame position and name are not reset here, because DeleteObject clears both before it
  // pools the object. A property that must not survive reuse has to be reset in one of the two
  // places.
  object->SetModel(model);
  object->flags = Object3D::kDefaultFlags;
  object->SetSubModel(0, 0);
  object->SetMaterial(Object3D::kNoMaterial);
  object->SetBehaviourType(nullptr);
  object->SetPosition(Vec(0.0f, 0.0f, 0.0f));
  object->SetAngles(Vec(0.0f, 0.0f, 0.0f), 0);
  object->SetScale(Vec(1.0f, 1.0f, 1.0f), 1);
}

}  // namespace

// ---- Objects of a model ----------------------------------------------------------------------

Object3D* CreateObject(Model3D* model, Object3D* templateObject) {
  // With an empty pool the result is a fresh object, or null when memory runs out.
  if (objectPool.Count() == 0) {
    if (templateObject != nullptr) return new (std::nothrow) Object3D(*templateObject, model);
    return new (std::nothrow) Object3D(model);
  }
  // DeleteObject appends at the end, so taking index 0 reuses the object that has waited longest.
  // The cast relies on the pool holding nothing but Object3D.
  Object3D* object = static_cast<Object3D*>(objectPool.DetachAt(0));
  if (object == nullptr) return nullptr;
  // A late message for the object it was must not reach the object it becomes.
  object->RenewNetworkId();
  if (object->GetNode() != nullptr) object->DropNode();
  if (templateObject != nullptr) {
    object->CopyFrom(*templateObject);
  } else {
    ResetPooled(object, model);
  }
  return object;
}

// Takes ownership of the object even on failure: with a null model or a refused insertion it is
// destroyed, so after a null result the caller must not touch its pointer again.
Object3D* AddObject(Model3D* model, Object3D* object) {
  if (object == nullptr) return nullptr;
  if (model == nullptr || model->InsertObject(object, model->GetObjectCount()) < 0) {
    delete object;
    return nullptr;
  }
  IServer* server = model->GetServer();
  if (server != nullptr) {
    // Set before the record is built, so Build reads the object with the flag already on. From
    // here on the setters below queue their changes instead of applying them.
    object->flags |= Object3D::kShared;
    ByteArray record;
    // Without memory for the record the object stays in the model and nothing is sent.
    if (ObjectRecord::Build(*object, record) != 0) {
      server->QueueBlock(ServerMessage::kAddHeader, record.data,
                         static_cast<size_t>(record.count));
    }
  }
  return object;
}

// A name takes precedence and the index is then ignored, even if no object has that name.
Object3D* FindObject(Model3D* model, int32_t index, const char* name) {
  if (model == nullptr) return nullptr;
  if (name != nullptr) return model->GetObjects().FindByName(name);
  if (index < 0 || index >= model->GetObjectCount()) return nullptr;
  return model->GetObject(index);
}

// A null object counts as index 0, so the walk then begins with the object at index 1. An object
// that is not in the model gives -1 and ends the walk with null, as does the last one.
Object3D* NextObject(Model3D* model, Object3D* object) {
  if (model == nullptr) return nullptr;
  const int32_t index = object != nullptr ? model->GetObjects().IndexOf(object) : 0;
  if (index < 0 || index + 1 >= model->GetObjectCount()) return nullptr;
  return model->GetObject(index + 1);
}

// Only queues the request: the object is still in the model's list on return, and 1 means the
// request was passed to the server. Without a server the result is 0 and nothing happens.
int RemoveObject(Model3D* model, Object3D* object) {
  if (model == nullptr || object == nullptr) return 0;
  if (model->GetObjects().IndexOf(object) < 0) return 0;
  IServer* server = model->GetServer();
  if (server == nullptr) return 0;
  server->QueueValue(ServerMessage::kRemoveHeader, object->GetNetworkId());
  return 1;
}

// Works on the local model at once and queues no message, unlike RemoveObject. The object is
// normally pooled rather than destroyed, so an old pointer to it may later refer to a different
// object that CreateObject handed out.
void DeleteObject(Model3D* model, int32_t index) {
  if (model == nullptr || index < 0 || index >= model->GetObjectCount()) return;
  Object3D* object = model->GetObject(index);
  if (object == nullptr) return;
  object->flags &= ~Object3D::kShared;
  object->SetBehaviourType(nullptr);
  object->SetKeyFramePosition(0.0f, 0);
  object->SetSubModel(0, 1);
  object->SetMaterial(Object3D::kNoMaterial);
  object->name.Assign(nullptr);
  model->DetachObjectAt(index);
  if (objectPool.Append(object) == 0) delete object;
}

// ---- Properties of an object ------------------------------------------------------------------

int32_t GetObjectFlags(Object3D* object) { return object->flags; }

// Replaces the whole word, kShared included. Setting that bit on an object whose model has a
// server sends later changes through the server.
void SetObjectFlags(Object3D* object, int32_t flags) {
  if (IServer* server = SharedServer(object)) {
    QueueIdValue(server, ServerMessage::kFlagsHeader, object, static_cast<uint32_t>(flags));
  } else {
    object->flags = flags;
  }
}

// Never null, unlike GetModelName: an unset name reads as an empty string.
const char* GetObjectName(Object3D* object) {
  const char* text = object->name.Text();
  return text != nullptr ? text : "";
}

void SetObjectName(Object3D* object, const char* name) { object->name.Assign(name); }

void SetObjectPosition(Object3D* object, const Vec& position) {
  if (IServer* server = SharedServer(object)) {
    QueueIdVec(server, ServerMessage::kPositionHeader, object, position);
  } else {
    object->SetPosition(position);
  }
}

void SetObjectRotation(Object3D* object, const Vec& angles) {
  if (IServer* server = SharedServer(object)) {
    QueueIdVec(server, ServerMessage::kAnglesHeader, object, angles);
  } else {
    object->SetAngles(angles, 0);
  }
}

// Applied locally even to a shared object; no message is queued, in contrast to position and
// rotation.
void SetObjectMatrix(Object3D* object, const Matrix& matrix) { object->SetMatrix(matrix); }

const Matrix* GetObjectMatrix(Object3D* object) { return &object->matrix; }
const Vec* GetObjectRotation(Object3D* object) { return &object->angles; }
const Vec* GetObjectScale(Object3D* object) { return &object->scale; }

// The index refers to the sub-model list of the object's own model. A null sub-model, or one from
// another model's list, becomes -1.
void SetObjectSubModel(Object3D* object, Model3D* subModel) {
  Model3D* model = object->GetModel();
  const int32_t index = IndexIn(model != nullptr ? model->GetSubModels() : nullptr, subModel);
  if (IServer* server = SharedServer(object)) {
    QueueIdValue(server, ServerMessage::kSubModelHeader, object, static_cast<uint32_t>(index));
  } else {
    object->SetSubModel(index, 1);
  }
}

Model3D* GetObjectSubModel(Object3D* object) { return object->GetSubModel(); }

void SetObjectMaterial(Object3D* object, Material* material) {
  Model3D* model = object->GetModel();
  const int32_t index = IndexIn(model != nullptr ? model->GetMaterials() : nullptr, material);
  if (IServer* server = SharedServer(object)) {
    QueueIdValue(server, ServerMessage::kMaterialHeader, object, static_cast<uint32_t>(index));
  } else {
    object->SetMaterial(index);
  }
}

// Unlike the other networked setters this one also changes the local object when it is shared. A
// name too long for one message body is not sent but is still set locally.
void SetObjectBehaviour(Object3D* object, const char* typeName) {
  if (IServer* server = SharedServer(object)) {
    const size_t n = typeName != nullptr ? std::strlen(typeName) : 0;
    if (n <= ServerMessage::kMaxBodyLength - kIdValueBytes) {
      if (uint8_t* body = server->QueueReserve(ServerMessage::kBehaviourHeader, kIdValueBytes + n)) {
        PutU32(body, object->GetNetworkId());
        PutU32(body + kWord, static_cast<uint32_t>(n));
        // The terminator is not copied, as the length word before it gives the size. The test also
        // keeps a null typeName away from memcpy.
        if (n != 0) std::memcpy(body + kIdValueBytes, typeName, n);
      }
    }
  }
  object->SetBehaviourType(typeName);
}

SmartSolid* GetObjectBehaviour(Object3D* object) { return object->GetBehaviour(); }

float GetObjectKeyFrame(Object3D* object) { return object->GetKeyFramePosition(); }

// A key-frame name overrides the position: a frame found at index 3 gives 3.0. The result is 1
// only when the position was set here; a queued change returns 0, just like a missing sub-model,
// no frames or an unknown name.
float SetObjectKeyFrame(Object3D* object, float position, const char* keyFrameName) {
  Model3D* sub = object->GetSubModel();
  if (sub == nullptr || sub->GetKeyFrameCount() == 0) return 0.0f;
  if (keyFrameName != nullptr) {
    const int32_t index = sub->GetKeyFrames().IndexOfName(keyFrameName);
    // A name no frame has would give -1: the object keeps its position.
    if (index < 0) return 0.0f;
    position = static_cast<float>(index);
  }
  if (IServer* server = SharedServer(object)) {
    QueueKeyFrame(server, object, position);
    return 0.0f;
  }
  object->SetKeyFramePosition(position, 0);
  return 1.0f;
}

// Moves the position by step, following each frame's nextFrame link for every whole frame passed.
// Results: 0 nothing done, 1 still in the same whole frame, 2 moved on, 3 a link led to a lower
// index, 4 the walk met a frame with no next one.
int AdvanceObjectKeyFrame(Object3D* object, int ignored, float step) {
  (void)ignored;
  Model3D* sub = object->GetSubModel();
  if (sub == nullptr || sub->GetKeyFrameCount() == 0) return 0;
  KeyFrameList& frames = sub->GetKeyFrames();
  const int32_t count = frames.Count();
  const float p = object->GetKeyFramePosition();
  float q = p + step;
  // Positions and steps come from files and callers: only whole parts an int can hold walk.
  if (!std::isfinite(p) || !std::isfinite(q) || std::fabs(p) > kFrameLimit ||
      std::fabs(q) > kFrameLimit) {
    return 0;
  }
  // Both casts need the range test above, since converting a float that an int32_t cannot hold is
  // undefined.
  int32_t b = static_cast<int32_t>(p);
  const int32_t n = static_cast<int32_t>(q);
  int result = 1;
  if (n != b) {
    // Taken before q is overwritten, then added to the frame the walk ends on. From 1.5 with step
    // 1.75, q is 3.25, so two links are followed and 0.25 is kept; if frame 1 links to 2 and frame
    // 2 links to 0, the new position is 0.25 and the result 3.
    const float frac = q - std::floor(q);
    result = 2;
    // Two int32_t values near opposite limits differ by more than an int32_t holds, hence the
    // 64-bit subtraction.
    const int64_t steps = static_cast<int64_t>(n) - b;
    for (int64_t i = 0; i < steps; ++i) {
      KeyFrame* frame = frames.FrameAt(b);
      if (frame == nullptr) break;  // the walk left the frames
      const int32_t link = frame->nextFrame;
      if (link < b) result = 3;
      if (link == KeyFrame::kNoNextFrame) {
        result = 4;
        break;
      }
      b = link;
    }
    q = static_cast<float>(b) + frac;
  }
  if (q > static_cast<float>(count)) q = static_cast<float>(count - 1);
  Model3D* model = object->GetModel();
  IServer* server = model != nullptr ? model->GetServer() : nullptr;
  // The model's server alone decides here, not kShared. With a server the local position stays
  // unchanged, and a position below 1.0 is neither sent nor set.
  if (server == nullptr) {
    object->SetKeyFramePosition(q, 0);
  } else if (q >= 1.0f) {
    QueueKeyFrame(server, object, q);
  }
  return result;
}

// Any result of TestPoint other than -1 counts as inside.
bool IsPointInObject(Object3D* object, const Vec& point, Object3D* querying, int32_t queryFlags) {
  return object->TestPoint(point, querying, queryFlags) != -1;
}

// Not a plain read: EnsureNode runs on the object before the node is fetched.
ObjectNode* GetObjectNode(Object3D* object) {
  object->EnsureNode();
  return object->GetNode();
}

// Builds the same record AddObject sends; non-zero means success.
int BuildObjectRecord(Object3D* object, ByteArray& out) {
  return ObjectRecord::Build(*object, out);
}

TypeRecord* GetObjectClassRecord() { return Object3D::ClassRecord(); }

// ---- Scene nodes ------------------------------------------------------------------------------

void SetNodeVisible(GroupNode* node, int on) { node->SetVisible(on); }
bool IsNodeVisible(GroupNode* node) { return node->IsVisible(); }
void SetNodeChildrenVisible(GroupNode* node, int on) { node->SetChildrenVisible(on); }
void SetNodePosition(GroupNode* node, const Vec& position) { node->SetTranslation(position); }
void SetNodeRotation(GroupNode* node, const Vec& angles) { node->SetRotation(angles); }

// Copies into the caller's vector, so later moves of the node do not show in it; the returned
// reference is out itself.
Vec& GetNodePosition(GroupNode* node, Vec& out) {
  out = node->GetTranslation();
  return out;
}

Vec& GetNodeRotation(GroupNode* node, Vec& out) {
  out = node->GetRotation();
  return out;
}

const Matrix* GetNodeMatrix(GroupNode* node) { return &node->GetMatrix(); }
GroupNode* GetNodeParent(GroupNode* node) { return node->GetParent(); }

void NodeWorldToLocal(GroupNode* node, Vec* points, int32_t n) {
  if (points != nullptr && n > 0) node->WorldToLocal(points, n);
}

// Null when the node cannot be allocated or the parent does not take it.
ObjectNode* AddChildNode(GroupNode* node) {
  ObjectNode* child = new (std::nothrow) ObjectNode();
  if (child == nullptr) return nullptr;
  if (node->AppendChild(child, 0) == 0) {
    delete child;
    return nullptr;
  }
  return child;
}

// Looks at direct children only, and does nothing if child is not among them. It returns right
// after the deletion because count and the later indices no longer hold.
void DeleteChildNode(GroupNode* node, GroupNode* child) {
  const int32_t count = node->ChildCount();
  for (int32_t i = 0; i < count; ++i) {
    if (node->ChildAt(i) == child) {
      node->DeleteChild(i);
      return;
    }
  }
}

void SetNodeFullBright(ObjectNode* node, int on) { node->SetFullBright(on); }

void SetNodeModel(ObjectNode* node, Model3D* subModel) {
  // The sub-model is searched for in the list it hands out itself, which works because sub-models
  // share their world's libraries. If it is null or not listed, BindModel is still called, with
  // index -1.
  const int32_t index =
      IndexIn(subModel != nullptr ? subModel->GetSubModels() : nullptr, subModel);
  node->BindModel(index, subModel);
}

Model3D* GetNodeModel(ObjectNode* node) { return node->GetModel(); }

// The stored index refers to the materials of the model the node is bound to now, so bind the
// model first. Without a model, or with a null or unlisted material, -1 is stored and returned.
int32_t SetNodeMaterial(ObjectNode* node, Material* material) {
  Model3D* model = node->GetModel();
  node->materialOverride =
      IndexIn(model != nullptr ? model->GetMaterials() : nullptr, material);
  return node->materialOverride;
}
