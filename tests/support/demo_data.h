// Demo data for tests: the folder of the demo set the test run made (the demo_data fixture, or
// the folder CRF_DEMO_DATA names), and a per-event fixture that works inside it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/file_filter.h"
#include "core/filter_tga.h"

#ifndef CRF_DEMO_DATA_DIR
#define CRF_DEMO_DATA_DIR "data"
#endif

namespace demo_data {

inline std::string DataDir() {
  const char* dir = std::getenv("CRF_DEMO_DATA");
  return dir != nullptr && dir[0] != '\0' ? dir : CRF_DEMO_DATA_DIR;
}

// A test per event (the parameter) run inside the data folder, as the game reads the set
// (relative to it), with the TGA filter registered; the working folder comes back afterwards.
class InDataFolder : public ::testing::TestWithParam<int32_t> {
protected:
  void SetUp() override {
    static Filter_TGA tga;
    static bool registered = false;
    if (!registered) RegisterImageFilter(&tga);
    registered = true;
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(DataDir().c_str()), 0) << DataDir();
  }
  void TearDown() override { ASSERT_EQ(chdir(cwd_), 0); }
  char cwd_[4096] = {};
};

}  // namespace demo_data
