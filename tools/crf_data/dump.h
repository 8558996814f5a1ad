// File dumps of crf-data: one JSON object describing a model, image, palette, font, archive,
// wave sound or MIDI file.
#pragma once

#include <string>

class JsonWriter;

// The kinds of file the tool knows, from the extension of the name (any letter case).
enum class DataFileKind { kUnknown, kModel, kImage, kPalette, kFont, kArchive, kWave, kMidi };
DataFileKind DataFileKindOf(const char* path);

// Writes the description of the file into json. 1, or 0 with a message in error when the file
// cannot be opened, is of an unknown kind, or is bad or cut short (json is then incomplete).
int DumpFile(const char* path, JsonWriter& json, std::string& error);
