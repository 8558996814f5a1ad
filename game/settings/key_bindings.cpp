// KeyBindings: the nine control actions, each bound to a key, a mouse code and a joystick code;
// their defaults, display names, capture rule and the file "CRF.KEY".
#include "game/settings/key_bindings.h"

#include "game/settings/settings_text.h"
#include "platform/files.h"

// Keeps one code for each pair of action and device, and moves those codes between the defaults,
// key capture and a text file. The three arrays share the action as their index, and Codes turns a
// device number into its array, so Bind and LoadKeys treat the devices alike. IsDeviceCode is the
// gate for both: a code it rejects is ignored by Bind and stored as unbound by LoadKeys. The name
// functions only map codes to display text and touch no binding.
KeyBindings keyBindings;

namespace {

// Within an action the codes stand in device order: keyboard 0, mouse 1, joystick 2. LoadKeys
// relies on this when it takes the device from a code's position.
constexpr int kCodesPerAction = kDeviceCount;
constexpr int kCodeCount = KeyBindings::kActionCount * kCodesPerAction;

// Virtual keys of the defaults.
constexpr int32_t kVkControl = 17;
constexpr int32_t kVkAlt = 18;
constexpr int32_t kVkLeft = 37;
constexpr int32_t kVkUp = 38;
constexpr int32_t kVkRight = 39;
constexpr int32_t kVkDown = 40;

// Rows follow the kAction constants, as in the other tables here. A letter's virtual-key code
// equals its capital's character code, so 'A' stands for 65.
constexpr int32_t kDefaultKeyboard[KeyBindings::kActionCount] = {
    'A', 'Z', kVkLeft, kVkRight, kVkUp, kVkDown, 'S', kVkAlt, kVkControl};
constexpr int32_t kDefaultMouse[KeyBindings::kActionCount] = {
    kMouseLeftButton, kMouseRightButton, kCodeAxisPlusX, kCodeAxisMinusX, kCodeAxisPlusY,
    kCodeAxisMinusY, kCodeUnbound, kCodeUnbound, kCodeUnbound};
// Codes 0 to 3 are shown as buttons 1 to 4, so Bunny Hop with code 2 is on "Button 3".
constexpr int32_t kDefaultJoystick[KeyBindings::kActionCount] = {
    0, 1, kCodeAxisPlusX, kCodeAxisMinusX, kCodeAxisPlusY, kCodeAxisMinusY, 2, 3, kCodeUnbound};

constexpr const char* kActionNames[KeyBindings::kActionCount] = {
    "Pedal", "Brake", "Turn Left", "Turn Right", "Lean Forward", "Lean Back", "Bunny Hop",
    "Do Trick", "Boost"};

constexpr const char* kNoName = "--";

struct NamedKey {
  int32_t code;
  const char* name;
};

// Digits, letters and key pad digits are left out because KeyName finds them by range.
constexpr NamedKey kNamedKeys[] = {
    {8, "Backspace"}, {9, "Tab"},        {12, "Clear"},      {13, "Enter"},    {16, "Shift"},
    {17, "Ctrl"},     {18, "Alt"},       {19, "Pause"},      {20, "CapsLock"}, {27, "ESC"},
    {32, "Space"},    {33, "PgUp"},      {34, "PgDn"},       {35, "End"},      {36, "Home"},
    {37, "Left"},     {38, "Up"},        {39, "Right"},      {40, "Down"},     {41, "Select"},
    {42, "PrintScr"}, {43, "Execute"},   {44, "SnapShot"},   {45, "Insert"},   {46, "Delete"},
    {47, "Help"},     {106, "KPAD *"},   {107, "KPAD +"},    {108, "SEPARATOR"},
    {109, "KPAD -"},  {110, "KPAD ."},   {111, "KPAD /"},    {144, "NUMLOCK"}, {145, "SCRLOCK"},
    {186, ";"},       {187, "="},        {188, ","},         {189, "-"},       {190, "."},
    {191, "/"},       {192, "`"},        {219, "["},         {220, "\\"},      {221, "]"},
    {222, "'"},
};

constexpr int32_t kVkDigitFirst = 48;   // "0" .. "9"
constexpr int32_t kVkLetterFirst = 65;  // "A" .. "Z"
constexpr int32_t kVkPadFirst = 96;     // "KPAD 0" .. "KPAD 9"
constexpr const char* kDigitNames[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
constexpr const char* kLetterNames[26] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                          "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                          "S", "T", "U", "V", "W", "X", "Y", "Z"};
// Key pad 5 has always been shown without its blank.
constexpr const char* kPadNames[10] = {"KPAD 0", "KPAD 1", "KPAD 2", "KPAD 3", "KPAD 4",
                                       "KPAD5",  "KPAD 6", "KPAD 7", "KPAD 8", "KPAD 9"};

// The names the mouse and the joystick share.
const char* AxisName(int32_t code) {
  switch (code) {
    case kCodeAxisPlusX: return "+X Axis";
    case kCodeAxisMinusX: return "-X Axis";
    case kCodeAxisPlusY: return "+Y Axis";
    case kCodeAxisMinusY: return "-Y Axis";
    default: return kNoName;
  }
}

// Axis codes run downwards from -2 to -5, so kCodeAxisPlusX is the upper bound. kCodeUnbound, -1,
// lies just outside.
bool IsAxis(int32_t code) { return code <= kCodeAxisPlusX && code >= kCodeAxisMinusY; }

// Room for nine lines of three codes of at most 11 characters, each with its separator.
constexpr size_t kKeysTextCapacity = kCodeCount * 12;

}  // namespace

// The default tables are constexpr, so the global keyBindings can be filled during static
// initialisation although they stand below it.
KeyBindings::KeyBindings() { DefaultKeys(); }

void KeyBindings::DefaultKeys() {
  for (int a = 0; a < kActionCount; ++a) {
    keyboard[a] = kDefaultKeyboard[a];
    mouse[a] = kDefaultMouse[a];
    joystick[a] = kDefaultJoystick[a];
  }
}

int KeyBindings::LoadKeys(const char* fileName) {
  PlatformFile* f = FileOpen(fileName, "r");
  if (!f) {
    DefaultKeys();
    return 0;
  }
  int32_t codes[kCodeCount];
  const int read = ReadDecimalInts(f, codes, kCodeCount);
  FileClose(f);
  // Defaults go in first and the codes read are laid over them, so those the file did not supply
  // keep their defaults.
  DefaultKeys();
  for (int i = 0; i < read; ++i) {
    // Code 7, for example, gives device 7 % 3 = 1 and action 7 / 3 = 2: the mouse code of Turn
    // Left.
    const int device = i % kCodesPerAction;
    // A rejected code still counts as read, so the result can be 1 although some codes became
    // unbound. Unlike Bind, loading does not look for one code held by two actions.
    const int32_t code = IsDeviceCode(device, codes[i]) ? codes[i] : kCodeUnbound;
    Codes(device)[i / kCodesPerAction] = code;
  }
  return read == kCodeCount ? 1 : 0;
}

int KeyBindings::SaveKeys(const char* fileName) const {
  // The whole text is made first so that the file is written in one piece.
  char text[kKeysTextCapacity];
  size_t used = 0;
  for (int a = 0; a < kActionCount; ++a) {
    // The order must match what LoadKeys expects. The default Pedal row becomes "65 0 0". If a
    // number does not fit, the return comes before the file is touched.
    if (!AppendDecimal(text, sizeof text, &used, keyboard[a], ' ') ||
        !AppendDecimal(text, sizeof text, &used, mouse[a], ' ') ||
        !AppendDecimal(text, sizeof text, &used, joystick[a], '\n'))
      return 0;
  }
  return WriteWholeFile(fileName, text, used);
}

void KeyBindings::Bind(int device, int32_t code, int row) {
  int32_t* codes = Codes(device);
  if (!codes || row < 0 || row >= kActionCount || !IsDeviceCode(device, code)) return;
  // An unbound row, -1, passes the test below and can be bound; only the codes under it, the axes,
  // are locked.
  const int32_t old = codes[row];
  // Axes are not re-bound by capture.
  if (old < kCodeUnbound || old == code) return;
  // A code is bound to at most one action per device.
  for (int a = 0; a < kActionCount; ++a)
    if (codes[a] == code) codes[a] = kCodeUnbound;
  // The row is written after the clearing loop, which would otherwise wipe it again. Binding 'Z'
  // to Pedal by default first unbinds Brake, then replaces Pedal's 'A'.
  codes[row] = code;
}

// The result points into this object, so writing through it changes the bindings without the
// checks Bind makes.
int32_t* KeyBindings::Codes(int device) {
  switch (device) {
    case kDeviceKeyboard: return keyboard;
    case kDeviceMouse: return mouse;
    case kDeviceJoystick: return joystick;
    default: return nullptr;
  }
}

const int32_t* KeyBindings::Codes(int device) const {
  // The other overload only picks an array and writes nothing, so the cast changes no const
  // object, and the result is const again.
  return const_cast<KeyBindings*>(this)->Codes(device);
}

int KeyBindings::IsDeviceCode(int device, int32_t code) {
  // Unbound needs its own test because -1 lies outside the ranges below; it is valid for a known
  // device only.
  if (code == kCodeUnbound) return device >= 0 && device < kDeviceCount;
  switch (device) {
    case kDeviceKeyboard: return code >= 0 && code < kKeyCodeLimit;
    case kDeviceMouse: return code == kMouseLeftButton || code == kMouseRightButton || IsAxis(code);
    case kDeviceJoystick: return (code >= 0 && code < kJoystickButtonCount) || IsAxis(code);
    default: return 0;
  }
}

const char* KeyBindings::KeyName(int32_t code) {
  // The offset in the range is the table index: code 55 gives 55 - 48 = 7, the name "7".
  if (code >= kVkDigitFirst && code < kVkDigitFirst + 10) return kDigitNames[code - kVkDigitFirst];
  if (code >= kVkLetterFirst && code < kVkLetterFirst + 26)
    return kLetterNames[code - kVkLetterFirst];
  if (code >= kVkPadFirst && code < kVkPadFirst + 10) return kPadNames[code - kVkPadFirst];
  for (const NamedKey& k : kNamedKeys)
    if (k.code == code) return k.name;
  // A code can be bindable and still have no name: 112 passes IsDeviceCode for the keyboard but is
  // shown as "--".
  return kNoName;
}

// Button codes overlap between devices: 0 is "Left Button" here but "Button 1" for the joystick,
// so the caller must pick the function that fits the device.
const char* KeyBindings::MouseCodeName(int32_t code) {
  if (code == kMouseLeftButton) return "Left Button";
  if (code == kMouseRightButton) return "Right Button";
  return AxisName(code);
}

const char* KeyBindings::JoystickCodeName(int32_t code) {
  static constexpr const char* kButtonNames[kJoystickButtonCount] = {"Button 1", "Button 2",
                                                                     "Button 3", "Button 4"};
  if (code >= 0 && code < kJoystickButtonCount) return kButtonNames[code];
  return AxisName(code);
}

const char* KeyBindings::ActionName(int action) {
  return action >= 0 && action < kActionCount ? kActionNames[action] : "";
}
