// KeyFrame and KeyFrameList: the key-frame record, lookup by name and checked frame links.
#include "scene/key_frame.h"

#include <new>

#include "scene/file_version.h"

CRF_REGISTER_TYPE(KeyFrame, "KeyFrame", DefaultFactory<KeyFrame>, Type::ClassRecord());
CRF_REGISTER_TYPE(KeyFrameList, "KeyFrameList", DefaultFactory<KeyFrameList>,
                  List::ClassRecord());

KeyFrame::KeyFrame() : tag(0), nextFrame(kNoNextFrame), blendLength(0.0f) {}

KeyFrame::~KeyFrame() = default;

int KeyFrame::Read(TypeIO& stream) {
  int32_t revision = 0;
  if (!ReadRevision(stream, revision)) return 0;
  stream.ReadInt(tag).ReadInt(nextFrame);
  // A refused length sets no error bit but leaves the stream unread.
  if (!name.Read(stream) || !stream.Good()) return 0;
  stream.ReadFloat(blendLength);
  if (!stream.Good()) return 0;
  // A count the array refuses sets no error bit but leaves the stream unread.
  if (!positions.Read(stream)) return 0;
  return stream.Good() ? 1 : 0;
}

int KeyFrame::Write(TypeIO& stream) {
  if (!WriteRevision(stream, kRevision)) return 0;
  stream.WriteInt(tag).WriteInt(nextFrame);
  if (!name.Write(stream) || !stream.Good()) return 0;
  stream.WriteFloat(blendLength);
  if (!stream.Good()) return 0;
  if (!positions.Write(stream)) return 0;
  return stream.Good() ? 1 : 0;
}

int KeyFrameList::ReadItem(TypeIO& stream) {
  KeyFrame* frame = new (std::nothrow) KeyFrame();
  if (frame == nullptr) return 0;
  if (!frame->Read(stream) || (stream.flags & TypeIO::kErrorMask) != 0) {
    delete frame;
    return 0;
  }
  return Append(frame);  // a failed append has destroyed the frame
}

int32_t KeyFrameList::IndexOfName(const char* text) {
  TypeRef walk;
  int32_t index = 0;
  for (Type* item = walk.First(*this); item != nullptr; item = walk.Next(), ++index) {
    if (item->GetType() != KeyFrame::ClassRecord()) continue;
    if (static_cast<KeyFrame*>(item)->name.Equals(text)) return index;
  }
  return -1;
}

KeyFrame* KeyFrameList::FindByName(const char* text) { return FrameAt(IndexOfName(text)); }

KeyFrame* KeyFrameList::FrameAt(int32_t index) {
  Type* item = At(index);
  if (item == nullptr || item->GetType() != KeyFrame::ClassRecord()) return nullptr;
  return static_cast<KeyFrame*>(item);
}

KeyFrame* KeyFrameList::FollowingFrame(int32_t index) {
  const KeyFrame* frame = FrameAt(index);
  if (frame == nullptr || frame->nextFrame == KeyFrame::kNoNextFrame) return nullptr;
  return FrameAt(frame->nextFrame);
}
