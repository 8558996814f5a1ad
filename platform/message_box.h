// Message boxes: a text with a caption shown to the user, waiting for OK.
#pragma once

#include <cstdint>

struct PlatformWindow;

enum MessageBoxIcon : int32_t {
    MESSAGE_BOX_ERROR = 0,
    MESSAGE_BOX_WARNING = 1,
    MESSAGE_BOX_INFORMATION = 2,
};

// The caption of a box shown without one.
inline constexpr const char* kMessageBoxDefaultCaption = "Error";

// Shows the box over the window (null for none) and waits until it is closed. Without a display
// the text goes to standard error as "caption: text".
void MessageBoxShow(PlatformWindow* window, const char* text, const char* caption, int32_t icon);

class MessageBoxSink {
public:
    virtual ~MessageBoxSink() = default;
    virtual void Show(PlatformWindow* window, const char* text, const char* caption, int32_t icon) = 0;
};

// Installs a back-end (not owned); null restores the SDL one.
void SetMessageBoxSink(MessageBoxSink* sink);
MessageBoxSink* GetMessageBoxSink();
