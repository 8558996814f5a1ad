// Tests of the command line split: separators, quotes, the argument limit and dash options.
#include "game/shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const char* line, const char** error = nullptr) {
  CommandArgs args;
  const char* result = SplitCommandLine(line, args);
  if (error != nullptr) *error = result;
  std::vector<std::string> out;
  for (int i = 0; i < args.count; ++i) out.emplace_back(args.args[i]);
  return out;
}

using Args = std::vector<std::string>;

TEST(SplitCommandLine, SeparatorsAndQuotes) {
  const struct {
    const char* line;
    Args want;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"  -windowed  ", {"-windowed"}},
      {"a\tb\nc", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      // The character after a closing quote is the separator.
      {"\"ab\"cd", {"ab", "d"}},
      // A closing quote at the very end of the text ends the scan there.
      {"x \"ab\"", {"x", "ab"}},
      {"\"", {}},
      {"\"\"", {}},
      {"a\"b", {"a\"b"}},
      // Only a leading and a trailing quote go.
      {"\"a\"\"b\"", {"a", "b"}},
      {"-client\"Bo b\"", {"-client\"Bo b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const char* error = nullptr;
    EXPECT_EQ(Split(c.line, &error), c.want);
    EXPECT_EQ(error, nullptr);
  }
}

TEST(SplitCommandLine, TwoHundredFiftySixArgumentsAndNoMore) {
  std::string line;
  for (int i = 0; i < kMaxCommandArgs; ++i) line += "a" + std::to_string(i) + " ";
  line.pop_back();
  const char* error = nullptr;
  const Args args = Split(line.c_str(), &error);
  EXPECT_EQ(error, nullptr);
  ASSERT_EQ(args.size(), 256u);
  EXPECT_EQ(args.back(), "a255");
  // Anything after the 256th and its separator, even white space, is refused.
  Split((line + " ").c_str(), &error);
  EXPECT_EQ(error, nullptr);
  Split((line + "  ").c_str(), &error);
  EXPECT_STREQ(error, "Too many parameters.");
  Split((line + " z").c_str(), &error);
  EXPECT_STREQ(error, "Too many parameters.");
}

TEST(DashOptions, ComparedWithoutCaseAfterTheDash) {
  EXPECT_EQ(IsDashOption("-windowed", "windowed"), 1);
  EXPECT_EQ(IsDashOption("-WINDOWED", "windowed"), 1);
  EXPECT_EQ(IsDashOption("-WinDowed", "windowed"), 1);
  EXPECT_EQ(IsDashOption("windowed", "windowed"), 0);
  EXPECT_EQ(IsDashOption("-windowedx", "windowed"), 0);
  EXPECT_EQ(IsDashOption(nullptr, "windowed"), 0);
  EXPECT_STREQ(DashOption("-noDirectInput"), "noDirectInput");
  EXPECT_EQ(DashOption("x"), nullptr);
}

}  // namespace
