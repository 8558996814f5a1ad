// Message boxes: the free function, routed to the installed back-end (SDL by default).
#include "platform/message_box.h"

#include <atomic>

#include "platform/sdl/sdl_backends.h"

namespace {
std::atomic<MessageBoxSink*> installed{nullptr};
}

void SetMessageBoxSink(MessageBoxSink* backend) { installed.store(backend); }

MessageBoxSink* GetMessageBoxSink() {
    MessageBoxSink* b = installed.load();
    return b ? b : SdlMessageBoxSinkInstance();
}

void MessageBoxShow(PlatformWindow* window, const char* text, const char* caption, int32_t icon) {
    GetMessageBoxSink()->Show(window, text ? text : "", caption ? caption : kMessageBoxDefaultCaption, icon);
}
