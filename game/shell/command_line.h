// The command line split into arguments the way the game has always read it, and the dash
// options start-up looks for.
#pragma once

#include <cstdint>

// At most this many arguments; text after the last one (even white space) is refused.
constexpr int kMaxCommandArgs = 256;

// The split command line: argument pointers into one heap copy of the line.
struct CommandArgs {
  char* copy = nullptr;
  char* args[kMaxCommandArgs] = {};
  int count = 0;

  CommandArgs() = default;
  ~CommandArgs() { Free(); }
  CommandArgs(const CommandArgs&) = delete;
  CommandArgs& operator=(const CommandArgs&) = delete;
  // Frees the copy and empties the table.
  void Free();
};

extern CommandArgs commandArgs;

// Splits line (without the program name) into args: white space separates arguments outside
// double quotes; a double quote opens a quoted stretch, and the character after the closing
// quote ends the argument; a leading and a trailing quote of each argument are removed. Null,
// "Command line: out of memory parsing command line." or "Too many parameters.".
const char* SplitCommandLine(const char* line, CommandArgs& args = commandArgs);

// The argument's option name when it begins with a dash (compared without case by callers),
// else null.
const char* DashOption(const char* arg);
// 1 when arg is "-" followed by name in any case.
int IsDashOption(const char* arg, const char* name);
