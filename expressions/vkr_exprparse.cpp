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
#include "runtime/vkr_strings.h"

namespace {

struct FunctionInfo {
    const char *name;
    int nargs;
};

const FunctionInfo kFunctions[EXPF_COUNT] = {
    {"sin", 1},   {"cos", 1},   {"tan", 1},   {"asin", 1},   {"acos", 1},  {"atan", 1},
    {"atan2", 2}, {"abs", 1},   {"fabs", 1},  {"sqrt", 1},   {"exp", 1},   {"log", 1},
    {"log10", 1}, {"max", -1},  {"min", -1},  {"sinh", 1},   {"cosh", 1},  {"tanh", 1},
    {"asinh", 1}, {"acosh", 1}, {"atanh", 1}, {"sign", 2},   {"lsqrta", 2}, {"mod", 2},
    {"floor", 1}, {"ceil", 1},  {"round", 1}, {"smin", 2},   {"smax", 2},  {"sabs", 2},
};

bool IsIdentChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Precedence, lowest first; 0 for what is not a binary operator.
int Level(int kind)
{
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

BinaryTreeNode *Rightmost(BinaryTreeNode *node)
{
    while (node->right) node = node->right;
    return node;
}

char *DupOrDie(const char *text, const char *where)
{
    char *s = strdup(text);
    if (!s) MemoryError(where);
    return s;
}

}  // namespace

extern "C" {

const char *ExpFunctionName(int function)
{
    return function >= 0 && function < EXPF_COUNT ? kFunctions[function].name : nullptr;
}

int ExpFunctionArgs(int function)
{
    return function >= 0 && function < EXPF_COUNT ? kFunctions[function].nargs : 0;
}

BinaryTreeNode *GetBinaryTreePtr(BinaryTreeNode *parent)
{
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
    node->nargs = ExpFunctionArgs(function);
    return node;
}

void DestroyTree(BinaryTreeNode *node)
{
    if (!node) return;
    DestroyTree(node->left);
    DestroyTree(node->right);
    std::free(node);
}

void PrintErrorIndicator(int quiet, const char *message, const char *text, int position)
{
    if (quiet) return;
    vkrfprintf(stderr, "\n\n%s\n%s\n", message, text);
    vkrfprintf(stderr, "%*s^\n\n", position, "");
}

void BeQuiet(void) { vkrfprintf(stderr, "BeQuiet is now obsolete\n"); }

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
        if (!IsDigit(text[i])) return 0;
        int digits = 0;
        while (digits < 3 && IsDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    char *buf = static_cast<char *>(std::malloc(static_cast<size_t>(i) + 1));
    if (!buf) MemoryError("IsConstant");
    for (int k = 0; k < i; ++k) buf[k] = (text[k] == 'd' || text[k] == 'D') ? 'e' : text[k];
    buf[i] = '\0';
    char *end = nullptr;
    double v = std::strtod(buf, &end);
    bool read = end != buf;
    std::free(buf);
    if (!read) return 0;
    *value = v;
    *last = i - 1;
    return 1;
}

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

void GetNextField(int quiet, int *last, int *index, BinaryTreeNode *node, double *value,
                  int ntokens, const char *const *tokens, const char *text)
{
    node->kind = EXP_NONE;
    node->index = -1;
    *index = -1;
    *last = 0;
    auto set = [&](int kind, int lastPos) {
        node->kind = kind;
        *last = lastPos;
    };
    char c = text[0];
    char d = c ? text[1] : '\0';
    switch (c) {
    case '(': set(EXP_LBRACKET, 0); return;
    case ')': set(EXP_RBRACKET, 0); return;
    case '+': set(EXP_PLUS, 0); return;
    case '-': set(EXP_MINUS, 0); return;
    default: break;
    }
    if (c == '*' && d == '*') return set(EXP_POWER, 1);
    if (c == '^') return set(EXP_POWER, 0);
    if (c == '*') return set(EXP_TIMES, 0);
    if (c == '/') return set(EXP_DIVIDE, 0);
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
    for (int f = 0; f < EXPF_COUNT; ++f) {
        size_t len = std::strlen(kFunctions[f].name);
        if (len < rest && strncasecmp(text, kFunctions[f].name, len) == 0 && text[len] == '(') {
            set(EXP_FUNCTION, static_cast<int>(len) - 1);
            node->index = f;
            node->nargs = kFunctions[f].nargs;
            *index = f;
            return;
        }
    }
    if (c == ',') return set(EXP_COMMA, 0);
    if (strncasecmp(text, "pi", 2) == 0 && !IsIdentChar(text[2])) {
        set(EXP_CONSTANT, 1);
        node->value = *value = 3.141592653589793;
        return;
    }
    int pos = 0, idx = -1;
    if (IsTokenInString(text, tokens, ntokens, &pos, &idx)) {
        set(EXP_TOKEN, pos);
        node->index = *index = idx;
        return;
    }
    int gcount = 0;
    char **gnames = GetGlobalParamTokens(&gcount);
    if (IsTokenInString(text, gnames, gcount, &pos, &idx)) {
        if (IsGlobalParamValid(idx)) {
            double *gvalues = GetGlobalParamValues(&gcount);
            set(EXP_CONSTANT, pos);
            node->value = *value = gvalues[idx];
            node->index = *index = idx;
            return;
        }
    } else {
        double v = 0;
        if (IsConstant(text, &pos, &v)) {
            set(EXP_CONSTANT, pos);
            node->value = *value = v;
            return;
        }
    }
    PrintErrorIndicator(quiet, "Cannot extract a valid token from the string", text, 0);
}

int IsArithOp(int kind)
{
    return (kind >= EXP_PLUS && kind <= EXP_POWER) || (kind >= EXP_GT && kind <= EXP_NOT);
}

int AddFunction(BinaryTreeNode *root, BinaryTreeNode *function)
{
    BinaryTreeNode *at = Rightmost(root);
    if (!IsArithOp(at->kind)) return 0;
    at->right = function;
    function->parent = at;
    return 1;
}

int AddVariableOrConstant(BinaryTreeNode *root, BinaryTreeNode *node)
{
    BinaryTreeNode *at = Rightmost(root);
    if (!IsArithOp(at->kind) && at->kind != EXP_FUNCTION) return 0;
    at->right = node;
    node->parent = at;
    return 1;
}

void MovePtrToLeft(BinaryTreeNode *stop, BinaryTreeNode *op)
{
    BinaryTreeNode *parent = stop->parent;
    op->left = stop;
    stop->parent = op;
    op->parent = parent;
    if (parent) parent->right = op;
}

int AddArithOp(BinaryTreeNode **root, BinaryTreeNode *op)
{
    if (IsArithOp(Rightmost(*root)->kind)) return 0;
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
    if (IsArithOp(node->kind) && !node->left) return 0;
    MovePtrToLeft(node, op);
    BinaryTreeNode *top = op;
    while (top->parent) top = top->parent;
    *root = top;
    return 1;
}

int PosCorresCloseBrack(const char *text, int open)
{
    int depth = 0;
    for (int i = open; text[i]; ++i) {
        if (text[i] == '(') ++depth;
        else if (text[i] == ')' && --depth == 0) return i;
    }
    return -1;
}

int PosCorresCloseImplicitBrack(const char *text, int minus)
{
    int j = minus + 1;
    while (text[j] && (std::isalnum(static_cast<unsigned char>(text[j])) ||
                       std::strchr(".e^_/", text[j])))
        ++j;
    return j;
}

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
    int nargs = function->nargs;
    if (nargs != 2 && nargs != -1) {
        vkrfprintf(stderr,
                   "\n\nA function may have 2 arguments or a variable number of arguments only.\n\n");
        vkrfprintf(stderr, "Scanning \"%s\"\n\n", group);
        return 0;
    }
    int len = static_cast<int>(std::strlen(group));
    if (len < 3) {
        PrintErrorIndicator(quiet, "Error in function arguments", group, 0);
        return 0;
    }
    std::vector<std::string> args;
    int pos = 0;
    for (;;) {
        int end = EndOfArg(group, pos);
        if (end < 0) {
            PrintErrorIndicator(quiet, "Cannot find a valid fuction argument in string", group, 0);
            PrintErrorIndicator(quiet, "Unable to process function arguments.", group, 0);
            return 0;
        }
        args.emplace_back(group + pos, group + end);
        if (group[end] != ',') break;
        pos = end + 1;
        if (pos == len) {
            args.emplace_back();
            break;
        }
    }
    if (nargs == 2) {
        if (args.size() > 2) {
            PrintErrorIndicator(quiet, "Too many arguments for function.", group, 0);
            return 0;
        }
        if (args.size() < 2 || args[1].empty()) {
            vkrfprintf(stderr, "\nUnable to deal with function arguments.\n");
            return 0;
        }
        BinaryTreeNode *a = BuildTree(quiet, args[0].c_str(), ntokens, tokens);
        if (!a) return 0;
        BinaryTreeNode *b = BuildTree(quiet, args[1].c_str(), ntokens, tokens);
        if (!b) {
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
        BinaryTreeNode *arg = BuildTree(quiet, args[i].c_str(), ntokens, tokens);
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

BinaryTreeNode *BuildTree(int quiet, const char *text, int ntokens, const char *const *tokens)
{
    if (!text || !*text) return nullptr;
    char *s = DupOrDie(text, "BuildTree");
    BinaryTreeNode *root = nullptr;
    BinaryTreeNode *pending = nullptr;
    int lastKind = EXP_NONE;
    int pos = 0;
    bool failed = false;

    auto fail = [&](const char *message, BinaryTreeNode *loose) {
        if (message) PrintErrorIndicator(quiet, message, s + pos, 0);
        if (loose && loose != root) DestroyTree(loose);
        failed = true;
    };

    while (s[pos] && !failed) {
        const char *rest = s + pos;
        BinaryTreeNode *node = GetBinaryTreePtr(nullptr);
        int last = 0, index = -1;
        double value = 0;
        GetNextField(quiet, &last, &index, node, &value, ntokens, tokens, rest);
        bool first = root == nullptr;
        if (first) root = node;
        bool nothingAfter = rest[last + 1] == '\0';
        int next = pos + last + 1;
        int kind = node->kind;

        switch (kind) {
        case EXP_NONE:
        case EXP_RBRACKET:
            fail(nullptr, node);
            break;
        case EXP_FUNCTION:
            if (!first && !AddFunction(root, node)) {
                fail("Missing operator", node);
                break;
            }
            pending = node;
            break;
        case EXP_TOKEN:
        case EXP_CONSTANT:
            if (!first && !AddVariableOrConstant(root, node)) fail("Missing operator or function", node);
            break;
        case EXP_LBRACKET: {
            int close = PosCorresCloseBrack(s, pos);
            if (close < 0) {
                fail(nullptr, node);
                break;
            }
            std::string group(s + pos + 1, s + close);
            // The node read for "(" takes no part in the tree.
            if (first) root = nullptr;
            std::free(node);
            if (pending && (pending->nargs == 2 || pending->nargs == -1)) {
                BinaryTreeNode *function = pending;
                pending = nullptr;
                if (!DealWithFunArgs(quiet, function, group.c_str(), ntokens, tokens)) {
                    fail(nullptr, nullptr);
                    break;
                }
                kind = EXP_FUNCTION;
            } else {
                BinaryTreeNode *sub = BuildTree(quiet, group.c_str(), ntokens, tokens);
                if (!sub) {
                    fail(nullptr, nullptr);
                    break;
                }
                sub->bracketed = 1;
                if (!root) {
                    root = sub;
                } else if (!AddVariableOrConstant(root, sub)) {
                    fail("Unable to add string", sub);
                    break;
                }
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
                if (!AddArithOp(&root, node)) fail("Cannot add arithmetic operation", node);
            } else {
                // After another operator the operand is wrapped: a*-b+c is a*(-b)+c.
                std::free(node);
                int close = PosCorresCloseImplicitBrack(s, pos);
                char *wrapped = InsertBrackets(s, pos, close);
                if (!wrapped) MemoryError("BuildTree");
                std::free(s);
                s = wrapped;
                continue;
            }
            break;
        case EXP_NOT:
            if (nothingAfter || !first) {
                fail("Cannot add arithmetic operation", node);
            } else {
                node->kind = EXP_EQ;
                node->left = GetConstant(node, 0.0);
            }
            break;
        case EXP_PLUS:
            if (first) {
                root = nullptr;
                std::free(node);
            } else if (nothingAfter || !AddArithOp(&root, node)) {
                fail("Cannot add arithmetic operation", node);
            }
            break;
        case EXP_COMMA:
            fail("Character `,' not valid in this string", node);
            break;
        default:
            if (first || nothingAfter || !AddArithOp(&root, node))
                fail("Cannot add arithmetic operation", node);
            break;
        }
        if (failed) break;
        lastKind = kind;
        if (root) root->lastKind = kind;
        pos = next;
    }
    std::free(s);
    if (failed) {
        DestroyTree(root);
        return nullptr;
    }
    return root;
}

}  // extern "C"
