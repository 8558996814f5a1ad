// Test helpers that run the independent writer: Python programs under Debian's /usr/bin/python3.
#pragma once

#include <string>

// Runs program after a prelude that imports struct and sys and names the binary standard output
// `out`; returns what it printed, byte for byte. *status, when given, gets the exit status (0 for
// a clean exit), or -1 when the program could not be started.
std::string Python(const std::string& program, int* status = nullptr);

// Python() that also expects the program to start and exit cleanly.
std::string CheckedPython(const std::string& program);

// The bytes of one Python expression (struct and sys at hand), checked as CheckedPython does.
std::string PythonBytes(const std::string& expression);
