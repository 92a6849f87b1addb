// Text helpers used inside the library.
#include "runtime/vkr_text.h"

#include <string.h>
#include <sys/types.h>

#include "runtime/vkr_messages.h"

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
    // getline grows its buffer by doubling, so a long line costs linear time.
    ssize_t n = getline(buffer, capacity, stream);
    return n < 0 ? -1 : long(n);
}

bool LineReader::next(FILE *stream, std::string_view &line)
{
    long n = readWholeLine(stream, &text_, &capacity_);
    if (n < 0) return false;
    line = std::string_view(text_, size_t(n));
    return true;
}

}  // namespace vkr
