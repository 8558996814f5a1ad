// StatusMsg: the registered record that reports the state of a long operation.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "core/type.h"

// A status text, detail lines, a value or a range, a running progress sum, a caller's flag and
// a tick countdown. Not persistent (Read and Write are those of Type). Every int32 starts at 0,
// the countdown pair included; the countdown means something only after StartCountdown.
class StatusMsg : public Type {
public:
  StatusMsg();
  ~StatusMsg() override;  // the lines, then the text

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  virtual void SetText(const char* newText);
  // The lines take over every item of the other list, which is left empty.
  virtual void TakeLines(StrList& list);
  // Text and value; progress and flag back to 0.
  virtual void SetTextAndValue(const char* newText, int32_t newValue);
  // Text and range; progress back to 0 (the flag stays).
  virtual void SetTextAndRange(const char* newText, int32_t start, int32_t end);
  virtual void AddProgress(int32_t n);
  virtual void SetFlag(int32_t v);
  // Counter 0, limit n.
  virtual void StartCountdown(int32_t n);
  // Counts one tick; true once the counter has reached the limit.
  virtual bool Tick();

  Str text;
  StrList lines;
  int32_t value;
  int32_t rangeStart;
  int32_t rangeEnd;
  int32_t progress;
  int32_t countdownCounter;
  int32_t countdownLimit;
  int32_t flag;
};
