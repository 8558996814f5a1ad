// File dumps of crf-data: one JSON object describing a model, image, palette, font, archive,
// wave sound or MIDI file.
#include "tools/crf_data/dump.h"

#include <cstring>
#include <vector>

#include "audio_net/midi_device.h"
#include "audio_net/midi_sound.h"
#include "audio_net/wave_sound.h"

#include "core/file_io.h"
#include "core/font.h"
#include "core/image.h"
#include "core/library.h"
#include "core/palette.h"
#include "core/str.h"
#include "platform/midi_stream.h"
#include "scene/file_version.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/smart_solid.h"
#include "tools/crf_data/json_writer.h"

namespace {

// Turns one data file into one JSON object. DumpFile picks a kind from the name's extension alone,
// probes that the file opens, then hands it to the matching dump function, which loads it with the
// engine's own class. Those functions load fully before their first write, so a failed load
// returns 0 with a message and leaves the JsonWriter untouched. The model dump opens its file
// twice, first for the header words and then for the whole model. The sound dumps go further than
// listing fields: one computes a checksum, the other replays the conversion to stream events.
bool EqualsNoCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  // The loop stops at the shorter text's end, so this is true only when both ended together: "tga"
  // against "tgax" compares the terminator with 'x' and gives false.
  return *a == *b;
}

// The text after the last dot of the file name (after the last separator), or null.
const char* ExtensionOf(const char* path) {
  const char* base = path;
  // The search for the dot starts after the last separator, so a dot in a folder name does not
  // count: "levels.v2/track" has no extension and gives null, while "levels.v2/track.tga" gives
  // "tga". A name ending in a dot gives an empty text, which matches no known kind.
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  const char* dot = std::strrchr(base, '.');
  return dot != nullptr ? dot + 1 : nullptr;
}

const char* EntryKindName(int32_t kind) {
  switch (kind) {
    case LibraryEntry::kKindImage: return "image";
    case LibraryEntry::kKindModel: return "model";
    case LibraryEntry::kKindPalette: return "palette";
    case LibraryEntry::kKindFont: return "font";
    default: return "unknown";
  }
}

// Opens for reading and closes at once without reading anything, so that DumpFile can tell a file
// that cannot be opened from one with bad contents.
bool CanOpen(const char* path) {
  FileIO probe(path);
  if (!probe.Open(TypeIO::kFormatBinary, TypeIO::kRead)) return false;
  probe.Close();
  return true;
}

int DumpImage(const char* path, JsonWriter& json, std::string& error) {
  Image image;
  if (!image.Load(path)) {
    error = "not an image file, or cut short";
    return 0;
  }
  json.BeginObject();
  json.Member("kind", "image");
  json.Member("width", image.width);
  json.Member("height", image.height);
  json.Member("pixelType", image.pixelType);
  // Only the presence of a palette is told, not its colours.
  json.MemberBool("palette", image.palette != nullptr);
  json.EndObject();
  return 1;
}

int DumpPalette(const char* path, JsonWriter& json, std::string& error) {
  Palette palette;
  if (!palette.Load(path)) {
    error = "not a palette file, or cut short";
    return 0;
  }
  // A palette is described as the row of its colours.
  json.BeginObject();
  json.Member("kind", "palette");
  // These values are constants of the format, not read from the loaded object; loading serves here
  // to prove that the file is a palette.
  json.Member("width", Palette::kColourCount);
  json.Member("height", 1);
  json.Member("pixelType", static_cast<int64_t>(IPF_None));
  json.MemberBool("palette", true);
  json.Member("colours", Palette::kColourCount);
  json.EndObject();
  return 1;
}

int DumpFont(const char* path, JsonWriter& json, std::string& error) {
  FontCellArray font;
  if (!font.Load(path)) {
    error = "not a font file, or cut short";
    return 0;
  }
  json.BeginObject();
  json.Member("kind", "font");
  json.Member("cells", font.Count());
  json.EndObject();
  return 1;
}

// Lists the entry table only; the data behind each entry is not decoded, so its offset is reported
// as stored.
int DumpArchive(const char* path, JsonWriter& json, std::string& error) {
  Library library;
  if (!library.Load(path)) {
    error = "not an archive, or its entry table is cut short";
    return 0;
  }
  json.BeginObject();
  json.Member("kind", "archive");
  json.Key("header");
  // The two header words are given as plain numbers in file order, with no meaning attached.
  json.BeginArray();
  json.Int(library.headerWord1);
  json.Int(library.headerWord2);
  json.EndArray();
  json.Key("entries");
  json.BeginArray();
  for (int32_t i = 0; i < library.Count(); ++i) {
    const LibraryEntry* entry = static_cast<LibraryEntry*>(library.At(i));
    json.BeginObject();
    json.Member("name", entry->name.Text());
    json.Member("kind", EntryKindName(entry->kind));
    // The raw code goes beside the name, so an entry whose kind reads "unknown" can still be told
    // apart from others.
    json.Member("kindCode", entry->kind);
    json.Member("offset", entry->dataOffset);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return 1;
}

// What the model file's header and the first words of its body say, read as the model loader
// reads them.
struct ModelHeader {
  Str magic;
  Str version;
  int32_t revision = 0;
  int32_t flags = 0;
};

// Works in two passes over one stream: CheckModelHeader first decides whether this is a model file
// and in which form, then the same words are read again from the start to be kept. Each later step
// runs only while ok holds, and the stream is closed on each path after a successful open.
int ReadModelHeader(const char* path, ModelHeader& header, std::string& error) {
  FileIO stream(path);
  if (!stream.Open(TypeIO::kFormatBinary, TypeIO::kRead)) {
    error = "cannot be opened";
    return 0;
  }
  if (!CheckModelHeader(stream)) {
    stream.Close();
    error = "not a model file (unknown magic or version)";
    return 0;
  }
  header.version.AssignStr(fileVersion);
  // Back to the start for the magic, which the check does not keep; the stream is in the form
  // (binary or text) the check chose.
  int ok = stream.Seek(0);
  // The reads must follow the file's order: magic, version, revision, flags. Skipping or swapping
  // one would make the next read start at the wrong place.
  if (ok) ok = header.magic.Read(stream) && header.version.Read(stream);
  if (ok) ok = ReadRevision(stream, header.revision);
  if (ok) {
    stream.ReadInt(header.flags);
    // The result of the integer read is taken from the stream's state, so a file that ends before
    // the flags is reported as cut short.
    ok = stream.Good();
  }
  stream.Close();
  if (!ok) error = "model file cut short";
  return ok;
}

// Writes one array of names, fetching each through nameAt. That is a plain function pointer, so
// the lambdas passed in cannot capture and get the model as an argument instead.
void NameList(JsonWriter& json, const char* key, int32_t count, const char* (*nameAt)(Model3D&, int32_t),
              Model3D& model) {
  json.Key(key);
  json.BeginArray();
  // A null name is written as null rather than left out, so the position in the array stays equal
  // to the item's index in the model.
  for (int32_t i = 0; i < count; ++i) json.String(nameAt(model, i));
  json.EndArray();
}

int DumpModel(const char* path, JsonWriter& json, std::string& error) {
  ModelHeader header;
  // The header goes first: a file of the wrong type fails here with its own message, before the
  // full load is tried.
  if (!ReadModelHeader(path, header, error)) return 0;
  Model3D model;
  // Load takes no path, so the file name has to be set on the model beforehand.
  model.fileName.Assign(path);
  if (!model.Load()) {
    error = "the model's body is damaged or cut short";
    return 0;
  }
  json.BeginObject();
  json.Member("kind", "model");
  json.Member("magic", header.magic.Text());
  json.Member("version", header.version.Text());
  // The revision is left out for older file versions, so readers of the JSON must treat this
  // member as optional.
  if (!FileVersionIsOlder()) json.Member("revision", header.revision);
  json.Member("flags", header.flags);
  json.Member("name", model.GetName());
  json.Member("vertices", model.GetVertexCount());
  json.Member("faces", model.GetFaceCount());
  json.Member("extraFaces", model.GetExtraFaces().Count());
  json.Member("lightMaps", model.GetLightMaps().Count());
  json.Member("lights", model.GetLightCount());
  json.Member("paths", model.GetPathCount());
  json.Member("groups", model.GetGroupCount());
  json.Member("cameras", model.GetCameraCount());
  json.Member("polygonNodes", model.GetPolygonNodes().Count());
  // A model without a BSP tree reports 0 nodes.
  json.Member("bspNodes", model.GetBSPTree() != nullptr ? model.GetBSPTree()->CountNodes() : 0);
  NameList(json, "materials", model.GetMaterialCount(),
           [](Model3D& m, int32_t i) -> const char* {
             Material* item = m.GetMaterial(i);
             return item != nullptr ? item->name.Text() : nullptr;
           },
           model);
  NameList(json, "subModels", model.GetSubModelCount(),
           [](Model3D& m, int32_t i) -> const char* {
             Model3D* item = m.GetSubModel(i);
             return item != nullptr ? item->name.Text() : nullptr;
           },
           model);
  // The key-frame names of every sub-model that has key frames (the rider's animations).
  json.Key("keyFrames");
  json.BeginObject();
  for (int32_t i = 0; i < model.GetSubModelCount(); ++i) {
    Model3D* item = model.GetSubModel(i);
    // Sub-models without key frames get no member here, though they still appear in "subModels".
    if (item == nullptr || !item->HasKeyFrames()) continue;
    json.Key(item->name.Text() != nullptr ? item->name.Text() : "");
    json.BeginArray();
    for (int32_t k = 0; k < item->GetKeyFrameCount(); ++k) {
      KeyFrame* frame = item->GetKeyFrame(k);
      // As in NameList, a missing frame keeps its place as null, so the array position is the
      // key-frame index.
      json.String(frame != nullptr ? frame->name.Text() : nullptr);
    }
    json.EndArray();
  }
  json.EndObject();
  NameList(json, "sounds", model.GetSoundCount(),
           [](Model3D& m, int32_t i) -> const char* {
             Sound* item = m.GetSound(i);
             return item != nullptr ? item->name.Text() : nullptr;
           },
           model);
  json.Key("objects");
  json.BeginArray();
  Object3DList& objects = model.GetObjects();
  for (int32_t i = 0; i < objects.Count(); ++i) {
    Object3D* object = objects.ItemAt(i);
    // Null slots are dropped here, so after one of them the position in "objects" no longer equals
    // the index in the model's list.
    if (object == nullptr) continue;
    json.BeginObject();
    json.Member("name", object->name.Text());
    json.Member("type", object->GetBehaviourType());
    SmartSolid* behaviour = object->GetBehaviour();
    // An object may have no behaviour, and a behaviour may give no type record; either case ends
    // as a null "behaviour" in the JSON.
    TypeRecord* behaviourClass = behaviour != nullptr ? behaviour->GetType() : nullptr;
    json.Member("behaviour", behaviourClass != nullptr ? behaviourClass->name : nullptr);
    json.Member("flags", object->flags);
    json.Key("position");
    json.BeginArray();
    const Vec& p = object->GetPosition();
    json.Float(p.x);
    json.Float(p.y);
    json.Float(p.z);
    json.EndArray();
    json.Key("lines");
    json.BeginArray();
    for (int32_t k = 0; k < object->parameterLines.Count(); ++k) {
      json.String(object->parameterLines.ItemAt(k)->Text());
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return 1;
}

// A RIFF WAVE file: its layout, frames and the CRC-32 of its sample bytes.
int DumpWave(const char* path, JsonWriter& json, std::string& error) {
  WaveSound sound(nullptr);
  // Load returns 0 for success here and a nonzero code for failure, the reverse of the image,
  // palette, font and archive loaders above.
  const int loaded = sound.Load(path);
  if (loaded != 0) {
    error = "not a PCM RIFF WAVE file we can play (code " + std::to_string(loaded) + ")";
    return 0;
  }
  // Standard reflected CRC-32: start with all bits set, take each byte in at the low end, invert
  // at the end. With no sample bytes the result is 0.
  uint32_t crc = 0xFFFFFFFFu;
  for (int32_t i = 0; i < sound.samples.Count(); ++i) {
    crc ^= sound.samples.data[i];
    // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  json.BeginObject();
  json.Member("kind", "wave");
  json.Member("format", int64_t{WaveSound::kFormatPCM});
  json.Member("channels", sound.channels);
  json.Member("samplesPerSecond", sound.samplesPerSecond);
  json.Member("bytesPerSecond", sound.bytesPerSecond);
  json.Member("blockAlign", sound.blockAlign);
  json.Member("bitsPerSample", sound.bitsPerSample);
  json.Member("bytes", sound.samples.Count());
  // A frame is one sample for every channel: 1000 bytes with a blockAlign of 4 make 250 frames.
  // The division drops an incomplete last frame.
  json.Member("frames", sound.samples.Count() / sound.blockAlign);
  // Widened from unsigned 32 bits, so a checksum with its top bit set is still written as a
  // positive number.
  json.Member("crc32", int64_t{~crc});
  json.EndObject();
  return 1;
}

// A Standard MIDI File: its header and every stream event the conversion gives, with its
// absolute time in ticks and the buffer it went into.
int DumpMidi(const char* path, JsonWriter& json, std::string& error) {
  MIDIDevice device;  // never opened: the conversion only reads its tempo state
  MIDISound sound(&device);
  const int loaded = sound.Load(path);
  if (loaded != 0) {
    error = "not a Standard MIDI File we can play (code " + std::to_string(loaded) + ")";
    return 0;
  }
  json.BeginObject();
  json.Member("kind", "midi");
  json.Member("format", sound.format);
  json.Member("division", sound.division);
  json.Member("tracks", sound.tracks.Count());
  json.Member("fileLength", sound.fileLength);
  // The buffer only points into this block, so the block must outlive each FillBuffer call below.
  std::vector<uint8_t> block(midi::kBufferBytes);
  MIDIBuffer buffer;
  buffer.header.data = block.data();
  buffer.header.capacity = buffer.capacity = midi::kBufferBytes;
  json.Key("events");
  json.BeginArray();
  // Events carry the time since the one before, so the sum runs on across buffers and is not reset
  // for each: deltas 0, 96, 96 give ticks 0, 96, 192.
  uint64_t ticks = 0;
  int32_t buffers = 0;
  int result = 0;
  for (;;) {
    // The first argument is true only for the first buffer. A nonzero result ends the loop,
    // whether the music is over or the conversion failed.
    result = sound.FillBuffer(buffers == 0, buffer);
    if (result != 0) break;
    for (uint32_t i = 0; i < buffer.bytesUsed / MIDI_EVENT_BYTES; ++i) {
      MidiStreamEvent e;
      if (!MidiStreamEventAt(buffer.header, i, e)) break;
      ticks += e.delta;
      json.BeginObject();
      json.Member("tick", static_cast<int64_t>(ticks));
      json.Member("buffer", buffers);
      json.Member("event", int64_t{e.event});
      json.EndObject();
    }
    ++buffers;
  }
  json.EndArray();
  json.Member("buffers", buffers);
  // Tells the two endings apart: true only when the loop stopped because the music ended, so false
  // means the event list may be partial.
  json.MemberBool("complete", result == midi::kMusicEnded);
  json.EndObject();
  return 1;
}

}  // namespace

// Judges by name only and never touches the file; a null path or a name without an extension gives
// kUnknown.
DataFileKind DataFileKindOf(const char* path) {
  const char* extension = path != nullptr ? ExtensionOf(path) : nullptr;
  if (extension == nullptr) return DataFileKind::kUnknown;
  // Several extensions may share a kind. A new one needs a row here and a mention in DumpFile's
  // message for unknown files.
  static const struct {
    const char* extension;
    DataFileKind kind;
  } kKinds[] = {
      {"3dd", DataFileKind::kModel},    {"box", DataFileKind::kModel},
      {"image", DataFileKind::kImage},  {"tga", DataFileKind::kImage},
      {"pal", DataFileKind::kPalette},  {"font", DataFileKind::kFont},
      {"gbl", DataFileKind::kArchive},  {"wav", DataFileKind::kWave},
      {"mid", DataFileKind::kMidi},
  };
  for (const auto& k : kKinds) {
    if (EqualsNoCase(extension, k.extension)) return k.kind;
  }
  return DataFileKind::kUnknown;
}

int DumpFile(const char* path, JsonWriter& json, std::string& error) {
  const DataFileKind kind = DataFileKindOf(path);
  if (kind == DataFileKind::kUnknown) {
    error = "unknown kind of file (expected .3dd, .box, .image, .tga, .pal, .font, .gbl, .wav or .mid)";
    return 0;
  }
  if (!CanOpen(path)) {
    error = "cannot be opened";
    return 0;
  }
  switch (kind) {
    case DataFileKind::kModel: return DumpModel(path, json, error);
    case DataFileKind::kImage: return DumpImage(path, json, error);
    case DataFileKind::kPalette: return DumpPalette(path, json, error);
    case DataFileKind::kFont: return DumpFont(path, json, error);
    case DataFileKind::kArchive: return DumpArchive(path, json, error);
    case DataFileKind::kWave: return DumpWave(path, json, error);
    case DataFileKind::kMidi: return DumpMidi(path, json, error);
    // kUnknown has already returned above. A kind added to the enum needs its own case, since this
    // path returns 0 without setting a message.
    default: return 0;
  }
}
