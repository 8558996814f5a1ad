// Test fixtures that keep the model stream version (fileVersion) from leaking between tests.
#pragma once

#include <gtest/gtest.h>

#include "core/str.h"
#include "scene/file_version.h"
#include "tests/support/stream_fixture.h"

// Puts fileVersion back as it was when a test ends.
class FileVersionKept : public ::testing::Test {
protected:
  void SetUp() override { saved_.AssignStr(fileVersion); }
  void TearDown() override { fileVersion.AssignStr(saved_); }
  Str saved_;
};

// A RecordStream whose tests start and end at the current file version.
class VersionedRecordStream : public RecordStream {
protected:
  void SetUp() override {
    RecordStream::SetUp();
    fileVersion.Assign(kCurrentFileVersion);
  }
  void TearDown() override {
    fileVersion.Assign(kCurrentFileVersion);
    RecordStream::TearDown();
  }
};
