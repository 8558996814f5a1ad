// Test helpers for host files: one fresh folder per test program, whole-file writes and reads.
#pragma once

#include <string>

// A folder made once per program under /tmp (mkdtemp), removed with everything in it when the
// program exits; "/tmp" itself when none can be made.
std::string TempDir();

// Replaces the file at path with bytes.
void WriteFile(const std::string& path, const std::string& bytes);

// The bytes of the file at path; empty when there is none.
std::string ReadFile(const std::string& path);
