// ServerBase: the queues and their builders, the queue walker, the dispatcher, the object
// messages applied to the model, the local player objects and the state save and load.
#include "audio_net/server.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "audio_net/server_message.h"
#include "core/type_io.h"
#include "render/view_transform.h"
#include "scene/engine_objects.h"
#include "scene/file_version.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/object_record.h"
#include "scene/smart_solid.h"

// Packs world and object changes into byte queues as a 4-byte header plus a padded body, then
// walks a queue and applies its object messages to the model before the callback sees them. The
// Queue builders get their room from Grow, while ProcessQueue, Dispatch and ApplyObjectMessage
// form the receiving path. IsHost decides whose network ids count: a host writes its own id into
// the message body, a client takes over the id it finds there. Player objects are also listed in
// playerObjects, because a world load takes them out of the model and Update later puts them back.
CRF_REGISTER_TYPE(ServerBase, "IServer", DefaultFactory<ServerBase>, Type::ClassRecord());

namespace {

constexpr size_t kWord = 4;
// Body sizes the object codes need before they read their fields.
constexpr size_t kIdBytes = 4;
constexpr size_t kIdWordBytes = 8;
// The object id plus three 4-byte floats: 4 + 12 = 16.
constexpr size_t kIdVecBytes = 16;

// A text of n bytes from a body as a terminated copy; an empty text gives none (null), or ""
// with emptyAsText.
bool CopyText(Str& out, const char* text, uint32_t n, bool emptyAsText) {
  if (n == 0) {
    out.Assign(emptyAsText ? "" : nullptr);
    return true;
  }
  if (n > static_cast<uint32_t>(std::numeric_limits<int32_t>::max() - 1)) return false;
  // The text in a body has no terminator. The zeroed allocation supplies it, since only the n text
  // bytes are copied over it.
  if (out.AllocateZeroed(static_cast<int32_t>(n)) == 0) return false;
  std::memcpy(out.text, text, n);
  return true;
}

// A sub-model or material index a message may set: -1 (none) or one the world holds.
bool IndexInRange(int32_t index, int32_t count) {
  // With 3 sub-models, -1, 0, 1 and 2 pass, while -2 and 3 do not.
  return index == -1 || (index >= 0 && index < count);
}

// A key-frame position a message may set: finite, -1 (none) up to the sub-model's last frame.
bool KeyFramePositionInRange(Model3D& model, const Object3D& object, float position) {
  if (!std::isfinite(position) || position < -1.0f) return false;
  Model3D* sub = object.subModelIndex >= 0 && object.subModelIndex < model.GetSubModelCount()
                           ? model.GetSubModel(object.subModelIndex) : nullptr;
  const int32_t frames = sub != nullptr ? sub->GetKeyFrameCount() : 0;
  // With 10 frames, 9.5 passes and 10 does not. An object without a valid sub-model counts 0
  // frames, so 0 and above are refused while -1 still passes.
  return position < static_cast<float>(frames) || position == -1.0f;
}

// Command data travels without its own length: the behaviour reads a zero-filled copy of what
// the message holds, never the bytes after it.
constexpr size_t kCommandDataBytes = 256;

// Reads 12 bytes without a length check, so callers must first know that the body holds them, as
// the hasVec test does.
Vec ReadVec(const uint8_t* p) {
  return Vec(ServerText::ReadF32(p), ServerText::ReadF32(p + kWord),
             ServerText::ReadF32(p + 2 * kWord));
}

}  // namespace

ServerBase::ServerBase()
    : model(nullptr), stateFlags(0), callback(nullptr), userData(nullptr) {}

ServerBase::~ServerBase() {
  queueA.Clear();
  queueB.Clear();
  // A player object taken out of the world by a world message and not yet put back belongs
  // to no model: the server is all that holds it, so it goes with the server. The others
  // belong to their model.
  while (playerObjects.Count() > 0) {
    Object3D* object = static_cast<Object3D*>(playerObjects.DetachAt(0));
    if (object != nullptr && object->GetModel() == nullptr) delete object;
  }
}

int ServerBase::Read(TypeIO&) { return 0; }
int ServerBase::Write(TypeIO&) { return 0; }

// ---- Slot operations --------------------------------------------------------------------------

int ServerBase::SetWorld(const char* name) {
  // Nothing is loaded here. The name is queued as a message and remembered, and the load is acted
  // on when the queue is walked.
  QueueText(ServerMessage::kLoadWorldHeader, name);
  worldName.Assign(name);
  return 0;
}

void ServerBase::OnWorldLoaded(int) {}

int ServerBase::SaveState(TypeIO& stream, int, int32_t version) {
  if (version != kStateVersion) return 0;
  // LoadState refuses a stream whose first integer is not this 0.
  stream.WriteInt(0);
  worldName.Write(stream);
  int32_t n = 0;
  const int32_t count = model != nullptr ? model->GetObjectCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    // The count precedes the objects in the stream, so this test must match the one in the writing
    // loop. With flags 0, 4 and 1, the count is 2 and two objects follow; a mismatch would make
    // LoadState read too many or too few.
    if (model->GetObject(i)->flags != 0) ++n;
  }
  stream.WriteInt(n);
  for (int32_t i = 0; i < count && stream.Good(); ++i) {
    Object3D* object = model->GetObject(i);
    if (object->flags != 0 && object->Write(stream) == 0) return 0;
  }
  return stream.Good() ? 1 : 0;
}

int ServerBase::LoadState(TypeIO& stream, int loadWorld, int32_t version) {
  if (version != kStateVersion) return 0;
  // Starts at a refused value, so a read that leaves it untouched cannot pass for a valid lead.
  int32_t lead = -1;
  stream.ReadInt(lead);
  if (!stream.Good() || lead != 0) return 0;
  // The list is rebuilt below from the loaded objects that carry kPlayer. A failure after this
  // point does not restore the earlier entries.
  playerObjects.Clear();
  Str name;
  if (name.Read(stream) == 0 || !stream.Good()) return 0;
  // A null name on either side counts as a different world. The caller must then permit a world
  // load, or the state is refused.
  if (name.IsNull() || worldName.IsNull() || !worldName.Equals(name.Text())) {
    if (loadWorld == 0) return 0;
    SetWorld(name.Text());
    // The world change is only queued so far. This update of zero seconds lets an overriding
    // server handle it before the saved objects are read, and a result of 0 abandons the load.
    if (Update(0.0f) == 0) return 0;
  }
  if (model != nullptr) {
    const int32_t count = model->GetObjectCount();
    for (int32_t i = 0; i < count; ++i) {
      Object3D* object = model->GetObject(i);
      // Objects with zero flags stay, matching SaveState, which writes only those with non-zero
      // flags.
      if (object->flags != 0) RemoveObject(model, object);
    }
  }
  fileVersion.Assign(kCurrentFileVersion);
  int32_t n = 0;
  stream.ReadInt(n);
  if (!stream.Good()) return 0;
  for (int32_t i = 0; i < n; ++i) {
    Object3D* object = CreateObject(model, nullptr);
    if (object == nullptr) return 0;
    if (object->Read(stream) == 0 || !stream.Good()) {
      // The object has not been given to the model yet, so it must be deleted here.
      delete object;
      return 0;
    }
    // Joins the player list only once it is in the model (a failed add deletes it).
    const bool player = (object->flags & Object3D::kPlayer) != 0;
    // The player flag is read before the call because the object may be gone afterwards. A failed
    // add skips that object and the load goes on.
    if (AddObject(model, object) != nullptr && player) playerObjects.AppendRef(object);
  }
  return 1;
}

// The plain server has no peers, so this group of operations reports 0 or does nothing.
// RemoteServer overrides them.
int ServerBase::SendBlock(const char*, uint32_t, const void*, uint32_t) { return 0; }
int ServerBase::SendValue(const char*, uint32_t, uint32_t) { return 0; }
int ServerBase::SendCode(const char*, uint32_t) { return 0; }
int ServerBase::StartSession(const char*, const char*) { return 0; }
int ServerBase::Connect(const char*, const char*, const char*) { return 0; }
int ServerBase::IsActive() { return 0; }
void ServerBase::RemoveClient(const char*, int) {}

int ServerBase::Update(float) {
  // Only the host puts player objects back into the world; a client, or a server without a model,
  // has nothing to do and still reports success.
  if (IsHost() == 0 || model == nullptr) return 1;
  for (int32_t i = 0; i < playerObjects.Count();) {
    Object3D* object = static_cast<Object3D*>(playerObjects.At(i));
    // An object already in the model is not inserted a second time.
    if ((object->flags & Object3D::kShared) != 0 || model->GetObjects().IndexOf(object) >= 0) {
      ++i;
      continue;
    }
    // A returning player starts at the first camera's position and angles. Without a camera it
    // keeps the ones it had.
    if (model->GetCameraCount() > 0) {
      ViewTransform* camera = model->GetCamera(0);
      SetObjectPosition(object, camera->position);
      SetObjectRotation(object, camera->angles);
    }
    if (AddObject(model, object) == nullptr) {
      // The failed add deleted the object: it leaves the list.
      TypeRef* node = playerObjects.UnlinkAt(i);
      delete node;
      continue;
    }
    ++i;
  }
  return 1;
}

// ---- Queues -----------------------------------------------------------------------------------

uint8_t* ServerBase::Grow(ByteArray& queue, size_t n) {
  const size_t used = static_cast<size_t>(queue.count);
  // Half the int32_t range, so sizes up to this limit fit the queue's signed counters. The test
  // below subtracts instead of adding, so a huge n cannot wrap around.
  constexpr size_t kLimit = static_cast<size_t>(std::numeric_limits<int32_t>::max()) / 2;
  if (n > kLimit || used > kLimit - n) return nullptr;
  const size_t needed = used + n;
  if (needed > static_cast<size_t>(queue.capacity)) {
    const size_t doubled = static_cast<size_t>(queue.capacity) * 2;
    // Capacity at least doubles, which keeps repeated small appends cheap. With capacity 16 and 12
    // bytes used, adding 10 needs 22 and gets 32, while adding 40 needs 52 and gets 52.
    const size_t target = std::min(std::max(needed, doubled), kLimit);
    if (queue.SetCapacity(static_cast<int32_t>(target)) == 0) return nullptr;
  }
  queue.count = static_cast<int32_t>(needed);
  // Growth may move the storage, so this pointer is good only until the queue grows again. The new
  // bytes are not cleared here; the caller must fill them.
  return queue.data + used;
}

int ServerBase::QueueCode(uint32_t header, ByteArray* queue) {
  uint8_t* p = Grow(QueueOf(queue), ServerMessage::kHeaderBytes);
  if (p == nullptr) return 0;
  // The header goes in unchanged, so its length bits must be 0. Otherwise the walker would take
  // the following message for a body.
  ServerText::WriteU32(p, header);
  return 1;
}

int ServerBase::QueueValue(uint32_t header, uint32_t value, ByteArray* queue) {
  uint8_t* body = QueueReserve(header, kWord, queue);
  if (body == nullptr) return 0;
  ServerText::WriteU32(body, value);
  return 1;
}

int ServerBase::QueueBlock(uint32_t header, const void* data, size_t length, ByteArray* queue) {
  // Null data is accepted with length 0, which queues a header alone.
  if (data == nullptr && length != 0) return 0;
  uint8_t* body = QueueReserve(header, length, queue);
  if (body == nullptr) return 0;
  if (length != 0) std::memcpy(body, data, length);
  return 1;
}

uint8_t* ServerBase::QueueReserve(uint32_t header, size_t length, ByteArray* queue) {
  // The length field holds 16 bits: a longer body would spill into the code.
  if (length > ServerMessage::kMaxBodyLength) return nullptr;
  const size_t padded = ServerMessage::Padded(length);
  uint8_t* p = Grow(QueueOf(queue), ServerMessage::kHeaderBytes + padded);
  if (p == nullptr) return nullptr;
  // The header records the unpadded length, replacing any length bits the caller passed. A 5-byte
  // body is recorded as 5 but takes 8 bytes, 12 with the header.
  ServerText::WriteU32(p, (header & ~ServerMessage::kLengthMask) | static_cast<uint32_t>(length));
  // Clearing the whole body also clears the fill, so old buffer contents are not sent as padding.
  std::memset(p + ServerMessage::kHeaderBytes, 0, padded);
  return p + ServerMessage::kHeaderBytes;
}

int ServerBase::QueueText(uint32_t header, const char* text, ByteArray* queue) {
  const size_t n = text != nullptr ? std::strlen(text) : 0;
  // The body is a 4-byte count and then the text without a terminator, so the text may use 4 bytes
  // less than the largest body. "abc" gives a 7-byte body. A null text is sent as count 0, the
  // same as an empty one.
  if (n > ServerMessage::kMaxBodyLength - kWord) return 0;
  uint8_t* body = QueueReserve(header, kWord + n, queue);
  if (body == nullptr) return 0;
  ServerText::WriteU32(body, static_cast<uint32_t>(n));
  if (n != 0) std::memcpy(body + kWord, text, n);
  return 1;
}

// ---- Walking and dispatching ------------------------------------------------------------------

int ServerBase::ProcessQueue(ByteArray& queue, int mode) {
  // The walk covers the messages the queue held when it began. A dispatch may append to the
  // queue (moving its storage) or empty it, so each step reads the queue afresh by offset.
  const size_t initial = queue.count > 0 ? static_cast<size_t>(queue.count) : 0;
  size_t offset = 0;
  if ((mode & kModeFramed) != 0) {
    if (initial < kFrameLengthBytes) return 1;
    offset = kFrameLengthBytes;
  }
  for (;;) {
    // If 40 bytes were queued at the start and a dispatch appends 12, the walk still ends at 40.
    // If a dispatch empties the queue, the size drops to 0 and the walk finds no further message.
    const size_t size = std::min(initial, queue.count > 0 ? static_cast<size_t>(queue.count) : 0);
    ServerMessageReader reader(queue.data, size, offset);
    ServerMessageView message;
    if (!reader.Next(message)) return 1;
    // Saved before the dispatch, because the reader's pointers refer to storage the dispatch may
    // move.
    offset = reader.Offset();
    // The reader's view is turned back into a writable pointer because a host writes object ids
    // into the body.
    uint8_t* body = queue.data + (message.body - queue.data);
    if (Dispatch(message.header, body, mode & kModeSessionOnly) == 0) return 0;
    // A one-time request to end the walk: the bit is cleared, the remaining messages are not
    // dispatched in this call, and the result is still 1, unlike a 0 from the callback.
    if ((stateFlags & kStopWalk) != 0) {
      stateFlags &= ~kStopWalk;
      return 1;
    }
  }
}

int ServerBase::Dispatch(uint32_t header, uint8_t* body, int sessionOnly) {
  const uint32_t category = ServerMessage::Category(header);
  // Skipped messages return 1 so that the walk continues, and they do not reach the callback.
  if (sessionOnly != 0 && category != ServerMessage::kSession) return 1;
  if (category == ServerMessage::kSession) {
    const uint32_t code = ServerMessage::Code(header);
    // Players leave the old world before the callback hears of the load. They stay in
    // playerObjects, from which Update inserts them again.
    if (code == ServerMessage::kLoadWorld && IsHost() != 0) DetachPlayerObjects();
    if (code == ServerMessage::kClientReady) MarkClientReady();
  } else if (category == ServerMessage::kObject) {
    ApplyObjectMessage(header, body, ServerMessage::Length(header));
  }
  // Runs after the message was applied, so on a host the callback sees the body with the host's
  // ids. Its result decides whether the walk goes on.
  if (callback != nullptr) return callback(header, body, userData);
  return 1;
}

void ServerBase::DetachPlayerObjects() {
  for (int32_t i = 0; i < playerObjects.Count(); ++i) {
    Object3D* object = static_cast<Object3D*>(playerObjects.At(i));
    // Update skips entries that carry kShared, so the bit must go or the object would not be
    // inserted again.
    object->flags &= ~Object3D::kShared;
    if (model != nullptr) model->DetachObject(object);
  }
}

Object3D* ServerBase::FindMessageObject(const uint8_t* body, size_t length) {
  uint32_t id = 0;
  if (model == nullptr || !ServerText::Word(body, length, 0, id)) return nullptr;
  return FindObjectById(id, true);
}

Object3D* ServerBase::FindObjectById(uint32_t id, bool sharedOnly) {
  return objectIndex.Find(model, id, sharedOnly);
}

int ServerBase::ApplyObjectMessage(uint32_t header, uint8_t* body, size_t length) {
  // Messages that cannot be applied are dropped with 1. Dispatch ignores this result, so the
  // callback still receives them.
  if (model == nullptr || body == nullptr || length < kIdBytes) return 1;
  const uint32_t code = ServerMessage::Code(header);
  const bool host = IsHost() != 0;

  if (code == ServerMessage::kCreateEmpty) {
    Object3D* object = new (std::nothrow) Object3D(nullptr);
    if (object == nullptr) return 1;
    if (host) {
      // The host's own id replaces whatever the body held, so whoever reads the message next gets
      // the id the host knows.
      ServerText::WriteU32(body, object->GetNetworkId());
    } else {
      object->SetNetworkId(ServerText::ReadU32(body));
    }
    object->flags |= Object3D::kShared;
    // A negative result means the model did not take the object, so it is still owned here.
    if (model->InsertObject(object, model->GetObjectCount()) < 0) delete object;
    return 1;
  }

  if (code == ServerMessage::kAdd || code == ServerMessage::kAddCopy) {
    ObjectRecord record;
    if (record.Parse(body, length) == 0) return 1;
    Str type;
    Str name;
    // Both texts are copied before an object is made or changed, so a failed copy leaves the model
    // as it was.
    if (!CopyText(type, record.behaviourType, record.behaviourTypeLength, false) ||
        !CopyText(name, record.name, record.nameLength, true)) {
      return 1;
    }
    // On a host, kAdd names an object already in its model, which is updated and becomes shared.
    // kAddCopy makes a new object there, and a client makes a new one for both codes.
    const bool existing = code == ServerMessage::kAdd && host;
    Object3D* object = nullptr;
    if (existing) {
      // Objects that are not shared count too, since this one may receive kShared only further
      // down.
      object = FindObjectById(record.networkId, false);
      if (object == nullptr) return 1;
    } else {
      object = CreateObject(model, nullptr);
      if (object == nullptr) return 1;
    }
    if (host) {
      ServerText::WriteU32(body, object->GetNetworkId());
    } else {
      object->SetNetworkId(record.networkId);
    }
    object->flags = static_cast<int32_t>(record.flags) | Object3D::kShared;
    object->SetPosition(record.position);
    object->SetScale(record.scale, 0);
    object->SetAngles(record.angles, 0);
    // An index out of range becomes -1 here and the rest of the record still applies, whereas the
    // separate kSubModel and kMaterial messages are ignored when out of range.
    object->SetSubModel(IndexInRange(record.subModelIndex, model->GetSubModelCount())
                            ? record.subModelIndex : -1, 1);
    object->SetMaterial(IndexInRange(record.materialIndex, model->GetMaterialCount())
                            ? record.materialIndex : -1);
    object->SetBehaviourType(type.Text());
    object->name = name;
    if (existing) return 1;
    object->flags &= ~Object3D::kShared;
    if (model->InsertObject(object, model->GetObjectCount()) < 0) {
      delete object;
      return 1;
    }
    object->flags |= Object3D::kShared;
    return 1;
  }

  // The remaining codes act on an existing shared object named by the first word of the body. An
  // unknown id changes nothing.
  Object3D* object = FindMessageObject(body, length);
  if (object == nullptr) return 1;
  uint32_t word = 0;
  const bool hasWord = ServerText::Word(body, length, kIdBytes, word);
  // The cases below test these before reading, so a short message has no effect: a 12-byte
  // kPosition body has a word but no full vector, and the position stays.
  const bool hasVec = length >= kIdVecBytes;
  switch (code) {
    case ServerMessage::kRemove:
    case ServerMessage::kRemoveOnClients: {
      // The host keeps its object; only clients carry out this code.
      if (code == ServerMessage::kRemoveOnClients && host) break;
      // A removed player object leaves the player list before it goes to the pool.
      const int32_t player = playerObjects.IndexOf(object);
      if (player >= 0) delete playerObjects.UnlinkAt(player);
      DeleteObject(model, model->GetObjects().IndexOf(object));
      break;
    }
    case ServerMessage::kNewId:
      if (hasWord) object->SetNetworkId(word);
      break;
    case ServerMessage::kFlags:
      // The word replaces all flags, kShared included, so a sender must keep that bit set if later
      // messages are to find the object.
      if (hasWord) object->flags = static_cast<int32_t>(word);
      break;
    case ServerMessage::kPosition:
      if (hasVec) object->SetPosition(ReadVec(body + kIdBytes));
      break;
    case ServerMessage::kAngles:
      if (hasVec) object->SetAngles(ReadVec(body + kIdBytes), 0);
      break;
    case ServerMessage::kScale:
      if (hasVec) object->SetScale(ReadVec(body + kIdBytes), 0);
      break;
    case ServerMessage::kSubModel:
      if (hasWord && IndexInRange(static_cast<int32_t>(word), model->GetSubModelCount())) {
        object->SetSubModel(static_cast<int32_t>(word), 1);
      }
      break;
    case ServerMessage::kMaterial:
      if (hasWord && IndexInRange(static_cast<int32_t>(word), model->GetMaterialCount())) {
        object->SetMaterial(static_cast<int32_t>(word));
      }
      break;
    case ServerMessage::kBehaviour: {
      const char* text = nullptr;
      uint32_t n = 0;
      Str type;
      // The text's count follows the id. An empty text gives a null type, not "".
      if (ServerText::Read(body, length, kIdBytes, text, n) && CopyText(type, text, n, false)) {
        object->SetBehaviourType(type.Text());
      }
      break;
    }
    case ServerMessage::kKeyFrame: {
      const float position = hasWord ? ServerText::ReadF32(body + kIdBytes) : 0.0f;
      if (hasWord && KeyFramePositionInRange(*model, *object, position)) {
        object->SetKeyFramePosition(position, 0);
      }
      break;
    }
    case ServerMessage::kCommand:
      if (hasWord && object->GetBehaviour() != nullptr) {
        uint8_t data[kCommandDataBytes] = {};
        // hasWord guarantees at least 8 bytes, so the subtraction cannot wrap. A 20-byte body
        // copies 12 bytes and leaves 244 zeros; a 300-byte body is cut to 256.
        const size_t n = std::min(length - kIdWordBytes, kCommandDataBytes);
        std::memcpy(data, body + kIdWordBytes, n);
        object->GetBehaviour()->Command(static_cast<int>(word), data);
      }
      break;
    default:
      break;
  }
  return 1;
}

// ---- Player objects ---------------------------------------------------------------------------

int ServerBase::AddPlayerObject(const char* name, const char* behaviourName) {
  Object3D* object = CreateObject(model, nullptr);
  if (object == nullptr) return 0;
  SetObjectFlags(object, Object3D::kPlayer);
  SetObjectName(object, name);
  SetObjectBehaviour(object, behaviourName);
  // A failed add has already deleted the object, so there is nothing to free here.
  if (AddObject(model, object) == nullptr) return 0;
  if (playerObjects.AppendRef(object) == 0) return 0;
  return 1;
}

int ServerBase::RemovePlayerObject(Object3D* object) {
  const int32_t index = object != nullptr ? playerObjects.IndexOf(object) : -1;
  // Only objects in the player list can be removed this way; null or another object gives 0.
  if (index < 0) return 0;
  // Deleting the node leaves the object alive, and the next call still needs it.
  delete playerObjects.UnlinkAt(index);
  RemoveObject(model, object);
  return 1;
}

int ServerBase::RemovePlayerObjectByName(const char* name) {
  if (name == nullptr) return 0;
  for (int32_t i = 0; i < playerObjects.Count(); ++i) {
    Object3D* object = static_cast<Object3D*>(playerObjects.At(i));
    // Returns at the first match, so the loop does not continue over the changed list. Further
    // players with the same name stay.
    if (object->name.Equals(name)) return RemovePlayerObject(object);
  }
  return 0;
}
