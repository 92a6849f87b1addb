// The response-surface file reader.
#include "tables/vkr_rsmfile.h"

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "runtime/vkr_messages.h"
#include "runtime/vkr_numtext.h"
#include "runtime/vkr_text.h"
#include "tables/vkr_tableheader.h"
#include "tables/vkr_tableio.h"

namespace {

using Matrix = std::vector<std::vector<double>>;

// Monomials of total degree at most `order` in n inputs: C(n + order, n);
// -1 beyond an int.
long long monomials(int n, int order) {
    // Uses the smaller of n and order as k. After step i, c is C(n + order - k + i, i), so each
    // division is exact. For n = 2, order 3: k = 2 and c runs 4, 10. c is at most INT_MAX before
    // each multiplication, so the long long product does not overflow.
    long long k = n < order ? n : order;
    long long c = 1;
    for (long long i = 1; i <= k; ++i) {
        c = c * (static_cast<long long>(n) + order - k + i) / i;
        if (c > INT_MAX) return -1;
    }
    return c;
}

// "<int> <rest>" with a non-empty rest, as the count lines are written;
// false with *why set when the line begins with a token that holds a digit
// and is no int, unless it begins as a name does (a letter or '_'): a name
// line the reader was not asked to read.
bool countLine(const char *line, int *count, std::string *rest, vkr::Refusal *why) {
    const char *p = line;
    int v = 0;
    // textIntValue moves p past the number. On failure, a refusal it set is cleared when the first
    // non-blank character starts a name. So name lines pass quietly, and only digit-led tokens
    // that are not ints are refused.
    if (!vkr::textIntValue(&p, &v, why)) {
        while (isspace(static_cast<unsigned char>(*line))) ++line;
        if (vkr::isIdentChar(*line) && !vkr::num::isDigit(*line)) *why = vkr::Refusal{};
        return false;
    }
    p = vkr::num::skipBlanks(p);
    // A bare number with nothing after it is not a count line.
    if (!*p) return false;
    *count = v;
    *rest = p;
    return true;
}

bool startsWith(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

std::string firstWord(const char *line) {
    // Leading blanks give an empty word; only the first word of a name line is kept.
    const char *p = line;
    while (*p && !isspace(static_cast<unsigned char>(*p))) ++p;
    return std::string(line, static_cast<size_t>(p - line));
}

// count numbers of one row, each optionally followed by ';'; false with
// *why set when one is not whole.
bool parseRow(const char *line, size_t count, std::vector<double> &row, vkr::Refusal *why) {
    // Exactly count values are taken, and anything after them on the line is ignored. A false
    // return with why unset leaves the caller to print its own message.
    const char *p = line;
    row.clear();
    while (row.size() < count) {
        double v = 0.0;
        if (!vkr::textValue(&p, &v, why, ";")) return false;
        row.push_back(v);
        p = vkr::num::skipBlanks(p, ";");
        if (*p == ';') ++p;
    }
    return true;
}

char *heapCopy(const std::string &s) {
    // The memory comes from strdup, so the caller releases each name with free.
    char *c = strdup(s.c_str());
    if (!c) MemoryError("rsmread");
    return c;
}

char **heapList(const std::vector<std::string> &names, size_t entries) {
    // calloc leaves the slots past the names NULL, so a list given one extra entry ends with NULL.
    // At least one slot is allocated, so even an empty list is a non-NULL pointer.
    char **list = static_cast<char **>(calloc(entries ? entries : 1, sizeof(char *)));
    if (!list) MemoryError("rsmread");
    for (size_t i = 0; i < names.size(); ++i) list[i] = heapCopy(names[i]);
    return list;
}

double **heapMatrix(const Matrix &m) {
    // One calloc for the row array and one malloc per row: the layout rsmfreelist_ releases.
    double **rows = static_cast<double **>(calloc(m.size(), sizeof(double *)));
    if (!rows) MemoryError("rsmread");
    for (size_t i = 0; i < m.size(); ++i) {
        rows[i] = static_cast<double *>(malloc(sizeof(double) * m[i].size()));
        if (!rows[i]) MemoryError("rsmread");
        memcpy(rows[i], m[i].data(), sizeof(double) * m[i].size());
    }
    return rows;
}

class Reader {
public:
    Reader(FILE *stream, const char *name) : lines_(stream), name_(name) {}

    // A line pushed back by readAgain is returned once more before reading on. At the end of the
    // stream, nulTold_ records whether a NUL byte was reported.
    const char *next() {
        if (again_) {
            again_ = false;
            return lines_.last();
        }
        const char *line = lines_.next();
        if (!line) nulTold_ = lines_.toldNul(name_);
        return line;
    }
    void readAgain() { again_ = true; }
    // A number of the line read last that is not whole: told, and the read fails.
    bool refuse(const vkr::Refusal &why) {
        vkrfprintf(stderr, "%s", vkr::refusalText(name_, "line", lines_.number(), why).c_str());
        return false;
    }

    // -1 until a type line is seen; then 0, 1 or 2 for the named kinds, otherwise the order given.
    int type = -1;
    // -1 until a factor count line; shape fails while it is negative.
    int factors = -1;
    // Seeded by rsmread_ from the caller, it caps the matrices accepted before a response count
    // line.
    int responses = 0;
    bool responsesDeclared = false;
    std::vector<std::string> factorNames, responseNames, unusedNames, unusedValues;
    std::vector<Matrix> matrices;
    // Set from the first matrix accepted; every later matrix must match it.
    long long rows = -1, columns = -1;  // shape of the matrices read

    bool run(bool wantFactorNames);

private:
    // After a NUL byte, told where it was read, the line found missing is no
    // further fault.
    bool fail(const char *message) {
        if (!nulTold_) vkrfprintf(stderr, message, name_);
        return false;
    }
    bool shape(long long *r, long long *c) const {
        // A type of 3 or more gives one column of C(factors + type, factors) monomials, for
        // example 10 rows for 2 factors and type 3. Any lower type, including -1, gives a square
        // matrix of side factors + 1.
        if (factors < 0) return false;
        if (type >= 3) {
            *r = monomials(factors, type);
            *c = 1;
            return *r > 0;
        }
        *r = *c = static_cast<long long>(factors) + 1;
        return true;
    }
    bool names(int count, std::vector<std::string> &into, const char *message) {
        for (int i = 0; i < count; ++i) {
            const char *line = next();
            if (!line) return fail(message);
            into.push_back(firstWord(line));
        }
        return true;
    }
    bool unused(int count);
    bool matrix();

    vkrtables::Lines lines_;
    const char *name_;
    bool again_ = false;
    bool nulTold_ = false;
};

// Stops after count name-value pairs. Lines not of the form "a = b" are skipped without counting.
// A factor count line ends the section early and is pushed back for run.
bool Reader::unused(int count) {
    while (static_cast<int>(unusedNames.size()) < count) {
        const char *line = next();
        if (!line) return fail("\nError occured while reading unused input names.\n");
        if (strstr(line, "factor(s):")) {
            readAgain();
            return true;
        }
        size_t n = strlen(line) + 1;
        // Both buffers are as long as the whole line, so either token read by %s fits.
        std::string a(n, '\0'), b(n, '\0');
        if (sscanf(line, "%s = %s", a.data(), b.data()) != 2) continue;
        unusedNames.push_back(a.c_str());
        unusedValues.push_back(b.c_str());
    }
    return true;
}

bool Reader::matrix() {
    // The count never exceeds responses; with the check at the end of run, a successful read has
    // exactly one matrix per response.
    if (static_cast<long long>(matrices.size()) >= responses)
        return fail("\nResponses undefined or more matrices than responses.\n");
    long long r = 0, c = 0;
    // The shape comes from factors and type as known when this START line is met.
    if (!shape(&r, &c)) return fail("\nAn error occurs while reading quadratic matrix in '%s'.\n");
    if (!matrices.empty() && (r != rows || c != columns))
        return fail("\nThe matrices of '%s' do not all have the same size.\n");
    Matrix m;
    std::vector<double> row;
    for (long long i = 0; i < r; ++i) {
        const char *line = next();
        if (!line) return fail("\nAn error occurs while reading quadratic matrix in '%s'.\n");
        vkr::Refusal why;
        // Each START is followed by exactly r lines of c numbers each.
        if (!parseRow(line, static_cast<size_t>(c), row, &why)) {
            if (why) return refuse(why);
            vkrfprintf(stderr, "\nBad number format for quadratic matrix.\n");
            return false;
        }
        m.push_back(row);
    }
    // The rows are consumed before this check is made.
    if (!responsesDeclared) {
        vkrfprintf(stderr, "\nquadratic_mat_list not initalised.\n");
        return false;
    }
    rows = r;
    columns = c;
    matrices.push_back(std::move(m));
    return true;
}

bool Reader::run(bool wantFactorNames) {
    while (const char *line = next()) {
        int count = 0;
        std::string rest;
        vkr::Refusal why;
        if (strstr(line, "Type of RSM:")) {
            int order = 0;
            int at = -1;
            // %n stores the offset only when the literal text up to the colon matched, so at stays
            // -1 on other type lines.
            sscanf(line, "Type of RSM: order :%n", &at);
            if (startsWith(line, "Type of RSM: First Order Response Surface")) type = 0;
            else if (startsWith(line, "Type of RSM: First Order Mix response Surface")) type = 1;
            else if (startsWith(line, "Type of RSM: Second Order Response Surface")) type = 2;
            else if (at >= 0) {
                const char *p = line + at;
                if (vkr::textIntValue(&p, &order, &why)) type = order;
                else if (why) return refuse(why);
            }
        } else if (countLine(line, &count, &rest, &why)) {
            // The rest must equal the keyword exactly.
            if (rest == "factor(s):") {
                if (count < 0) return fail("\nread_error.\n");
                factors = count;
                // A later factor count line replaces the names read so far.
                factorNames.clear();
                if (wantFactorNames &&
                    !names(count, factorNames, "\nError occured while reading factor names.\n"))
                    return false;
            } else if (rest == "response variable(s):") {
                if (responsesDeclared) return fail("\nMulti definition of Responses.\n");
                if (count < 0) return fail("\nread_error.\n");
                responses = count;
                responsesDeclared = true;
                // Response names are read whenever the count is given, since their lines must be
                // consumed either way.
                if (!names(count, responseNames, "\nError occured while reading response names.\n"))
                    return false;
            } else if (rest == "unused input(s):") {
                if (!unused(count)) return false;
            } else {
                return fail("\nread_error.\n");
            }
        } else if (why) {
            return refuse(why);
        } else if (startsWith(line, "START")) {
            // Lines of no recognised kind are ignored.
            if (!matrix()) return false;
        }
    }
    // After a reported NUL byte nothing is returned, even if matrices were read.
    if (nulTold_) return false;
    long long r = 0, c = 0;
    // Checked again because factors or type may have changed after the matrices were read.
    if (!matrices.empty() && (!shape(&r, &c) || r != rows || c != columns))
        return fail("\nThe matrices of '%s' do not all have the same size.\n");
    // A surface is built from one matrix per response.
    if (!matrices.empty() && static_cast<int>(matrices.size()) < responses) {
        vkrfprintf(stderr, "\nOnly %d of the %d response matrices were found in '%s'.\n",
                   static_cast<int>(matrices.size()), responses, name_);
        return false;
    }
    // Success needs at least one non-empty matrix.
    return !matrices.empty() && !matrices[0].empty();
}

}  // namespace

extern "C" {

int rsmread_(const char *name, int *factors, int *responses, char ***factorNames,
             char ***responseNames, double ****matrices, char ***unusedNames,
             char ***unusedValues, int *type) {
    *type = -1;
    *matrices = nullptr;
    // Outputs are cleared first so that a failed read leaves them NULL.
    if (factorNames) *factorNames = nullptr;
    if (responseNames) *responseNames = nullptr;
    if (unusedNames) *unusedNames = nullptr;
    if (unusedValues) *unusedValues = nullptr;
    // Found as its format was: placeholders, variables, the working directory.
    vkrtables::OpenFile file(name ? vkrtables::openTable(name, "r", nullptr, "response-surface file") : nullptr);
    if (!file) {
        vkrfprintf(stderr, "\nUnable to open '%s'.\n", name ? name : "");
        return 0;
    }
    Reader reader(file.get(), name);
    // The caller's count caps the matrices until the file declares its own.
    reader.responses = *responses;
    // Factor names are collected only when the caller asks for them.
    bool ok = reader.run(factorNames != nullptr);
    *type = reader.type;
    // Counts are reported back even when the read then fails.
    if (reader.factors >= 0) *factors = reader.factors;
    if (reader.responsesDeclared) *responses = reader.responses;
    if (!ok) return 0;
    double ***list = static_cast<double ***>(calloc(reader.matrices.size(), sizeof(double **)));
    if (!list) MemoryError("rsmread");
    for (size_t i = 0; i < reader.matrices.size(); ++i) list[i] = heapMatrix(reader.matrices[i]);
    *matrices = list;
    if (factorNames) *factorNames = heapList(reader.factorNames, reader.factorNames.size());
    if (responseNames) *responseNames = heapList(reader.responseNames, reader.responseNames.size());
    // The unused lists get one extra slot so that they end with NULL; the factor and response
    // lists do not.
    if (unusedNames) *unusedNames = heapList(reader.unusedNames, reader.unusedNames.size() + 1);
    if (unusedValues) *unusedValues = heapList(reader.unusedValues, reader.unusedValues.size() + 1);
    // The summary goes to stdout, not stderr.
    vkrfprintf(stdout, "\nData read from file '%s' : %d factor(s) and %d response(s).\n", name,
               *factors, *responses);
    return 1;
}

}  // extern "C"
