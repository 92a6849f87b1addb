// Parsing of infix expressions into trees.
#include "expressions/vkr_expr.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/vkr_globalparams.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numtext.h"
#include "runtime/vkr_strings.h"
#include "runtime/vkr_text.h"

namespace {

// Name and argument count of one built-in function; a count of -1 is read by FunctionArguments as
// any number of arguments.
struct FunctionInfo {
    const char *name;
    int nargs;
};

// Indexed by the EXPF_ function number, so ExpFunctionName, ExpFunctionArgs and the index that
// ReadField stores in a function node all refer to this order. A name matches only when '('
// follows it at once, so "atan" never captures "atan2(" and "log" never captures "log10(".
const FunctionInfo kFunctions[EXPF_COUNT] = {
    {"sin", 1},   {"cos", 1},   {"tan", 1},   {"asin", 1},   {"acos", 1},  {"atan", 1},
    {"atan2", 2}, {"abs", 1},   {"fabs", 1},  {"sqrt", 1},   {"exp", 1},   {"log", 1},
    {"log10", 1}, {"max", -1},  {"min", -1},  {"sinh", 1},   {"cosh", 1},  {"tanh", 1},
    {"asinh", 1}, {"acosh", 1}, {"atanh", 1}, {"sign", 2},   {"lsqrta", 2}, {"mod", 2},
    {"floor", 1}, {"ceil", 1},  {"round", 1}, {"smin", 2},   {"smax", 2},  {"sabs", 2},
};

// Letters, digits and '_': the name of a token or of pi ends at the first character that fails
// this.
bool IsIdentChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Precedence, lowest first; 0 for what is not a binary operator.
int Level(int kind)
{
    // Higher binds tighter: in "a+b*c" the '*' (6) outranks the '+' (5). Operands and the unary
    // kinds get 0.
    switch (kind) {
    case EXP_OR: return 1;
    case EXP_AND: return 2;
    case EXP_EQ: case EXP_NE: return 3;
    case EXP_GT: case EXP_GE: case EXP_LT: case EXP_LE: return 4;
    case EXP_PLUS: case EXP_MINUS: return 5;
    case EXP_TIMES: case EXP_DIVIDE: return 6;
    case EXP_POWER: return 7;
    default: return 0;
    }
}

// Follows right links to their end; node must not be null. In a tree built here this is where the
// next operand or function attaches.
BinaryTreeNode *Rightmost(BinaryTreeNode *node)
{
    while (node->right) node = node->right;
    return node;
}

// Who owns the expression being parsed, for the messages that name it.
const char *gOwner = nullptr;

// Puts a '\0' into the working text for as long as it lives, so that a
// bracket group or an argument is read in place as a text of its own.
class Cut {
public:
    // Writes '\0' at text[at] and keeps the old character; nested cuts are undone in reverse order
    // as their destructors run, so the text comes back whole.
    Cut(char *text, int at) : at_(text + at), saved_(*at_) { *at_ = '\0'; }
    ~Cut() { *at_ = saved_; }
    Cut(const Cut &) = delete;
    Cut &operator=(const Cut &) = delete;

private:
    char *at_;
    char saved_;
};

// State shared by one call of BuildTree or DealWithFunArgs and all the nested Build and
// FunctionArguments calls it makes. Positions passed around are offsets into text, which must be
// writable because Cut writes into it.
struct Parser {
    int quiet;
    int ntokens;
    const char *const *tokens;
    char *text;  // the working copy
};

// The Parser argument is not read. The message names the owner set by ExpSetOwner when there is
// one, and it prints even when the parser is quiet.
void TooDeep(const Parser &)
{
    if (gOwner)
        vkrfprintf(stderr, "\n\nExpression of %s nested more than %d levels deep.\n\n", gOwner,
                   VKR_EXP_MAX_NESTING);
    else
        vkrfprintf(stderr, "\n\nExpression nested more than %d levels deep.\n\n", VKR_EXP_MAX_NESTING);
}

// One field of an expression, read where the text starts: an operator or a
// bracket, a function name before its '(', pi, a caller's token, a numeric
// global parameter (whether or not it holds a value yet) or a number.
// EXP_NONE when nothing can be read there.
struct Field {
    int kind = EXP_NONE;
    int last = 0;  // the position of its last character
    int index = -1;  // function, token or global parameter
    double value = 0;
    bool global = false;
};

// The order of the checks settles clashes: two-character operators before their one-character
// prefixes ("**" before "*", ">=" before ">"), function names before caller tokens, tokens before
// global parameters, numbers last. So a token named "sin" followed by '(' reads as the function,
// and a token hides a global parameter of the same name.
Field ReadField(const char *text, int ntokens, const char *const *tokens)
{
    Field f;
    auto set = [&](int kind, int last) {
        f.kind = kind;
        f.last = last;
        return f;
    };
    char c = text[0];
    // The second character is read only when the first is not the terminator, so an empty text is
    // never read past its end.
    char d = c ? text[1] : '\0';
    switch (c) {
    case '(': return set(EXP_LBRACKET, 0);
    case ')': return set(EXP_RBRACKET, 0);
    case '+': return set(EXP_PLUS, 0);
    case '-': return set(EXP_MINUS, 0);
    default: break;
    }
    if (c == '*' && d == '*') return set(EXP_POWER, 1);
    if (c == '^') return set(EXP_POWER, 0);
    if (c == '*') return set(EXP_TIMES, 0);
    if (c == '/') return set(EXP_DIVIDE, 0);
    // A lone '!' is EXP_NOT below, while "!=" is EXP_NE; a single '=', '&' or '|' is no operator
    // and falls through to the name and number checks.
    if (d == '=') {
        if (c == '>') return set(EXP_GE, 1);
        if (c == '<') return set(EXP_LE, 1);
        if (c == '=') return set(EXP_EQ, 1);
        if (c == '!') return set(EXP_NE, 1);
    }
    if (c == '&' && d == '&') return set(EXP_AND, 1);
    if (c == '|' && d == '|') return set(EXP_OR, 1);
    if (c == '>') return set(EXP_GT, 0);
    if (c == '<') return set(EXP_LT, 0);
    if (c == '!') return set(EXP_NOT, 0);

    size_t rest = std::strlen(text);
    for (int fn = 0; fn < EXPF_COUNT; ++fn) {
        size_t len = std::strlen(kFunctions[fn].name);
        // len < rest keeps text[len] inside the string. Example "sin(x)": "sin" has length 3 and
        // text[3] is '(', so the field is EXP_FUNCTION with last 2 and the '(' becomes the next
        // field.
        if (len < rest && strncasecmp(text, kFunctions[fn].name, len) == 0 && text[len] == '(') {
            f.index = fn;
            return set(EXP_FUNCTION, static_cast<int>(len) - 1);
        }
    }
    if (c == ',') return set(EXP_COMMA, 0);
    // "pi" in any case, but not the start of a longer name: "pin" or "pi2" goes on to the token
    // checks.
    if (strncasecmp(text, "pi", 2) == 0 && !IsIdentChar(text[2])) {
        f.value = 3.141592653589793;
        return set(EXP_CONSTANT, 1);
    }
    int pos = 0, idx = -1;
    if (IsTokenInString(text, tokens, ntokens, &pos, &idx)) {
        f.index = idx;
        return set(EXP_TOKEN, pos);
    }
    // Returned as a constant with global set; GetNextField puts the parameter's value in place.
    idx = FindGlobalParamToken(text, &pos);
    if (idx >= 0) {
        f.index = idx;
        f.global = true;
        return set(EXP_CONSTANT, pos);
    }
    double v = 0;
    if (IsConstant(text, &pos, &v)) {
        f.value = v;
        return set(EXP_CONSTANT, pos);
    }
    return f;
}

BinaryTreeNode *Build(Parser &p, int begin, int depth);
int FunctionArguments(Parser &p, BinaryTreeNode *function, int begin, int depth);


}  // namespace

extern "C" {

const char *ExpFunctionName(int function)
{
    // An index outside the table gives nullptr.
    return function >= 0 && function < EXPF_COUNT ? kFunctions[function].name : nullptr;
}

int ExpFunctionArgs(int function)
{
    // An index outside the table gives 0 arguments.
    return function >= 0 && function < EXPF_COUNT ? kFunctions[function].nargs : 0;
}

BinaryTreeNode *GetBinaryTreePtr(BinaryTreeNode *parent)
{
    // calloc zeroes the node, so its links and its bracketed flag start empty; index and nargs are
    // set to -1 to mean none.
    auto *node = static_cast<BinaryTreeNode *>(std::calloc(1, sizeof(BinaryTreeNode)));
    if (!node) MemoryError("GetBinaryTreePtr");
    node->parent = parent;
    node->index = -1;
    node->nargs = -1;
    return node;
}

BinaryTreeNode *GetConstant(BinaryTreeNode *parent, double value)
{
    BinaryTreeNode *node = GetBinaryTreePtr(parent);
    node->kind = EXP_CONSTANT;
    node->value = value;
    return node;
}

BinaryTreeNode *GetFunction(BinaryTreeNode *parent, int function)
{
    BinaryTreeNode *node = GetBinaryTreePtr(parent);
    node->kind = EXP_FUNCTION;
    node->index = function;
    // For max and min this is -1, which FunctionArguments turns into a chain of nodes.
    node->nargs = ExpFunctionArgs(function);
    return node;
}

void DestroyTree(BinaryTreeNode *node)
{
    // Left children are rotated up until none is left, then the node goes:
    // no recursion and no storage, whatever the depth of the tree.
    while (node) {
        // Example: A with left child B and no other children: A's left takes B's right (null), B's
        // right becomes A, and the walk moves to B; B has no left, so it is freed, then A. Parent
        // links are never read.
        if (BinaryTreeNode *left = node->left) {
            node->left = left->right;
            left->right = node;
            node = left;
        } else {
            BinaryTreeNode *right = node->right;
            std::free(node);
            node = right;
        }
    }
}

void PrintErrorIndicator(int quiet, const char *message, const char *text, int position)
{
    if (quiet) return;
    vkrfprintf(stderr, "\n\n%s\n%s\n", message, text);
    // "%*s" prints position blanks, so the caret stands under text[position].
    vkrfprintf(stderr, "%*s^\n\n", position, "");
}

void BeQuiet(void) { vkrfprintf(stderr, "BeQuiet is now obsolete\n"); }

// Returns 1 for a usable name. Only the illegal-character message honours quiet; the others always
// print. "my var" is checked as "myvar" and passes.
int TokenOK(int quiet, const char *token)
{
    if (!token || !*token) {
        vkrfprintf(stderr, "\n\nNull token detected.\n\n");
        return 0;
    }
    // Checked as the parser will match it, without blanks; the caller's
    // text is left alone.
    std::string name;
    for (const char *p = token; *p; ++p)
        if (*p != ' ') name += *p;
    if (name.empty()) {
        vkrfprintf(stderr, "\n\nToken contains only blanks.\n\n");
        return 0;
    }
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) {
        vkrfprintf(stderr, "\n\nToken %s does not start with a letter\n\n", name.c_str());
        return 0;
    }
    for (size_t i = 1; i < name.size(); ++i) {
        if (!IsIdentChar(name[i])) {
            PrintErrorIndicator(quiet, "Illegal character in token", name.c_str(),
                                static_cast<int>(i));
            return 0;
        }
    }
    return 1;
}

int AllCharsLegal(int quiet, const char *text)
{
    // A blank is refused like any other character not listed here.
    static const char kLegal[] = "!&()*+,-./<=>^_|";
    for (int i = 0; text[i]; ++i) {
        char c = text[i];
        if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr(kLegal, c)) continue;
        PrintErrorIndicator(quiet, "Illegal character in string", text, i);
        return 0;
    }
    return 1;
}

int BracketsOK(int quiet, const char *text)
{
    int depth = 0;
    for (int i = 0; text[i]; ++i) {
        if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')') {
            // Example "(a))": the depth reaches -1 at index 3, where the caret is put. Right
            // brackets missing at the end are reported below without a position and regardless of
            // quiet.
            if (--depth < 0) {
                PrintErrorIndicator(quiet, "String contains an unmatched right bracket", text, i);
                return 0;
            }
        }
    }
    if (depth > 0) {
        vkrfprintf(stderr, "\n\nString has missing right brackets\n%s\n\n", text);
        return 0;
    }
    return 1;
}

// Reads digits, an optional fraction and an optional exponent marked by e, E, d or D with an
// optional sign; *last gets the offset of the final character. Example "1.5d-3*x": the scan stops
// at '*' with i = 6, the buffer is "1.5e-3" and *last is 5. On 0 neither out value is written.
int IsConstant(const char *text, int *last, double *value)
{
    int i = 0;
    while (IsDigit(text[i])) ++i;
    bool point = false;
    if (text[i] == '.') {
        point = true;
        ++i;
        while (IsDigit(text[i])) ++i;
    }
    if (i == 0) return 0;
    auto isMarker = [](char c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; };
    // A lone "." is a number only when an exponent follows it.
    if (point && i == 1 && !isMarker(text[1])) return 0;
    if (isMarker(text[i])) {
        ++i;
        if (text[i] == '+' || text[i] == '-') ++i;
        // A marker not followed by a digit (after its sign) makes the whole text no number: "2e+"
        // gives 0, not 2.
        if (!IsDigit(text[i])) return 0;
        int digits = 0;
        // At most three exponent digits are taken; a fourth is left for the next field.
        while (digits < 3 && IsDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    char *buf = static_cast<char *>(std::malloc(static_cast<size_t>(i) + 1));
    if (!buf) MemoryError("IsConstant");
    // 'd' and 'D' are rewritten to 'e', so the conversion is given the usual exponent form.
    for (int k = 0; k < i; ++k) buf[k] = (text[k] == 'd' || text[k] == 'D') ? 'e' : text[k];
    buf[i] = '\0';
    // Read the same in every locale; a number too large for a double is
    // refused like the word "inf".
    double v = 0.0;
    const bool read = vkr::num::real(buf, &v) == vkr::num::Kind::number;
    std::free(buf);
    if (!read) return 0;
    *value = v;
    *last = i - 1;
    return 1;
}

// Names are compared case-insensitively and the first match in list order wins; a match must not
// be followed by an identifier character, so with names "x" and "xy" the text "xy+1" matches only
// "xy".
int IsTokenInString(const char *text, const char *const *names, int count, int *last, int *index)
{
    if (!names) return 0;
    for (int i = 0; i < count; ++i) {
        const char *name = names[i];
        // An empty name would match without consuming anything.
        if (!name || !*name) continue;
        size_t len = std::strlen(name);
        if (strncasecmp(text, name, len) == 0 && !IsIdentChar(text[len])) {
            *last = static_cast<int>(len) - 1;
            *index = i;
            return 1;
        }
    }
    return 0;
}

// A global parameter without a valid value is reported as an unreadable field: EXP_NONE with last
// 0 and index -1. *value is written only for a constant.
void GetNextField(int quiet, int *last, int *index, BinaryTreeNode *node, double *value,
                  int ntokens, const char *const *tokens, const char *text)
{
    Field f = ReadField(text, ntokens, tokens);
    // A parameter becomes the constant of its value: it needs one by now.
    if (f.global) {
        if (IsGlobalParamValid(f.index)) {
            int count = 0;
            f.value = GetGlobalParamValues(&count)[f.index];
        } else {
            f = Field{};
        }
    }
    node->kind = f.kind;
    node->index = *index = f.index;
    *last = f.last;
    if (f.kind == EXP_FUNCTION) node->nargs = ExpFunctionArgs(f.index);
    if (f.kind == EXP_CONSTANT) node->value = *value = f.value;
    if (f.kind == EXP_NONE) PrintErrorIndicator(quiet, "Cannot extract a valid token from the string", text, 0);
}

// Operators are recognised by two ranges of kind numbers; a new operator kind must lie in one of
// them, or the placing functions treat it as an operand.
int IsArithOp(int kind)
{
    return (kind >= EXP_PLUS && kind <= EXP_POWER) || (kind >= EXP_GT && kind <= EXP_NOT);
}

// Attaches function under the operator that ends the right chain; 0 when that end is an operand,
// as in "2sin(x)".
int AddFunction(BinaryTreeNode *root, BinaryTreeNode *function)
{
    BinaryTreeNode *at = Rightmost(root);
    if (!IsArithOp(at->kind)) return 0;
    at->right = function;
    function->parent = at;
    return 1;
}

// An operand may follow an operator or a function, whose single argument is its right child; two
// operands in a row give 0.
int AddVariableOrConstant(BinaryTreeNode *root, BinaryTreeNode *node)
{
    BinaryTreeNode *at = Rightmost(root);
    if (!IsArithOp(at->kind) && at->kind != EXP_FUNCTION) return 0;
    at->right = node;
    node->parent = at;
    return 1;
}

// op takes stop's place and stop becomes op's left operand. stop is taken to be its parent's right
// child, since that is the link replaced. Example: in a+b, stop b with op '*' gives a+(b*…), the
// '*' awaiting its right operand.
void MovePtrToLeft(BinaryTreeNode *stop, BinaryTreeNode *op)
{
    BinaryTreeNode *parent = stop->parent;
    op->left = stop;
    stop->parent = op;
    op->parent = parent;
    if (parent) parent->right = op;
}

// Walks down right links from the root, skipping unbracketed operators of lower level, and makes
// op the parent of the node where the walk stops. Equal levels stop it, so a-b then '+' gives
// (a-b)+…; only '^' skips its own level, so a^b^c is a^(b^c). Two operators in a row give 0.
int AddArithOp(BinaryTreeNode **root, BinaryTreeNode *op)
{
    if (IsArithOp(Rightmost(*root)->kind)) return 0;
    // "||" has the lowest level, so it always takes the whole tree as its left operand.
    if (op->kind == EXP_OR) {
        op->left = *root;
        (*root)->parent = op;
        op->parent = nullptr;
        *root = op;
        return 1;
    }
    int level = Level(op->kind);
    BinaryTreeNode *node = *root;
    while (node && IsArithOp(node->kind) && !node->bracketed &&
           (Level(node->kind) < level || (level == 7 && Level(node->kind) == 7)))
        node = node->right;
    if (!node) return 0;
    // An operator still lacking its left operand cannot become op's left operand.
    if (IsArithOp(node->kind) && !node->left) return 0;
    MovePtrToLeft(node, op);
    BinaryTreeNode *top = op;
    while (top->parent) top = top->parent;
    *root = top;
    return 1;
}

// open is the offset of a '('; returns the offset of its matching ')' or -1. Example: "f(a(b))"
// with open 1 gives 6.
int PosCorresCloseBrack(const char *text, int open)
{
    int depth = 0;
    for (int i = open; text[i]; ++i) {
        if (text[i] == '(') ++depth;
        else if (text[i] == ')' && --depth == 0) return i;
    }
    return -1;
}

// Returns the offset just past the operand after the minus at minus: letters, digits and ".e^_/".
// With "a*-b^2+c" and minus at 2 it gives 6, the '+', so the operand read is "-b^2". Brackets and
// '*' end the scan.
int PosCorresCloseImplicitBrack(const char *text, int minus)
{
    int j = minus + 1;
    while (text[j] && (std::isalnum(static_cast<unsigned char>(text[j])) ||
                       std::strchr(".e^_/", text[j])))
        ++j;
    return j;
}

// Offset of the comma that ends the argument starting at start, or of the terminator for the last
// one; -1 when brackets are unbalanced within it. Example "a,(b,c)": from 0 it gives 1, from 2 it
// gives 7.
int EndOfArg(const char *text, int start)
{
    int depth = 0;
    int i = start;
    for (; text[i]; ++i) {
        if (text[i] == '(') ++depth;
        else if (text[i] == ')' && --depth < 0) return -1;
        else if (text[i] == ',' && depth == 0) return i;
    }
    return depth == 0 ? i : -1;
}

int DealWithFunArgs(int quiet, BinaryTreeNode *function, const char *group, int ntokens,
                    const char *const *tokens)
{
    if (!group) return 0;
    // The group is copied because Cut writes into the text being read.
    std::string copy = group;
    Parser p{quiet, ntokens, tokens, copy.data()};
    return FunctionArguments(p, function, 0, 0);
}

BinaryTreeNode *BuildTree(int quiet, const char *text, int ntokens, const char *const *tokens)
{
    // A null or empty text gives nullptr without a message.
    if (!text || !*text) return nullptr;
    char *copy = vkr::heapCopyOrStop(text, "BuildTree");
    Parser p{quiet, ntokens, tokens, copy};
    BinaryTreeNode *tree = Build(p, 0, 0);
    // The copy is only working text: no node built here points into it, so it can go at once.
    std::free(copy);
    return tree;
}

void ExpSetOwner(const char *owner) { gOwner = owner; }

const char *ExpGetOwner(void) { return gOwner; }

// Only '(' counts against VKR_EXP_MAX_NESTING; a depth that goes negative is not reported here.
// The Parser exists only because TooDeep takes one.
int ExpNestingOK(const char *text)
{
    int depth = 0;
    for (const char *c = text; *c; ++c) {
        if (*c == '(' && ++depth > VKR_EXP_MAX_NESTING) {
            Parser p{0, 0, nullptr, nullptr};
            TooDeep(p);
            return 0;
        }
        if (*c == ')') --depth;
    }
    return 1;
}

}  // extern "C"

// Drops only ' ' characters; tabs and other white space stay.
std::string vkr::withoutBlanks(const char *text)
{
    std::string s;
    for (const char *p = text; *p; ++p)
        if (*p != ' ') s += *p;
    return s;
}

// Indices of the global parameters named in text, in order of appearance with repeats, whether or
// not they hold a value yet. Reading stops at the first unreadable field, so names after it are
// left out. No caller tokens are passed, so a name that is also a token counts as a parameter
// here.
std::vector<int> vkr::globalParamsNamed(const char *text)
{
    std::vector<int> named;
    if (!text) return named;
    const std::string compact = withoutBlanks(text);
    for (size_t at = 0; at < compact.size();) {
        Field f = ReadField(compact.c_str() + at, 0, nullptr);
        if (f.kind == EXP_NONE) break;
        if (f.global) named.push_back(f.index);
        // last is relative to the field's start, so each step moves past exactly one field.
        at += static_cast<size_t>(f.last) + 1;
    }
    return named;
}

namespace {

// The argument list text[begin..'\0') of a function with two or a variable
// number of arguments.
int FunctionArguments(Parser &p, BinaryTreeNode *function, int begin, int depth)
{
    const int quiet = p.quiet;
    // The group ends at the '\0' that the caller's Cut put in place of the closing bracket.
    char *group = p.text + begin;
    int nargs = function->nargs;
    // One-argument functions never come here: Build reads their bracket as an ordinary group.
    if (nargs != 2 && nargs != -1) {
        vkrfprintf(stderr,
                   "\n\nA function may have 2 arguments or a variable number of arguments only.\n\n");
        vkrfprintf(stderr, "Scanning \"%s\"\n\n", group);
        return 0;
    }
    int len = static_cast<int>(std::strlen(group));
    // "a,b" is the shortest two-argument list; a shorter text is refused, for max and min as well.
    if (len < 3) {
        PrintErrorIndicator(quiet, "Error in function arguments", group, 0);
        return 0;
    }
    // Each argument as a range of the group.
    std::vector<std::pair<int, int>> args;
    int pos = 0;
    for (;;) {
        int end = EndOfArg(group, pos);
        if (end < 0) {
            PrintErrorIndicator(quiet, "Cannot find a valid fuction argument in string", group, 0);
            PrintErrorIndicator(quiet, "Unable to process function arguments.", group, 0);
            return 0;
        }
        args.emplace_back(pos, end);
        if (group[end] != ',') break;
        pos = end + 1;
        // A comma at the very end adds an empty last argument, so "a," keeps two entries and is
        // refused below.
        if (pos == len) {
            args.emplace_back(len, len);
            break;
        }
    }
    // Offsets in args are relative to group, Build wants them relative to p.text, hence begin +
    // first; the Cut ends the text at the argument's comma until build returns.
    auto build = [&](const std::pair<int, int> &arg) -> BinaryTreeNode * {
        Cut cut(group, arg.second);
        return Build(p, begin + arg.first, depth + 1);
    };
    if (nargs == 2) {
        if (args.size() > 2) {
            PrintErrorIndicator(quiet, "Too many arguments for function.", group, 0);
            return 0;
        }
        if (args.size() < 2 || args[1].first == args[1].second) {
            vkrfprintf(stderr, "\nUnable to deal with function arguments.\n");
            return 0;
        }
        BinaryTreeNode *a = build(args[0]);
        if (!a) return 0;
        BinaryTreeNode *b = build(args[1]);
        if (!b) {
            // a is not linked to the function yet, so it is freed here.
            DestroyTree(a);
            return 0;
        }
        function->left = a;
        a->parent = function;
        function->right = b;
        b->parent = function;
        return 1;
    }
    // max(a, b, c) is max(a, max(b, max(c))).
    BinaryTreeNode *link = function;
    for (size_t i = 0; i < args.size(); ++i) {
        BinaryTreeNode *arg = build(args[i]);
        if (!arg) return 0;
        arg->parent = link;
        if (i + 1 < args.size()) {
            link->left = arg;
            BinaryTreeNode *next = GetFunction(link, function->index);
            link->right = next;
            link = next;
        } else {
            link->right = arg;
        }
    }
    return 1;
}

// The tree being built by one reading of a text, with the two places the
// building steps need found without walking the tree: the node that the
// right links from the root end at, and the operand that ends the chain of
// operators reached by those links from the root (none right after an
// operator). Walking from the root instead would make long chains such as
// a^b^c^... quadratic.
struct Tree {
    BinaryTreeNode *root = nullptr;
    // May lie inside a bracketed group or below a function, since Rightmost descends into them.
    BinaryTreeNode *rightmost = nullptr;
    // Null while the text so far ends in an operator or is empty; addOperator refuses then.
    BinaryTreeNode *spineEnd = nullptr;

    // operand is true for a node that is an operand as it stands, such as a bracketed group; Build
    // passes false for a first field before its kind is handled and then sets spineEnd itself.
    void start(BinaryTreeNode *node, bool operand)
    {
        root = node;
        rightmost = Rightmost(node);
        spineEnd = operand ? node : nullptr;
    }

    bool addOperand(BinaryTreeNode *node)
    {
        BinaryTreeNode *at = rightmost;
        if (!IsArithOp(at->kind) && at->kind != EXP_FUNCTION) return false;
        at->right = node;
        node->parent = at;
        // Under a function the operand is its argument: the function stays the end.
        if (IsArithOp(at->kind)) spineEnd = node;
        // rightmost descends into node, so for a group it lands on the group's last operand and an
        // operand straight after a group is refused.
        rightmost = Rightmost(node);
        return true;
    }

    bool addFunction(BinaryTreeNode *function)
    {
        BinaryTreeNode *at = rightmost;
        if (!IsArithOp(at->kind)) return false;
        at->right = function;
        function->parent = at;
        // The argument attached under the function later does not move spineEnd, so an operator
        // after "sin(x)" is placed against the whole call.
        spineEnd = rightmost = function;
        return true;
    }

    // As AddArithOp. Along the chain from the root the operators rise in
    // level (ties only for "^"), so the node where the walk from the root
    // would stop is found by climbing from the chain's end over the
    // operators it would not skip.
    bool addOperator(BinaryTreeNode *op)
    {
        // Two operators in a row, or an operator before any operand, give false.
        if (IsArithOp(rightmost->kind) || !spineEnd) return false;
        if (op->kind == EXP_OR) {
            op->left = root;
            root->parent = op;
            op->parent = nullptr;
            root = rightmost = op;
            spineEnd = nullptr;
            return true;
        }
        int level = Level(op->kind);
        auto skipped = [level](const BinaryTreeNode *n) {
            return IsArithOp(n->kind) && !n->bracketed &&
                   (Level(n->kind) < level || (level == 7 && Level(n->kind) == 7));
        };
        BinaryTreeNode *stop = spineEnd;
        while (stop != root && !skipped(stop->parent)) stop = stop->parent;
        if (IsArithOp(stop->kind) && !stop->left) return false;
        bool atRoot = stop == root;
        MovePtrToLeft(stop, op);
        // MovePtrToLeft relinked any parent; only a new root must be recorded.
        if (atRoot) root = op;
        rightmost = op;
        spineEnd = nullptr;
        return true;
    }
};

// Reads p.text from begin to its first '\0' into a tree, field by field from left to right,
// reading bracket groups and function arguments by nested calls at depth + 1. Returns nullptr on
// empty text, too deep nesting or any error, after freeing all it built.
BinaryTreeNode *Build(Parser &p, int begin, int depth)
{
    const int quiet = p.quiet;
    char *s = p.text;
    // An empty group "()" or an empty argument ends here, which callers count as failure.
    if (!s[begin]) return nullptr;
    if (depth > VKR_EXP_MAX_NESTING) {
        TooDeep(p);
        return nullptr;
    }
    Tree tree;
    // The function read last; the '(' after it decides whether its arguments are split at commas.
    BinaryTreeNode *pending = nullptr;
    // Kind of the previous field, a bracket group counting as EXP_TOKEN and a call with split
    // arguments as EXP_FUNCTION, so that a '-' after either is binary.
    int lastKind = EXP_NONE;
    int pos = begin;
    bool failed = false;

    // The caret goes under the start of the field being read. loose is a node not yet linked into
    // the tree; the root is spared here because the whole tree is freed afterwards.
    auto fail = [&](const char *message, BinaryTreeNode *loose) {
        if (message) PrintErrorIndicator(quiet, message, s + pos, 0);
        if (loose && loose != tree.root) DestroyTree(loose);
        failed = true;
    };
    // A group read in place, marked bracketed; the build fails silently on an
    // empty or failed group.
    auto group = [&](int from, int to) -> BinaryTreeNode * {
        // Cutting at the ')' lets the nested Build see only the inside; bracketed keeps the group
        // one operand when later operators are placed.
        Cut cut(s, to);
        BinaryTreeNode *sub = Build(p, from, depth + 1);
        if (sub) sub->bracketed = 1;
        return sub;
    };
    // A group read first becomes the whole tree so far, as an operand.
    auto addGroup = [&](BinaryTreeNode *sub) {
        if (!tree.root) {
            tree.start(sub, true);
        } else if (!tree.addOperand(sub)) {
            fail("Unable to add string", sub);
        }
    };

    while (s[pos] && !failed) {
        const char *rest = s + pos;
        // Each field gets a fresh node; kinds that take no part in the tree free it again.
        BinaryTreeNode *node = GetBinaryTreePtr(nullptr);
        int last = 0, index = -1;
        double value = 0;
        GetNextField(quiet, &last, &index, node, &value, p.ntokens, p.tokens, rest);
        // start makes the node the root provisionally; '(' and a leading '+' undo that below.
        bool first = tree.root == nullptr;
        if (first) tree.start(node, false);
        // True when this field ends the text, so an operator here would lack a right operand.
        bool nothingAfter = rest[last + 1] == '\0';
        int next = pos + last + 1;
        int kind = node->kind;

        switch (kind) {
        // For EXP_NONE GetNextField has already printed a message; a ')' here has no '(' opened in
        // this text, since groups are read whole.
        case EXP_NONE:
        case EXP_RBRACKET:
            fail(nullptr, node);
            break;
        case EXP_FUNCTION:
            // pending is set for one-argument functions too; their '(' takes the ordinary group
            // path and the group becomes the function's right child.
            if (first) tree.spineEnd = node;
            else if (!tree.addFunction(node)) {
                fail("Missing operator", node);
                break;
            }
            pending = node;
            break;
        case EXP_TOKEN:
        case EXP_CONSTANT:
            if (first) tree.spineEnd = node;
            else if (!tree.addOperand(node)) fail("Missing operator or function", node);
            break;
        case EXP_LBRACKET: {
            int close = PosCorresCloseBrack(s, pos);
            if (close < 0) {
                fail(nullptr, node);
                break;
            }
            // The node read for "(" takes no part in the tree.
            if (first) tree.root = nullptr;
            std::free(node);
            // The Cut ends the text at the ')' while the arguments are read from pos + 1, so
            // offsets stay those of p.text.
            if (pending && (pending->nargs == 2 || pending->nargs == -1)) {
                BinaryTreeNode *function = pending;
                pending = nullptr;
                Cut cut(s, close);
                if (!FunctionArguments(p, function, pos + 1, depth)) {
                    fail(nullptr, nullptr);
                    break;
                }
                // The function gained children, so the right-link end moved below it.
                tree.rightmost = Rightmost(function);
                kind = EXP_FUNCTION;
            } else {
                BinaryTreeNode *sub = group(pos + 1, close);
                if (!sub) {
                    fail(nullptr, nullptr);
                    break;
                }
                addGroup(sub);
                if (failed) break;
                kind = EXP_TOKEN;
            }
            next = close + 1;
            break;
        }
        case EXP_MINUS:
            if (nothingAfter) {
                fail("Cannot add arithmetic operation", node);
            } else if (first) {
                node->kind = EXP_TIMES;
                node->left = GetConstant(node, -1.0);
            } else if (lastKind == EXP_FUNCTION || lastKind == EXP_TOKEN ||
                       lastKind == EXP_CONSTANT) {
                if (!tree.addOperator(node)) fail("Cannot add arithmetic operation", node);
            } else {
                // After another operator the operand is read as a bracket
                // group: a*-b+c is a*(-b)+c.
                std::free(node);
                // close is where the operand ends, and reading resumes there rather than past a
                // bracket.
                int close = PosCorresCloseImplicitBrack(s, pos);
                BinaryTreeNode *sub = group(pos, close);
                if (!sub) {
                    fail(nullptr, nullptr);
                    break;
                }
                addGroup(sub);
                if (failed) break;
                kind = EXP_TOKEN;
                next = close;
            }
            break;
        case EXP_NOT:
            // Only a leading '!' is accepted; it becomes 0 == x. With '==' at level 3, "!a+b"
            // reads as 0==(a+b), while "!a&&b" reads as (0==a)&&b.
            if (nothingAfter || !first) {
                fail("Cannot add arithmetic operation", node);
            } else {
                node->kind = EXP_EQ;
                node->left = GetConstant(node, 0.0);
            }
            break;
        case EXP_PLUS:
            // A leading '+' is dropped and the next field is read as the first. Elsewhere '+' is
            // always binary, so "a*+b" fails as two operators in a row.
            if (first) {
                tree.root = nullptr;
                std::free(node);
            } else if (nothingAfter || !tree.addOperator(node)) {
                fail("Cannot add arithmetic operation", node);
            }
            break;
        // FunctionArguments splits commas off before its arguments are built, so a comma reaching
        // here is outside any argument list.
        case EXP_COMMA:
            fail("Character `,' not valid in this string", node);
            break;
        default:
            // The remaining binary operators, which may neither start nor end the text.
            if (first || nothingAfter || !tree.addOperator(node))
                fail("Cannot add arithmetic operation", node);
            break;
        }
        if (failed) break;
        lastKind = kind;
        if (tree.root) tree.root->lastKind = kind;
        pos = next;
    }
    if (failed) {
        // Nodes of groups and arguments already linked into the tree are freed with it.
        DestroyTree(tree.root);
        return nullptr;
    }
    return tree.root;
}

}  // namespace
