// A child model executable that goes wrong in the handshake in the way its
// environment asks, for the tests of the master's failure messages. Its
// descriptors come from "VKRfileind" in the current directory.
//
// HANDSHAKE_CHILD="<way>:<n>,<n>,..." where the numbers are the counts it
// writes (the first two also tell how many reals and ints it reads):
//   send         writes the numbers and exits
//   deaf         closes its read end first, then as send
//   unconfirmed  writes the numbers, reads the parameters, exits unconfirmed
//   well         the whole handshake, then exits
// "gone" exits at once without a word. Exit status 0, or 2 when it cannot
// do what was asked.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool transfer(bool reading, int fd, void *data, size_t bytes)
{
    char *p = static_cast<char *>(data);
    while (bytes > 0) {
        ssize_t n = reading ? ::read(fd, p, bytes) : ::write(fd, p, bytes);
        if (n <= 0) return false;
        p += n;
        bytes -= size_t(n);
    }
    return true;
}

int run()
{
    const char *asked = std::getenv("HANDSHAKE_CHILD");
    const std::string way = asked ? asked : "";
    if (way == "gone") return 0;
    const size_t colon = way.find(':');
    if (colon == std::string::npos) return 2;
    const std::string what = way.substr(0, colon);
    std::vector<int> counts;
    for (const char *p = way.c_str() + colon + 1; *p;) {
        char *end = nullptr;
        counts.push_back(int(std::strtol(p, &end, 10)));
        if (end == p) return 2;
        p = *end == ',' ? end + 1 : end;
    }

    int fds[2] = {-1, -1};
    FILE *f = std::fopen("VKRfileind", "r");
    if (!f) return 2;
    const int n = std::fscanf(f, "%d\n%d\n", &fds[0], &fds[1]);
    std::fclose(f);
    if (n != 2) return 2;

    if (what == "deaf") ::close(fds[0]);
    if (!transfer(false, fds[1], counts.data(), counts.size() * sizeof(int))) return 2;
    if (what == "send" || what == "deaf") return 0;
    if (counts.size() < 2) return 2;
    std::vector<double> reals(size_t(counts[0] > 0 ? counts[0] : 0));
    std::vector<int> ints(size_t(counts[1] > 0 ? counts[1] : 0));
    if (!transfer(true, fds[0], reals.data(), reals.size() * sizeof(double)) ||
        !transfer(true, fds[0], ints.data(), ints.size() * sizeof(int)))
        return 2;
    if (what == "unconfirmed") return 0;
    if (what != "well") return 2;
    int one = 1;
    return transfer(false, fds[1], &one, sizeof one) ? 0 : 2;
}

}  // namespace

int main() { return run(); }
