// StatusMsg: the status record of long operations.
#include "core/status_msg.h"

CRF_REGISTER_TYPE(StatusMsg, "StatusMsg", DefaultFactory<StatusMsg>, Type::ClassRecord());

StatusMsg::StatusMsg()
    : value(0),
      rangeStart(0),
      rangeEnd(0),
      progress(0),
      countdownCounter(0),
      countdownLimit(0),
      flag(0) {}

// Members go in reverse order: the lines, then the text.
StatusMsg::~StatusMsg() = default;

void StatusMsg::SetText(const char* newText) { text.Assign(newText); }

void StatusMsg::TakeLines(StrList& list) { lines.TakeFrom(list); }

void StatusMsg::SetTextAndValue(const char* newText, int32_t newValue) {
  text.Assign(newText);
  value = newValue;
  progress = 0;
  flag = 0;
}

void StatusMsg::SetTextAndRange(const char* newText, int32_t start, int32_t end) {
  text.Assign(newText);
  rangeStart = start;
  rangeEnd = end;
  progress = 0;
}

void StatusMsg::AddProgress(int32_t n) {
  progress = static_cast<int32_t>(static_cast<uint32_t>(progress) + static_cast<uint32_t>(n));
}

void StatusMsg::SetFlag(int32_t v) { flag = v; }

void StatusMsg::StartCountdown(int32_t n) {
  countdownCounter = 0;
  countdownLimit = n;
}

bool StatusMsg::Tick() {
  // Once due the countdown stays due; stop counting at the top instead of overflowing.
  if (countdownCounter < INT32_MAX) ++countdownCounter;
  return countdownCounter >= countdownLimit;
}
