// Tests of Sound and SoundList: defaults, the base operations, the stored forms against
// Python-written bytes, the kinds of a sound list, and pausing and resuming sound trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_net/sound.h"
#include "audio_net/sound_device.h"
#include "core/file_io.h"
#include "core/list.h"
#include "core/type_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "tests/support/python.h"
#include "tests/support/stream_fixture.h"

namespace {

// The newest registered record of that name, or null.
TypeRecord* Registered(const char* name) {
  // New records go to the front of the chain, so the first match is the newest when two records
  // share a name.
  for (TypeRecord* r = typeRegistry; r != nullptr; r = r->next) {
    // The null check comes first because building a std::string from a null pointer is undefined.
    // Names are compared by content, not by address.
    if (r->name != nullptr && std::string(r->name) == name) return r;
  }
  return nullptr;
}

// Registers a record for the life of a test.
class ScopedType {
public:
  ScopedType(TypeRecord* record, const char* name, TypeFactory factory, TypeRecord* parent)
      : record_(record) {
    RegisterType(record, name, factory, parent);
  }
  // The records are statics that several tests register under different names, so each must leave
  // the registry before it is registered again.
  ~ScopedType() { UnregisterType(record_); }

private:
  TypeRecord* record_;
};

// Stands in for a playable sound class: a Sound with one more int32 in its stored form, under
// whatever record a test registers it with.
TypeRecord playableRecord;
class PlayableSound : public Sound {
public:
  // The address of this record is the identity of the class. Its name is whatever the running test
  // registered, and that name decides the kind in a list.
  TypeRecord* GetType() override { return &playableRecord; }
  int Read(TypeIO& s) override {
    // The base part comes first in the stored form, so it is read first. If it fails, extra keeps
    // its old value.
    if (!Sound::Read(s)) return 0;
    s.ReadInt(extra);
    return s.Good();
  }
  int Write(TypeIO& s) override {
    // Must keep the order used by Read: the Sound fields, then the extra integer.
    if (!Sound::Write(s)) return 0;
    s.WriteInt(extra);
    return s.Good();
  }
  int32_t extra = 0;
};
// The nothrow form makes the factory return null when memory runs out instead of throwing.
Type* MakePlayable() { return new (std::nothrow) PlayableSound(); }

// A registered class that is not a sound.
TypeRecord otherRecord;
Type* MakeOther() { return new (std::nothrow) Str("not a sound"); }

// A sound that plays by flags and logs what it was asked.
class LoggingSound : public Sound {
public:
  // Both pointers are borrowed: the log must outlive the sound. No device is given, as pausing and
  // resuming need none.
  LoggingSound(const char* tag, std::vector<std::string>* log) : tag(tag), log(log) {}
  int Play() override {
    log->push_back(std::string("play ") + tag);
    flags |= kPlaying;
    return 0;
  }
  int Stop() override {
    log->push_back(std::string("stop ") + tag);
    // Stop clears the pause mark together with the playing flag, so PauseTree can only set the
    // mark after it has called Stop; set earlier, it would be lost.
    flags &= ~(kPlaying | kTreePaused);
    return 0;
  }
  const char* tag;
  std::vector<std::string>* log;
};

// Gives the stream tests a suite name of their own while all helpers come from the shared fixture.
class SoundStream : public RecordStream {};

// Python: a Sound's stored form.
const char* kPythonSound =
    "def s(t):\n"
    "  b = t.encode('latin-1')\n"
    "  return struct.pack('<i', len(b)) + b\n"
    "def sound(name, file, reserved=0):\n"
    "  return struct.pack('<i', reserved) + s(name) + s(file)\n";

// ---- Sound ----

TEST(Sound, StartsWithItsDescribedValues) {
  SoundDevice device;
  Sound plain;
  Sound onDevice(&device);
  EXPECT_EQ(plain.device, nullptr);
  EXPECT_EQ(onDevice.device, &device);
  // Having a device must make no difference to the other starting values, so both sounds go
  // through the same checks.
  for (Sound* s : {&plain, &onDevice}) {
    EXPECT_EQ(s->flags, 0u);
    EXPECT_EQ(s->volume, 1.0f);
    EXPECT_EQ(s->pan, 0.0f);
    EXPECT_EQ(s->position.x, 0.0f);
    EXPECT_EQ(s->position.y, 0.0f);
    EXPECT_EQ(s->position.z, 0.0f);
    EXPECT_EQ(s->referenceGain, 1.0f);
    EXPECT_EQ(s->rolloff, 0.0005f);
    EXPECT_EQ(s->attenuation, 1.0f);
    EXPECT_EQ(s->owner, nullptr);
    EXPECT_EQ(s->children.Count(), 0);
    EXPECT_TRUE(s->name.IsNull());
    EXPECT_TRUE(s->fileName.IsNull());
  }
  EXPECT_STREQ(Sound::ClassRecord()->name, "Sound");
  EXPECT_EQ(Sound::ClassRecord()->parent, Type::ClassRecord());
  Type* made = Sound::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), Sound::ClassRecord());
  // The factory has no device to pass on, so a sound made from its record starts without one.
  EXPECT_EQ(static_cast<Sound*>(made)->device, nullptr);
  delete made;
}

TEST(Sound, BaseOperationsAreNotSupported) {
  SoundDevice device;
  Sound s(&device);
  EXPECT_EQ(s.Load("a.wav"), -10);
  EXPECT_EQ(s.Save("a.wav"), -10);
  EXPECT_EQ(s.Play(), -10);
  EXPECT_EQ(s.Stop(), -10);
  EXPECT_EQ(s.Seek(0.5f), -10);
  EXPECT_EQ(s.Duplicate(), nullptr);
  EXPECT_EQ(s.SetVolume(0.5f), -10);
  EXPECT_EQ(s.SetPan(0.5f), -10);
  EXPECT_EQ(s.volume, 1.0f);  // the base stores nothing
  EXPECT_EQ(s.pan, 0.0f);
  EXPECT_EQ(s.children.Count(), 0);

  EXPECT_EQ(s.IsPlaying(), 0);
  // The flags are set by hand because the base Play only returns -10 and changes nothing.
  s.flags = Sound::kPlaying | Sound::kLooping;
  EXPECT_EQ(s.IsPlaying(), 1);
  EXPECT_EQ(s.IsLooping(), 1);
  // Turning looping off must leave the playing flag standing.
  s.SetLooping(0);
  EXPECT_EQ(s.flags, Sound::kPlaying);
  EXPECT_EQ(s.IsLooping(), 0);
  // Any nonzero argument means on: 5 sets the single looping bit and is not merged into the flags
  // as a number.
  s.SetLooping(5);
  EXPECT_EQ(s.flags, Sound::kPlaying | Sound::kLooping);

  int model = 0;
  // The address of an int serves as a recognizable owner pointer; it is only stored and compared.
  s.SetOwner(reinterpret_cast<Model3D*>(&model));
  EXPECT_EQ(s.owner, reinterpret_cast<Model3D*>(&model));
  // Children gives access to the list itself, not to a copy.
  EXPECT_EQ(&s.Children(), &s.children);
}

TEST_F(SoundStream, WritesReservedWordAndNames) {
  Sound s;
  s.name.Assign("crowd");
  // One backslash ends up in the name. In the Python text below it is escaped twice, once for C++
  // and once for Python, and gives the same single byte.
  s.fileName.Assign("sounds\\crowd.wav");
  EXPECT_EQ(Written(s),
            Python(std::string(kPythonSound) + "out.write(sound('crowd', 'sounds\\\\crowd.wav'))\n"));
  Sound unnamed;
  // Names that were never assigned are written as empty strings of length 0. With the reserved
  // word that makes 12 zero bytes.
  EXPECT_EQ(Written(unnamed), Python(std::string(kPythonSound) + "out.write(sound('', ''))\n"));
}

TEST_F(SoundStream, ReadsNamesAndIgnoresReservedWord) {
  Sound s;
  FileIO io("in.dat");
  OpenOn(io, Python(std::string(kPythonSound) + "out.write(sound('bell', 'b.mid', 77))\n"));
  // The reserved word holds 77 here, and the read must succeed all the same and go on to the
  // names.
  EXPECT_EQ(s.Read(io), 1);
  EXPECT_STREQ(s.name.Text(), "bell");
  EXPECT_STREQ(s.fileName.Text(), "b.mid");
}

TEST_F(SoundStream, TextFormRoundTrips) {
  Sound s;
  // The space checks that the text form keeps a name of several words together as one string.
  s.name.Assign("two words");
  s.fileName.Assign("x.wav");
  const std::string text = Written(s, TypeIO::kFormatText);
  Sound back;
  FileIO io("in.dat");
  OpenOn(io, text, TypeIO::kFormatText);
  EXPECT_EQ(back.Read(io), 1);
  EXPECT_STREQ(back.name.Text(), "two words");
  EXPECT_STREQ(back.fileName.Text(), "x.wav");
}

TEST_F(SoundStream, DamagedSoundFails) {
  // The whole record has 21 bytes: 4 reserved, 4 + 4 for "bell" and 4 + 5 for "b.mid". The cuts
  // below follow from that: 10 bytes end in the middle of the first name, and 12 end exactly after
  // it, before the second length.
  const std::string whole =
      Python(std::string(kPythonSound) + "out.write(sound('bell', 'b.mid'))\n");
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"reserved word only", whole.substr(0, 4)},
      {"name cut short", whole.substr(0, 10)},
      {"file name missing", whole.substr(0, 12)},
      {"file name cut short", whole.substr(0, whole.size() - 1)},
      {"negative name length", Python("out.write(struct.pack('<ii', 0, -5))\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sound s;
    FileIO io("in.dat");
    OpenOn(io, c.bytes);
    EXPECT_EQ(s.Read(io), 0);
  }
}

TEST(Sound, PauseAndResumeTreeVisitParentThenChildrenDepthFirst) {
  std::vector<std::string> log;
  // The sounds are on the heap because each parent owns its children; the single delete of root at
  // the end frees the whole tree.
  LoggingSound* root = new LoggingSound("root", &log);
  LoggingSound* a = new LoggingSound("a", &log);
  LoggingSound* a1 = new LoggingSound("a1", &log);
  LoggingSound* b = new LoggingSound("b", &log);
  root->children.Append(a);
  root->children.Append(b);
  a->children.Append(a1);
  // The flags are set directly rather than through Play, so that the log starts empty.
  root->flags = Sound::kPlaying;
  a1->flags = Sound::kPlaying | Sound::kLooping;
  b->flags = Sound::kPlaying;

  root->PauseTree();
  // The sound a is silent and gets no stop, yet its child a1 does: the walk goes on below a sound
  // that is not playing.
  EXPECT_EQ(log, (std::vector<std::string>{"stop root", "stop a1", "stop b"}));
  EXPECT_EQ(root->flags, Sound::kTreePaused);
  EXPECT_EQ(a->flags, 0u);  // was not playing: not marked
  // Only the playing flag is exchanged for the mark; looping survives the pause and the resume.
  EXPECT_EQ(a1->flags, Sound::kTreePaused | Sound::kLooping);

  // A second pause finds nothing playing.
  log.clear();
  root->PauseTree();
  EXPECT_TRUE(log.empty());

  root->ResumeTree();
  // Only marked sounds are started, so a stays silent as it was before the pause.
  EXPECT_EQ(log, (std::vector<std::string>{"play root", "play a1", "play b"}));
  // Play in LoggingSound does not clear the mark, so ResumeTree has to do it; otherwise the next
  // resume would start the sounds again.
  EXPECT_EQ(root->flags, Sound::kPlaying);
  EXPECT_EQ(a->flags, 0u);
  EXPECT_EQ(a1->flags, Sound::kPlaying | Sound::kLooping);

  // Nothing is marked any more.
  log.clear();
  root->ResumeTree();
  EXPECT_TRUE(log.empty());

  // A sound marked paused but playing again is not stopped twice.
  a->flags = Sound::kPlaying | Sound::kTreePaused;
  root->flags = 0;
  a1->flags = 0;
  b->flags = 0;
  root->PauseTree();
  EXPECT_TRUE(log.empty());
  delete root;  // the children go with it
}

// ---- SoundList ----

TEST(SoundList, IsRegisteredUnderList) {
  EXPECT_STREQ(SoundList::ClassRecord()->name, "SoundList");
  EXPECT_EQ(SoundList::ClassRecord()->parent, List::ClassRecord());
  Type* made = SoundList::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), SoundList::ClassRecord());
  delete made;
}

TEST_F(SoundStream, ListWritesEachItemAfterZeroAndKind) {
  // Registering the record as "WaveSound" is what makes the list write the second item with kind
  // 1.
  ScopedType wave(&playableRecord, "WaveSound", MakePlayable, Sound::ClassRecord());
  SoundList list;
  Sound* a = new Sound();
  a->name.Assign("engine");
  a->fileName.Assign("sounds\\engine.wav");
  list.Append(a);
  PlayableSound* w = new PlayableSound();
  w->name.Assign("splash");
  // Expected at the very end of its item, after the two names, which shows that the list calls the
  // subclass's own Write.
  w->extra = 0x1234;
  list.Append(w);
  list.Append(new Sound());
  // The list stores its count first. Each item is then a zero word, the kind and the object's own
  // form, so a plain sound with empty names takes 8 + 12 bytes.
  EXPECT_EQ(Written(list),
            Python(std::string(kPythonSound) +
                   "out.write(struct.pack('<i', 3))\n"
                   "out.write(struct.pack('<ii', 0, 0) + sound('engine', 'sounds\\\\engine.wav'))\n"
                   "out.write(struct.pack('<ii', 0, 1) + sound('splash', '') + "
                   "struct.pack('<i', 0x1234))\n"
                   "out.write(struct.pack('<ii', 0, 0) + sound('', ''))\n"));
}

TEST(SoundList, KindsFollowTheExactClass) {
  EXPECT_EQ(SoundList::KindOf(Sound::ClassRecord()), 0);
  // Classes that are not sounds, and a null record, give -1, because 0 is already the kind of a
  // plain Sound.
  EXPECT_EQ(SoundList::KindOf(SoundDevice::ClassRecord()), -1);
  EXPECT_EQ(SoundList::KindOf(Str::ClassRecord()), -1);
  EXPECT_EQ(SoundList::KindOf(nullptr), -1);
  {
    // The inner scope unregisters the record before it is registered again. The same record gives
    // 2, 1 and finally -1, so the registered name decides, not the C++ class.
    ScopedType midi(&playableRecord, "MIDISound", MakePlayable, Sound::ClassRecord());
    EXPECT_EQ(SoundList::KindOf(&playableRecord), 2);
  }
  {
    ScopedType wave(&playableRecord, "WaveSound", MakePlayable, Sound::ClassRecord());
    EXPECT_EQ(SoundList::KindOf(&playableRecord), 1);
  }
  // A subclass under another name is "any other class".
  ScopedType other(&playableRecord, "EngineHum", MakePlayable, Sound::ClassRecord());
  EXPECT_EQ(SoundList::KindOf(&playableRecord), -1);
}

TEST_F(SoundStream, ListReadsSoundsBackWithoutDevice) {
  SoundList list;
  FileIO io("in.dat");
  // The first item has 9 where the list writes zero, and 3 as the sound's reserved word. Neither
  // value may affect the result.
  OpenOn(io, Python(std::string(kPythonSound) +
                    "out.write(struct.pack('<i', 2))\n"
                    "out.write(struct.pack('<ii', 9, 0) + sound('a', 'a.wav', 3))\n"
                    "out.write(struct.pack('<ii', 0, 0) + sound('b', 'b.mid'))\n"));
  EXPECT_EQ(list.Read(io), 1);
  ASSERT_EQ(list.Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    Sound* s = list.SoundAt(i);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetType(), Sound::ClassRecord());
    // The stored form holds no device, so sounds read from a stream have none until one is set.
    EXPECT_EQ(s->device, nullptr);
  }
  EXPECT_STREQ(list.SoundAt(0)->name.Text(), "a");
  EXPECT_STREQ(list.SoundAt(1)->fileName.Text(), "b.mid");
}

TEST_F(SoundStream, ListRoundTripsInBothForms) {
  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    SCOPED_TRACE(format);
    SoundList list;
    // The empty name sits in the middle on purpose: if the text form lost it, the names after it
    // would be read out of place.
    for (const char* n : {"one", "", "three"}) {
      Sound* s = new Sound();
      s->name.Assign(n);
      s->fileName.Assign("f.wav");
      list.Append(s);
    }
    const std::string bytes = Written(list, format);
    SoundList back;
    FileIO io("in.dat");
    OpenOn(io, bytes, format);
    EXPECT_EQ(back.Read(io), 1);
    ASSERT_EQ(back.Count(), 3);
    EXPECT_STREQ(back.SoundAt(0)->name.Text(), "one");
    EXPECT_STREQ(back.SoundAt(1)->name.Text(), "");
    EXPECT_STREQ(back.SoundAt(2)->name.Text(), "three");
  }
}

TEST_F(SoundStream, UnknownKindReadsNothingMoreAndFails) {
  // Valid kinds are 0, 1 and 2, so -1 and 3 test both edges of the range.
  for (int32_t kind : {7, -1, 3, -2}) {
    SCOPED_TRACE(kind);
    SoundList list;
    FileIO io("in.dat");
    OpenOn(io, Python("out.write(struct.pack('<iii', 0, " + std::to_string(kind) +
                      ", 424242))\n"));
    // Only the zero word and the kind are consumed. The marker 424242 read next proves that the
    // stream stands right behind them.
    EXPECT_EQ(list.ReadItem(io), 0);
    EXPECT_EQ(list.Count(), 0);
    int32_t next = 0;
    io.ReadInt(next);
    // The unknown kind is reported by the return value alone; the stream itself stays usable.
    EXPECT_TRUE(io.Good());
    EXPECT_EQ(next, 424242);
  }
}

TEST_F(SoundStream, PlayableKindsNeedTheirClass) {
  for (int32_t kind : {1, 2}) {
    SCOPED_TRACE(kind);
    const char* className = kind == 1 ? "WaveSound" : "MIDISound";
    // One item as a list stores it: the zero word, the kind, the sound's fields and the extra
    // integer that PlayableSound::Read expects.
    const std::string bytes = Python(std::string(kPythonSound) +
                                     "out.write(struct.pack('<ii', 0, " + std::to_string(kind) +
                                     ") + sound('v', 'v.x') + struct.pack('<i', 55))\n");
    // Whatever this program links in under that name.
    {
      SoundList list;
      FileIO io("in.dat");
      OpenOn(io, bytes);
      TypeRecord* linked = Registered(className);
      // Without a registered class for the kind there is nothing to create, so the read fails and
      // the list stays empty.
      if (linked == nullptr) {
        EXPECT_EQ(list.ReadItem(io), 0);
        EXPECT_EQ(list.Count(), 0);
      } else if (list.ReadItem(io) == 1) {
        // A linked class may read a different form and fail on these bytes, so its type is checked
        // only if the read succeeds.
        EXPECT_EQ(list.At(0)->GetType(), linked);
      }
    }
    // A registered class of that name is made, reads itself and joins the list.
    {
      // This record is registered last, so a lookup by name finds it before any linked class of
      // the same name.
      ScopedType playable(&playableRecord, className, MakePlayable, Sound::ClassRecord());
      SoundList list;
      FileIO io("in.dat");
      OpenOn(io, bytes);
      EXPECT_EQ(list.ReadItem(io), 1);
      ASSERT_EQ(list.Count(), 1);
      EXPECT_EQ(list.At(0)->GetType(), &playableRecord);
      PlayableSound* s = static_cast<PlayableSound*>(list.At(0));
      // The value 55 lies behind the base fields, so getting it back shows that the object was
      // read by its own class.
      EXPECT_EQ(s->extra, 55);
      EXPECT_STREQ(s->name.Text(), "v");
    }
    // A class of that name that is not a sound is refused before anything is made.
    {
      // The parent given here is Type and not Sound, so the record does not descend from Sound and
      // the kind is refused.
      ScopedType other(&otherRecord, className, MakeOther, Type::ClassRecord());
      SoundList list;
      FileIO io("in.dat");
      OpenOn(io, bytes);
      EXPECT_EQ(list.ReadItem(io), 0);
      EXPECT_EQ(list.Count(), 0);
    }
  }
}

TEST_F(SoundStream, FailedItemIsDeletedAndEarlierItemsStay) {
  // The second sound's file name is cut short: the list keeps the first and fails.
  const std::string bytes = Python(std::string(kPythonSound) +
                                   "out.write(struct.pack('<i', 3))\n"
                                   "out.write(struct.pack('<ii', 0, 0) + sound('a', 'a.wav'))\n"
                                   "out.write((struct.pack('<ii', 0, 0) + sound('b', 'bb.wav'))"
                                   "[:-2])\n");
  SoundList list;
  FileIO io("in.dat");
  OpenOn(io, bytes);
  // The count promises three sounds, but the second file name has only 4 of its 6 bytes. Reading
  // ends there, and the sound that was already complete stays in the list.
  EXPECT_EQ(list.Read(io), 0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_STREQ(list.SoundAt(0)->name.Text(), "a");
  // Missing kind word.
  SoundList other;
  FileIO io2("in2.dat");
  // The list claims one item, but the data ends after that item's zero word, so the kind cannot be
  // read.
  files.AddFile("in2.dat", Python("out.write(struct.pack('<ii', 1, 0))\n"));
  ASSERT_EQ(io2.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  EXPECT_EQ(other.Read(io2), 0);
  EXPECT_EQ(other.Count(), 0);
}

TEST_F(SoundStream, FailedAppendDeletesTheReadSound) {
  const std::string bytes =
      Python(std::string(kPythonSound) + "out.write(struct.pack('<ii', 0, 0) + sound('a', 'b'))\n");
  SoundList list;
  FileIO io("in.dat");
  OpenOn(io, bytes);
  // Use up every pooled node while no new one can be made.
  listNodeAllocFails = true;
  List hog;
  Sound dummy;
  // Takes every free list node by adding the same sound repeatedly. Reading the sound can then
  // still succeed while adding it to the list cannot.
  while (hog.AppendRef(&dummy) == 1) {
  }
  // A failed append leaves the new sound without an owner, so ReadItem must delete it itself
  // before it returns 0.
  EXPECT_EQ(list.ReadItem(io), 0);  // the sound read is deleted (the leak checker watches)
  EXPECT_EQ(list.Count(), 0);
  // The switch is global and would make appends fail in later tests if it stayed on.
  listNodeAllocFails = false;
  hog.Clear();
}

TEST(SoundList, SoundAtSkipsItemsThatAreNotSounds) {
  SoundList list;
  // The list accepts any Type, so a caller cannot assume that each item is a sound.
  list.Append(new Str("text"));
  list.Append(new Sound());
  // Null stands both for an item of another class and for an index outside the list, below zero or
  // past the end, so callers must check the result.
  EXPECT_EQ(list.SoundAt(0), nullptr);
  EXPECT_NE(list.SoundAt(1), nullptr);
  EXPECT_EQ(list.SoundAt(2), nullptr);
  EXPECT_EQ(list.SoundAt(-1), nullptr);
}

}  // namespace
