// ModelOptions: defaults and the stored record of a view's render options.
#include "render/model_options.h"

#include "core/type_io.h"

// Holds a set of render options and moves them to and from a TypeIO stream as a fixed sequence of
// fifteen values: seven integers, one float, seven integers. The constructor supplies defaults,
// and Read replaces them only when the whole record has arrived. Write and Read carry no field
// names or count, so their order must stay identical.
CRF_REGISTER_TYPE(ModelOptions, "ModelOptions", DefaultFactory<ModelOptions>,
                  Type::ClassRecord());

ModelOptions::ModelOptions()
    : option0(kDefaultOption0),
      backgroundColour(kDefaultBackgroundColour),
      secondColour(kDefaultSecondColour),
      thirdColour(kDefaultThirdColour),
      option4(kDefaultOption4),
      option5(kDefaultOption5),
      option6(kDefaultOption6),
      option7(kDefaultOption7),
      drawFlags(kDefaultDrawFlags),
      option9(kDefaultOption9),
      option10(kDefaultOption10),
      modeFlags(kDefaultModeFlags),
      option12(kDefaultOption12),
      option13(kDefaultOption13),
      option14(kDefaultOption14) {}

ModelOptions::~ModelOptions() = default;

// Returns 0 when the stream goes bad, in which case part of the record may already have been
// written.
int ModelOptions::Write(TypeIO& stream) {
  stream.WriteInt(option0)
      .WriteInt(static_cast<int32_t>(backgroundColour))
      .WriteInt(static_cast<int32_t>(secondColour))
      .WriteInt(static_cast<int32_t>(thirdColour))
      .WriteInt(option4)
      .WriteInt(option5)
      .WriteInt(option6);
  if (!stream.Good()) return 0;
  stream.WriteFloat(option7)
      .WriteInt(drawFlags)
      .WriteInt(option9)
      .WriteInt(option10)
      .WriteInt(modeFlags)
      .WriteInt(option12)
      .WriteInt(option13)
      .WriteInt(option14);
  return stream.Good() ? 1 : 0;
}

int ModelOptions::Read(TypeIO& stream) {
  // Read into a copy so that a short or damaged record changes nothing.
  int32_t first[7] = {};
  // Fills the values in the order Write emits them: option0, the three colours, then option4 to
  // option6.
  for (int32_t& value : first) stream.ReadInt(value);
  if (!stream.Good()) return 0;
  float seventh = 0.0f;
  stream.ReadFloat(seventh);
  if (!stream.Good()) return 0;
  int32_t second[7] = {};
  for (int32_t& value : second) stream.ReadInt(value);
  if (!stream.Good()) return 0;

  // Reached only after all three groups were read successfully, so the fields change together or
  // not at all.
  option0 = first[0];
  // Undoes the cast in Write; the colour's bits survive the trip through a signed integer.
  backgroundColour = static_cast<uint32_t>(first[1]);
  secondColour = static_cast<uint32_t>(first[2]);
  thirdColour = static_cast<uint32_t>(first[3]);
  option4 = first[4];
  option5 = first[5];
  option6 = first[6];
  option7 = seventh;
  drawFlags = second[0];
  option9 = second[1];
  option10 = second[2];
  modeFlags = second[3];
  option12 = second[4];
  option13 = second[5];
  option14 = second[6];
  return 1;
}
