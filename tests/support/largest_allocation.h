// Test probe of allocations: the largest block asked of operator new since the last reset, and
// the number of blocks asked.
//
// Naming largestRequest links in the program-wide operator new and delete that keep it, so tests
// can see that a damaged count or length is refused before anything is allocated for it.
#pragma once

#include <cstddef>

extern size_t largestRequest;
// Calls of operator new (any form) since program start; tests take differences.
extern size_t allocationCount;
