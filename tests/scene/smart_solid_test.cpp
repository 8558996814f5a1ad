// Tests of the behaviour framework: creators and their lookup, behaviour messages, the base
// behaviour's answers and the parameter-line readers.
#include "scene/smart_solid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/str.h"
#include "core/type_io.h"

namespace {

// Stands in for a placed object in the lookups. Never dereferenced: the test creators record
// it instead of handing it to a behaviour.
Object3D* FakeOwner(int n) {
  // Each n gives its own non-null address, so FakeOwner(2) is 0x2000 and a plain pointer
  // comparison shows which owner arrived.
  return reinterpret_cast<Object3D*>(static_cast<uintptr_t>(0x1000 * n));
}

// A behaviour that records what reached it.
class RecordingBehaviour : public SmartSolid {
public:
  RecordingBehaviour(Object3D* owner, int tag) : SmartSolid(owner), tag(tag) {}
  int Command(int code, void* data) override {
    lastCode = code;
    lastData = data;
    ++commands;
    return 7;
  }
  int tag;
  int lastCode = 0;
  // Starts non-null so that a message without data shows as a change to null. Starting at nullptr,
  // the check would pass even if nothing had been recorded.
  void* lastData = reinterpret_cast<void*>(1);
  int commands = 0;
};

// A creator whose behaviours carry its tag; counts its calls.
class TestCreator : public SmartSolidCreator {
public:
  TestCreator(const char* name, int tag, bool makesNone = false)
      : SmartSolidCreator(name, "Test author", 256), tag(tag), makesNone(makesNone) {}
  SmartSolid* Create(Object3D* owner) override {
    // Counted before the makesNone test, so a creator that refuses still shows that it was asked.
    ++calls;
    lastOwner = owner;
    if (makesNone) return nullptr;
    // The behaviour gets a null owner, not the one received, because a FakeOwner address has no
    // object behind it.
    return new (std::nothrow) RecordingBehaviour(nullptr, tag);
  }
  int tag;
  bool makesNone;
  int calls = 0;
  Object3D* lastOwner = nullptr;
};

// The tag of what was made (0 for none); deletes it.
int TagOf(SmartSolid* behaviour) {
  if (behaviour == nullptr) return 0;
  // The cast holds because behaviours reaching this helper come from a TestCreator, which makes
  // nothing else. The tag is copied out before the delete that ends the object's life.
  const int tag = static_cast<RecordingBehaviour*>(behaviour)->tag;
  delete behaviour;
  return tag;
}

// Walks the linked registry and returns the first record with exactly this name, or null at the
// end of the chain. Comparing the result with ClassRecord() therefore proves that the class is
// linked in, not just that its record exists.
TypeRecord* RegisteredRecord(const char* name) {
  for (TypeRecord* r = typeRegistry; r != nullptr; r = r->next) {
    if (std::strcmp(r->name, name) == 0) return r;
  }
  return nullptr;
}

TEST(SmartSolidRegistry, ClassRecordsAndFactories) {
  struct Case {
    const char* name;
    TypeRecord* record;
    TypeRecord* parent;
  } cases[] = {
      {"SmartSolid", SmartSolid::ClassRecord(), Type::ClassRecord()},
      {"SmartSolidCreator", SmartSolidCreator::ClassRecord(), Type::ClassRecord()},
      {"SmartSolidCreatorList", SmartSolidCreatorList::ClassRecord(), List::ClassRecord()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RegisteredRecord(c.name), c.record);
    EXPECT_EQ(c.record->parent, c.parent);
    // The record acts as a factory: it builds an object knowing only the class. The ASSERT below
    // ends the test on null, before GetType() would dereference it.
    Type* made = c.record->Create();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetType(), c.record);
    delete made;
  }

  // The factory takes no arguments, so the solid it makes has no owner.
  Type* solid = SmartSolid::ClassRecord()->Create();
  EXPECT_EQ(static_cast<SmartSolid*>(solid)->GetOwner(), nullptr);
  delete solid;

  // Made without arguments, a creator has null name and author and version 0, yet the handled type
  // and interface version are already set: those two do not depend on what the caller passes.
  Type* made = SmartSolidCreator::ClassRecord()->Create();
  SmartSolidCreator* creator = static_cast<SmartSolidCreator*>(made);
  EXPECT_EQ(creator->Name(), nullptr);
  EXPECT_EQ(creator->author, nullptr);
  EXPECT_EQ(creator->version, 0);
  EXPECT_STREQ(creator->handledType, "SmartSolid");
  EXPECT_EQ(creator->interfaceVersion, 1);
  delete made;
}

TEST(SmartSolidCreator, ModuleFieldsAndBaseOperations) {
  // Named arrays give each text one known address. EXPECT_EQ on char pointers compares addresses,
  // so the checks below fail if the creator copies the text, where EXPECT_STREQ would still pass.
  static const char kName[] = "Region";
  static const char kAuthor[] = "Vantelle";
  SmartSolidCreator creator(kName, kAuthor, 256);
  // The strings are kept, not copied.
  EXPECT_EQ(creator.description, kName);
  EXPECT_EQ(creator.author, kAuthor);
  EXPECT_STREQ(creator.handledType, "SmartSolid");
  EXPECT_EQ(creator.version, 256);
  EXPECT_EQ(creator.interfaceVersion, 1);
  EXPECT_EQ(creator.GetType(), SmartSolidCreator::ClassRecord());

  // Module slots, then the creator's own.
  TypeIO io;
  EXPECT_EQ(creator.Read(io), 0);
  EXPECT_EQ(creator.Write(io), 0);
  EXPECT_EQ(creator.Spare5(), 0);
  EXPECT_EQ(creator.Install(), 1);
  EXPECT_EQ(creator.Spare7(), 1);
  // The base creator makes nothing, and it must not look into the owner, which is a fake address
  // here.
  EXPECT_EQ(creator.Create(FakeOwner(1)), nullptr);
  StrList lines;
  // Answers 1 although it adds no line, so the result does not tell whether there are parameters;
  // the line count does.
  EXPECT_EQ(creator.DescribeParameters(lines), 1);
  EXPECT_EQ(lines.Count(), 0);
}

TEST(SmartSolidCreatorList, FindsTheFirstExactName) {
  // Declared before the list, so they are destroyed after it: the list holds pointers to these
  // locals.
  TestCreator region("Region", 1), sound("Sound play", 2), again("Region", 3),
      refusing("Empty", 4, true), fallback("Empty", 5);
  SmartSolidCreatorList list;
  list.AddCreator(&region);
  list.AddCreator(&sound);
  list.AddCreator(&again);  // listed twice under one name: the first stays the one found
  list.AddCreator(&refusing);
  list.AddCreator(&fallback);
  EXPECT_EQ(list.Count(), 5);

  struct Case {
    const char* name;
    int tag;  // 0: no behaviour
  } cases[] = {
      {"Region", 1},   {"Sound play", 2}, {"region", 0}, {"REGION", 0}, {"Region ", 0},
      {"Regio", 0},    {"", 0},           {nullptr, 0},  {"Sound", 0},
      {"Empty", 0},  // the first match decides, even when it makes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
    // TagOf turns a null result into 0 and deletes whatever was made. For "Empty" the lookup stops
    // at refusing, whose Create returns null, so the tag is 0 and fallback is not tried.
    EXPECT_EQ(TagOf(list.FindAndCreate(c.name, FakeOwner(2))), c.tag);
  }
  // One call across the whole table: near misses such as "region", "Regio" and "Region " must not
  // reach Create at all.
  EXPECT_EQ(region.calls, 1);
  EXPECT_EQ(region.lastOwner, FakeOwner(2));
  EXPECT_EQ(again.calls, 0);
  EXPECT_EQ(refusing.calls, 1);
  EXPECT_EQ(fallback.calls, 0);
  EXPECT_EQ(list.Find("Sound play"), &sound);
}

TEST(SmartSolidCreatorList, HoldsCreatorsAsReferencesAndPassesOverOtherObjects) {
  TestCreator region("Region", 1);
  // Carries the same text as the creator's name and stands ahead of it in the list, so the lookup
  // has to tell entries apart by class before it treats one as a creator.
  Str notACreator("Region");
  // On the heap so that it can be deleted in mid-test, while the objects it refers to are still in
  // scope to be checked.
  SmartSolidCreatorList* list = new SmartSolidCreatorList();
  EXPECT_EQ(list->AppendRef(&notACreator), 1);  // the plain list's rule takes any class
  list->AddCreator(&region);
  EXPECT_EQ(TagOf(list->FindAndCreate("Region", FakeOwner(3))), 1);
  delete list;  // must leave both objects alive
  EXPECT_STREQ(region.Name(), "Region");
  EXPECT_STREQ(notACreator.Text(), "Region");

  // Never read from a file: the plain list cannot make items.
  SmartSolidCreatorList readList;
  TypeIO io;
  EXPECT_EQ(readList.ReadItem(io), 0);
}

class GlobalCreators : public ::testing::Test {
protected:
  // The creator list is global, so entries left in it would be found by later tests. This runs
  // after the test body, whose local creators are gone by then: clearing must drop the entries
  // without touching the objects.
  void TearDown() override { smartSolidCreators.Clear(); }
};

TEST_F(GlobalCreators, CreateSmartSolidByTypeName) {
  TestCreator region("Region", 1), mesh("Polygon Mesh", 2), region2("Region", 3);
  RegisterSmartSolidCreator(&region);
  RegisterSmartSolidCreator(&mesh);
  RegisterSmartSolidCreator(&region2);
  RegisterSmartSolidCreator(&region);  // twice: listed twice
  EXPECT_EQ(smartSolidCreators.Count(), 4);

  struct Case {
    const char* name;
    int tag;
  } cases[] = {
      {"Region", 1},
      {"region", 0},
      {"Polygon Mesh", 0},  // names no behaviour, even with a creator of that name
      {"polygon mesh", 0},
      {"No such class", 0},
      {nullptr, 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
    // The owner comes first here, while FindAndCreate takes the name first.
    EXPECT_EQ(TagOf(CreateSmartSolid(FakeOwner(4), c.name)), c.tag);
  }
  EXPECT_EQ(region.lastOwner, FakeOwner(4));
  // Zero calls show that "Polygon Mesh" is turned away before the list is searched. "polygon mesh"
  // passes that check but matches no creator, as both comparisons respect case.
  EXPECT_EQ(mesh.calls, 0);
  EXPECT_EQ(region2.calls, 0);
}

TEST(SmartSolid, NamesNoBehaviour) {
  EXPECT_TRUE(NamesNoBehaviour(nullptr));
  EXPECT_TRUE(NamesNoBehaviour(""));
  EXPECT_TRUE(NamesNoBehaviour("Polygon Mesh"));
  EXPECT_FALSE(NamesNoBehaviour("polygon mesh"));
  EXPECT_FALSE(NamesNoBehaviour("Region"));
  // A single space is not an empty name: nothing is trimmed before the comparison.
  EXPECT_FALSE(NamesNoBehaviour(" "));
}

TEST(SmartSolid, BehaviourMessagesReachCommand) {
  RecordingBehaviour behaviour(nullptr, 1);
  int value = 42;
  SendBehaviourMessage(&behaviour, 5);
  EXPECT_EQ(behaviour.lastCode, 5);
  EXPECT_EQ(behaviour.lastData, nullptr);
  SendBehaviourMessageData(&behaviour, 6, &value);
  EXPECT_EQ(behaviour.lastCode, 6);
  EXPECT_EQ(behaviour.lastData, &value);
  EXPECT_EQ(behaviour.commands, 2);
  // No behaviour, no message (and no crash).
  SendBehaviourMessage(nullptr, 5);
  SendBehaviourMessageData(nullptr, 6, &value);
}

TEST(SmartSolid, BaseAnswersWithoutAnOwner) {
  SmartSolid solid;
  TypeIO io;
  EXPECT_EQ(solid.Read(io), 0);
  EXPECT_EQ(solid.Write(io), 0);
  // Reset is the one call in this group that answers 1; the others give 0.
  EXPECT_EQ(solid.Reset(), 1);
  EXPECT_EQ(solid.Update(0.5f), 0);
  EXPECT_EQ(solid.Activate(), 0);
  EXPECT_EQ(solid.Reserved7(), 0);
  EXPECT_EQ(solid.Reserved8(), 0);
  Vec point, normal;
  EXPECT_EQ(solid.Hit(Vec(0, 0, 0), Vec(1, 0, 0), 0, point, normal, nullptr, 0), 0);
  EXPECT_EQ(solid.Command(3, nullptr), 0);
  EXPECT_EQ(solid.OnRayHit(nullptr), 0);
  EXPECT_EQ(solid.DrawOrTest(0, 2, nullptr), 0);
  EXPECT_EQ(solid.DrawOrTest(0, SmartSolid::kPassDraw, nullptr), 0);
  EXPECT_EQ(solid.GetModel(), nullptr);
  EXPECT_EQ(solid.GetServer(), nullptr);
  // Without an owner there are no parameter lines and no flags.
  EXPECT_STREQ(solid.GetParamString("sound", "dflt"), "dflt");
  EXPECT_EQ(solid.GetParamInt("rain", -3), -3);
  EXPECT_EQ(solid.GetParamFloat("fogNear", 32.5f), 32.5f);
  // These three have no result to compare. The test passes if they return with no owner to act on.
  solid.RunInFirstPass();
  solid.RunInSecondPass();
  solid.ModifyOwnerFlags(1, 2);
}

// ---- Parameter lines ------------------------------------------------------------------------

class ParameterLines : public ::testing::Test {
protected:
  // Lines are searched in the order they are added. The fixture does not delete the strings; they
  // are left to the list.
  void Add(const char* line) { lines.Append(new Str(line)); }
  StrList lines;
};

TEST_F(ParameterLines, KeyMatchedWithoutCaseAndFollowedByWhiteSpace) {
  Add("loop off [on=loop sound playback, off=play sound once]");
  Add("loop");  // the bare word: no match
  Add("sound SOUND_NAME [sound database object name]");
  Add("fogNear 32.0 [0.1-65535.99 fog start distance]");
  Add("tab\tvalue");
  // Carriage return and line feed count as white space too: the first ends the key, both are
  // skipped, and the value is empty.
  Add("crlf\r\n");
  // The whole run of blanks after the key is skipped, but trailing blanks stay, giving "7   ".
  Add("spaced     7   ");
  Add("keyonly ");
  lines.Append(new Str());  // a null line is passed over

  struct Case {
    const char* key;
    const char* value;  // null: no match
  } cases[] = {
      {"LOOP", "off [on=loop sound playback, off=play sound once]"},
      {"loop", "off [on=loop sound playback, off=play sound once]"},
      {"lo", nullptr},
      {"loo", nullptr},
      {"loopy", nullptr},
      {"sound", "SOUND_NAME [sound database object name]"},
      {"fognear", "32.0 [0.1-65535.99 fog start distance]"},
      {"tab", "value"},
      {"crlf", ""},
      {"spaced", "7   "},
      {"keyonly", ""},
      {"missing", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key == nullptr ? "(null)" : c.key);
    const char* value = ParameterValue(&lines, c.key);
    // Null and empty text mean different things: "missing" has no line and gives null, while
    // "keyonly " has a line with nothing after the key and gives "".
    if (c.value == nullptr) {
      EXPECT_EQ(value, nullptr);
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_STREQ(value, c.value);
    }
  }
  // The value points into the line itself.
  const char* line = lines.ItemAt(2)->Text();
  // "sound" is five characters and one space follows, so the value starts at offset 6. Being a
  // pointer into the line, it is usable only as long as that line's text stays in place.
  EXPECT_EQ(ParameterValue(&lines, "sound"), line + 6);
  EXPECT_EQ(ParameterValue(nullptr, "sound"), nullptr);
}

TEST_F(ParameterLines, FirstMatchingLineWinsAndValuesConvert) {
  Add("bare");
  Add("Speed 12 [first]");
  Add("speed 99");
  Add("fogNear 32.0 [0.1-65535.99 fog start distance]");
  Add("blank \t ");
  EXPECT_STREQ(ParameterValue(&lines, "SPEED"), "12 [first]");
  // The value still carries its help text: "12 [first]" reads as 12 because conversion stops at
  // the space.
  EXPECT_EQ(ParameterInt(ParameterValue(&lines, "speed")), 12);
  EXPECT_EQ(ParameterFloat(ParameterValue(&lines, "fogNear")), 32.0f);
  // Only white space after the key: empty text, 0 and 0.0.
  EXPECT_STREQ(ParameterValue(&lines, "blank"), "");
  EXPECT_EQ(ParameterInt(ParameterValue(&lines, "blank")), 0);
  EXPECT_EQ(ParameterFloat(ParameterValue(&lines, "blank")), 0.0f);
}

// Leading white space is skipped, then one sign and the digits right behind it are read, up to the
// first other character. So "12.9" gives 12, "0x1F" stops at the x and gives 0, "- 4" has no digit
// after the sign and gives 0, and "007" is decimal 7.
TEST(ParameterValues, IntegersReadAsALeadingDecimal) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"42", 42},
      {"-17 [help]", -17},
      {"+8", 8},
      {"  \t 5x", 5},
      {"12.9", 12},
      {"0x1F", 0},
      {"abc", 0},
      {"- 4", 0},
      {"", 0},
      {"[1-5 help]", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},  // saturates, as a 32-bit strtol
      {"-2147483648", INT32_MIN},
      {"-99999999999999999999", INT32_MIN},
      {"007", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParameterInt(c.text), c.value);
  }
  // Null reads as 0, so ParameterValue's "no match" can be passed straight in, but the result then
  // looks the same as a line holding 0.
  EXPECT_EQ(ParameterInt(nullptr), 0);
}

// An exponent counts only if it has digits: "1e" and "1e+" both read as 1, while "+2.25e2" is 225.
// The words inf and nan are not numbers here and give 0, yet a decimal too large for a float, such
// as 1e400, becomes infinity.
TEST(ParameterValues, FloatsReadAsALeadingDecimalNumber) {
  struct Case {
    const char* text;
    float value;
  } cases[] = {
      {"32.0 [0.1-65535.99 fog start distance]", 32.0f},
      {"-1.5", -1.5f},
      {"+2.25e2", 225.0f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"1e", 1.0f},
      {"1e+", 1.0f},
      {"2E-1x", 0.2f},
      {"0.0f", 0.0f},
      {"35.0", 35.0f},
      {"  \t7", 7.0f},
      {"abc", 0.0f},
      {".", 0.0f},
      {"", 0.0f},
      {"inf", 0.0f},
      {"nan", 0.0f},
      {"0x10", 0.0f},  // hexadecimal is not read: the decimal prefix is 0
      {"1e400", HUGE_VALF},
      {"-1e400", -HUGE_VALF},
      {"65535.99", 65535.99f},
      {"0.1", 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Compared exactly, with no tolerance, so 0.1 and 65535.99 must come out as the very floats
    // the compiler makes of those literals.
    EXPECT_EQ(ParameterFloat(c.text), c.value);
  }
  EXPECT_EQ(ParameterFloat(nullptr), 0.0f);
  // Reads as "-0", stopping at the x. Negative zero equals zero, so only the sign bit can show
  // that the minus was kept.
  EXPECT_TRUE(std::signbit(ParameterFloat("-0x8")));
}

// Decimal texts of many shapes read exactly as the C library's strtod rounded to float.
TEST(ParameterValues, FloatsAgreeWithStrtod) {
  // A fixed seed repeats the same 5000 texts on every run with the same C library, so a failure
  // can be reproduced.
  std::srand(1234);
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    if (std::rand() % 3 == 0) text += (std::rand() % 2) ? "-" : "+";
    // Up to 11 digits on each side of the point is more than a float can hold, which makes
    // rounding matter. Zero digits on both sides is possible too, and such a text must read as 0.
    const int whole = std::rand() % 12;
    for (int d = 0; d < whole; ++d) text += static_cast<char>('0' + std::rand() % 10);
    if (std::rand() % 2) {
      text += '.';
      const int frac = std::rand() % 12;
      for (int d = 0; d < frac; ++d) text += static_cast<char>('0' + std::rand() % 10);
    }
    if (std::rand() % 3 == 0) {
      text += (std::rand() % 2) ? 'e' : 'E';
      if (std::rand() % 2) text += (std::rand() % 2) ? "-" : "+";
      // Exponents run from 0 to 59, with or without a minus, which takes many values past a
      // float's range (about 3.4e38) at both ends while a double still holds them.
      text += std::to_string(std::rand() % 60);
    }
    // The digits in the help text must not leak into the value: reading has to end at the space
    // or, when no number came before, at the bracket.
    text += " [help 1.5]";
    SCOPED_TRACE(text);
    char* end = nullptr;
    // The texts hold no hexadecimal, inf or nan, forms that strtod accepts and ParameterFloat does
    // not, so the two can be compared directly.
    const double reference = std::strtod(text.c_str(), &end);
    // The reference is rounded twice, to double and then to float. A reader rounding straight to
    // float could differ in the last bit in rare cases.
    EXPECT_EQ(ParameterFloat(text.c_str()), static_cast<float>(reference));
  }
}

}  // namespace
