// The command line split into arguments, with the game's quote rules and argument limit.
#include "game/shell/command_line.h"

#include <strings.h>

#include <cstring>
#include <new>

CommandArgs commandArgs;

void CommandArgs::Free() {
  delete[] copy;
  copy = nullptr;
  for (char*& arg : args) arg = nullptr;
  count = 0;
}

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

const char* SplitCommandLine(const char* line, CommandArgs& args) {
  args.Free();
  const size_t length = line != nullptr ? std::strlen(line) : 0;
  args.copy = new (std::nothrow) char[length + 1];
  if (args.copy == nullptr) return "Command line: out of memory parsing command line.";
  if (length > 0) std::memcpy(args.copy, line, length);
  args.copy[length] = '\0';
  char* const end = args.copy + length;  // the terminating NUL: no scan passes it

  char* p = args.copy;
  while (*p != '\0') {
    if (args.count == kMaxCommandArgs) return "Too many parameters.";
    while (p < end && IsSpace(*p)) *p++ = '\0';
    if (p == end) break;
    char* start = p;
    bool quoted = false;
    while (p < end) {
      if (IsSpace(*p) && !quoted) {
        *p++ = '\0';
        break;
      }
      if (*p == '"') {
        if (!quoted) {
          quoted = true;
        } else {
          // The character after a closing quote is the separator; at the end of the text the
          // terminating NUL already is.
          ++p;
          if (p < end) *p++ = '\0';
          break;
        }
      }
      ++p;
    }
    if (*start == '"') ++start;
    const size_t n = std::strlen(start);
    if (n > 0 && start[n - 1] == '"') start[n - 1] = '\0';
    if (*start != '\0') args.args[args.count++] = start;
  }
  return nullptr;
}

const char* DashOption(const char* arg) {
  return arg != nullptr && arg[0] == '-' ? arg + 1 : nullptr;
}

int IsDashOption(const char* arg, const char* name) {
  const char* option = DashOption(arg);
  return option != nullptr && name != nullptr && strcasecmp(option, name) == 0 ? 1 : 0;
}
