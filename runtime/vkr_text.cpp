// Text helpers used inside the library.
#include "runtime/vkr_text.h"

#include <string.h>
#include <sys/types.h>

#include "runtime/vkr_messages.h"
#include "runtime/vkr_textbytes.h"

namespace vkr {

char *heapCopy(std::string_view text)
{
    char *copy = static_cast<char *>(malloc(text.size() + 1));
    if (!copy) return nullptr;
    if (!text.empty()) memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

char *heapCopy(const char *text) { return text ? heapCopy(std::string_view(text)) : nullptr; }

char *heapCopyOrStop(std::string_view text, const char *where)
{
    char *copy = heapCopy(text);
    if (!copy) MemoryError(where);
    return copy;
}

char *heapCopyOrStop(const char *text, const char *where)
{
    return text ? heapCopyOrStop(std::string_view(text), where) : nullptr;
}

std::string lowered(std::string_view text)
{
    std::string s(text);
    for (char &c : s) c = lowerChar(c);
    return s;
}

long readWholeLine(FILE *stream, char **buffer, size_t *capacity)
{
    if (!stream || !buffer || !capacity) return -1;
    if (!*buffer) *capacity = 0;
    size_t n = 0;
    const size_t given = *capacity;
    // Room for c and the terminator; the buffer doubles while the line is
    // read, so a long line costs linear time.
    auto put = [&](int c) {
        if (n + 2 > *capacity) {
            const size_t grown = *capacity < 64 ? 128 : 2 * *capacity;
            char *bigger = static_cast<char *>(realloc(*buffer, grown));
            if (!bigger) return false;
            *buffer = bigger;
            *capacity = grown;
        }
        (*buffer)[n++] = char(c);
        return true;
    };
    int c = EOF;
    while ((c = getc(stream)) != EOF) {
        if (!put(c)) return -1;
        // LF, CR LF or CR alone ends the line, and stays with it.
        const long end = vkr::text::lineEnd(c, stream);
        if (end >= 2 && !put('\n')) return -1;
        if (end) break;
    }
    if (n == 0) return -1;
    (*buffer)[n] = '\0';
    // A buffer that had to grow ends at the length the line needs.
    if (*capacity > given && *capacity > n + 1) {
        char *fitted = static_cast<char *>(realloc(*buffer, n + 1));
        if (fitted) {
            *buffer = fitted;
            *capacity = n + 1;
        }
    }
    return long(n);
}

bool LineReader::next(FILE *stream, std::string_view &line)
{
    long n = readWholeLine(stream, &text_, &capacity_);
    if (n < 0) return false;
    line = std::string_view(text_, size_t(n));
    return true;
}

}  // namespace vkr
