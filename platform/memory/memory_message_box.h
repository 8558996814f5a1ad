// In-memory message boxes: every box shown is recorded instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/message_box.h"

class MemoryMessageBoxSink : public MessageBoxSink {
public:
    struct Box {
        std::string text, caption;
        int32_t icon;
    };
    void Show(PlatformWindow*, const char* text, const char* caption, int32_t icon) override {
        boxes.push_back({text, caption, icon});
    }
    std::vector<Box> boxes;
};
