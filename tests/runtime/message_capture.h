// Test helpers: a print hook that records every message with its stream,
// and a system made current for the length of a test.
#pragma once

#include <stdarg.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "runtime/vkr_messages.h"
#include "runtime/vkr_system.h"

namespace vkrtest {

struct Message {
    FILE *stream;
    std::string text;
};

inline std::vector<Message> &capturedMessages() {
    static std::vector<Message> messages;
    return messages;
}

inline int captureHook(FILE *stream, const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) vsnprintf(text.data(), text.size() + 1, format, args);
    capturedMessages().push_back({stream, text});
    return n;
}

// Installs the capturing hook; puts the C library's writer back afterwards.
class MessageCapture {
public:
    MessageCapture() {
        capturedMessages().clear();
        vkrInstallFprintf(captureHook);
    }
    ~MessageCapture() { vkrInstallFprintf(vfprintf); }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    std::string on(FILE *stream) const {
        std::string all;
        for (const Message &m : capturedMessages())
            if (m.stream == stream) all += m.text;
        return all;
    }
    std::string err() const { return on(stderr); }
    std::string out() const { return on(stdout); }
    void clear() { capturedMessages().clear(); }
};

// A system without model object, current while the object lives.
class CurrentSystem {
public:
    CurrentSystem(int m = 2, int v = 4, int n = 2, int d = 0) {
        system_ = InitGlobalSystem(m, v, n, d);
        SetGlobalSystem(system_);
    }
    ~CurrentSystem() {
        SetGlobalSystem(system_);
        DeleteGlobalSystem(&system_);
        SetGlobalSystem(nullptr);
    }
    CurrentSystem(const CurrentSystem &) = delete;
    CurrentSystem &operator=(const CurrentSystem &) = delete;

    VKRSystem *get() const { return system_; }
    VKRSystem *operator->() const { return system_; }

private:
    VKRSystem *system_;
};

}  // namespace vkrtest
