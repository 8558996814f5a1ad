// Test helpers for records, now kept in tests/support: the record fixture and the Python runner.
#pragma once

#include "tests/support/python.h"
#include "tests/support/stream_fixture.h"
