// The per-system expression table and the evaluation of stored expressions.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "expressions/vkr_discfuncs.h"
#include "expressions/vkr_expr.h"
#include "expressions/vkr_limiters.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_system.h"

// For example asin(1.5) gives 1 and sqrt(-4) gives -1. A NaN fails every comparison, so it falls
// on the side the final branch of each case picks.
int ExpDomainSide(int function, double v)
{
    switch (function) {
    case EXPF_ASIN:
    case EXPF_ACOS: return v >= -1 && v <= 1 ? 0 : (v < -1 ? -1 : 1);
    case EXPF_SQRT: return v >= 0 ? 0 : -1;
    case EXPF_LOG:
    case EXPF_LOG10: return v > 0 ? 0 : -1;
    case EXPF_ACOSH: return v >= 1 ? 0 : -1;
    case EXPF_ATANH: return v > -1 && v < 1 ? 0 : (v <= -1 ? -1 : 1);
    default: return 0;
    }
}

// The edge values make asin and acos of side ±1 give their end angles, ±π/2 and 0 or π.
double ExpDomainValue(int function, double v, int side)
{
    switch (function) {
    case EXPF_ASIN: return std::asin(side ? side : v);
    case EXPF_ACOS: return std::acos(side ? side : v);
    case EXPF_SQRT: return side ? 0 : std::sqrt(v);
    case EXPF_LOG: return side ? -1e30 : std::log(v);
    case EXPF_LOG10: return side ? -1e30 : std::log10(v);
    case EXPF_ACOSH: return side ? 0 : std::acosh(v);
    case EXPF_ATANH: return side ? side * 1e30 : std::atanh(v);
    default: return v;
    }
}

double ExpQuotient(double a, double b, bool *failed)
{
    *failed = b == 0;
    if (*failed) return a > 0 ? 1e30 : -1e30;
    return a / b;
}

// 0 ^ 0 is not caught by the first test and comes from pow, which gives 1. (-8) ^ (1/3) has no
// finite pow result, so it is marked failed and returns 0.
double ExpPower(double a, double b, bool *failed)
{
    *failed = false;
    if (b == 0 && a != 0) return 1;
    double r = std::pow(a, b);
    if (std::isfinite(r)) return r;
    *failed = true;
    return (a == 0 && b < 0) ? 1e30 : 0;
}

namespace {

const char kNoTree[] = "No binary tree created with this index\n";

// What stays the same through one evaluation: read once, not per node.
struct EvalContext {
    const double *values;
    int *ok;
    int *changed;
    int quiet;
    int handling;
    bool free;      // old flag 0: domain edges store their side
    // isprint_() at the start of the evaluation. Quotient, power and small-modulo failures count
    // as errors only in these evaluations.
    bool printing;
};

// Only raises the flag. Finish passes it to disloc_ once per evaluation, not once per node.
void Changed(const EvalContext &c) { *c.changed = 1; }

// A branch is stored in a free evaluation, without discontinuity handling,
// and on the node's first evaluation; otherwise it is held.
bool Stores(const BinaryTreeNode *n, const EvalContext &c)
{
    return c.handling == 0 || c.free || !n->latched;
}

void Store(BinaryTreeNode *n, double branch)
{
    n->branch = branch;
    n->latched = 1;
}

// Clears ok, prints unless the quiet level is 2, and stores the side so that held evaluations
// compare against it.
void DomainError(BinaryTreeNode *n, const EvalContext &c, double v, double side)
{
    *c.ok = 0;
    if (c.quiet < 2)
        vkrfprintf(stderr, "\n\nExpression evaluation error : unable to compute %s(%lf)\n",
                   ExpFunctionName(n->index), v);
    Store(n, side);
}

// Outside a function's domain: an error with the side stored in a free
// evaluation, a reported change when the held side (0 inside) differs in a
// held one.
void OutsideDomain(BinaryTreeNode *n, const EvalContext &c, double v, int side)
{
    if (c.free) {
        DomainError(n, c, v, side);
    } else if (!n->latched) {
        Store(n, side);
    } else if (c.quiet < 2 && n->branch != side) {
        Changed(c);
    }
}

// Prints the message with the unknown number and exits with status 1.
VKR_NORETURN void Undefined(const char *format, int what)
{
    vkrfprintf(stderr, format, what);
    vkrfprintf(stderr, "\nTerminating program.\n");
    VkrExit(1);
}


// Comparisons store 0 or 1. EQ and NE store the three-way sign of a − b, so that a held branch can
// detect a move away from equality in either direction. The result always comes from the held
// branch: with x > 0 held at 1, x = -0.1 still returns 1 and reports a change.
double EvalSwitch(BinaryTreeNode *n, double a, double b, const EvalContext &c)
{
    double now;
    switch (n->kind) {
    case EXP_GT: now = a > b; break;
    case EXP_GE: now = a >= b; break;
    case EXP_LT: now = a < b; break;
    case EXP_LE: now = a <= b; break;
    case EXP_EQ:
    case EXP_NE: now = a < b ? -1 : (a == b ? 0 : 1); break;
    case EXP_AND: now = a != 0 && b != 0; break;
    default: now = a != 0 || b != 0; break;
    }
    if (Stores(n, c)) {
        Store(n, now);
    } else {
        double held = n->branch;
        bool change;
        switch (n->kind) {
        case EXP_GT: change = (held == 1 && a <= b) || (held == 0 && a > b); break;
        case EXP_GE: change = (held == 1 && a < b) || (held == 0 && a >= b); break;
        case EXP_LT: change = (held == 1 && a >= b) || (held == 0 && a < b); break;
        case EXP_LE: change = (held == 1 && a > b) || (held == 0 && a <= b); break;
        case EXP_EQ:
        case EXP_NE:
            change = (held == 0 && a != b) || (held == -1 && a >= b) || (held == 1 && a <= b);
            break;
        default: change = held != now; break;
        }
        if (change) Changed(c);
    }
    // Equality is true only while the held sign is 0, and NE is its negation.
    if (n->kind == EXP_EQ) return n->branch == 0 ? 1 : 0;
    if (n->kind == EXP_NE) return n->branch == 0 ? 0 : 1;
    return n->branch;
}

// A function of its evaluated arguments (0 for an absent one).
double EvalFunction(BinaryTreeNode *n, double a, double b, const EvalContext &c)
{
    // A one-argument function's value arrives in b, since Eval passes the right child's value
    // there and evaluates that child first.
    double v = b;
    switch (n->index) {
    case EXPF_SIN: return std::sin(v);
    case EXPF_COS: return std::cos(v);
    case EXPF_TAN: return std::tan(v);
    case EXPF_ATAN: return std::atan(v);
    case EXPF_EXP: return std::exp(v);
    case EXPF_SINH: return std::sinh(v);
    case EXPF_COSH: return std::cosh(v);
    case EXPF_TANH: return std::tanh(v);
    case EXPF_ASINH: return std::asinh(v);
    case EXPF_ATAN2: return std::atan2(a, b);
    case EXPF_ABS:
    case EXPF_FABS:
        if (Stores(n, c)) Store(n, v >= 0 ? 1 : 0);
        else if ((n->branch == 1 && v < 0) || (n->branch == 0 && v >= 0)) Changed(c);
        return n->branch == 1 ? v : -v;
    case EXPF_MAX:
    case EXPF_MIN:
        // With no left child only one argument was given, and it is returned unchanged.
        if (!n->left) return v;
        // Branch 1 means b <= a. For max(3, 5): 5 <= 3 fails, so the branch is -1 and b = 5 is
        // returned; min returns the other operand.
        if (Stores(n, c)) Store(n, b <= a ? 1 : -1);
        else if ((n->branch == 1 && a < b) || (n->branch == -1 && b <= a)) Changed(c);
        if (n->index == EXPF_MAX) return n->branch == 1 ? a : b;
        return n->branch == 1 ? b : a;
    case EXPF_SIGN:
        if (Stores(n, c)) Store(n, b >= 0 ? 1 : 0);
        else if ((n->branch == 1 && b < 0) || (n->branch == 0 && b >= 0)) Changed(c);
        // |a| with the sign of b, where b = 0 counts as positive.
        return n->branch == 1 ? std::fabs(a) : -std::fabs(a);
    case EXPF_FLOOR:
    case EXPF_CEIL:
    case EXPF_ROUND: {
        double r = n->index == EXPF_FLOOR ? std::floor(v)
                   : n->index == EXPF_CEIL ? std::ceil(v)
                                           : vkrround_(&v);
        // A held rounding keeps its stored integer: floor held at 2 with v = 3.1 returns 2 and
        // reports the change.
        if (Stores(n, c)) Store(n, r);
        else if (n->branch != r) Changed(c);
        return n->branch;
    }
    case EXPF_LSQRTA: {
        // handle is 0 on the node's first evaluation, so lsqrtadh_ picks a branch then. Later
        // calls follow the expression's handling mode.
        int branch = static_cast<int>(n->branch);
        int handle = n->latched ? c.handling : 0;
        double r = lsqrtadh_(&a, &b, &branch, &handle);
        Store(n, branch);
        return r;
    }
    case EXPF_MOD: {
        // A modulus below 1e-6 is an error only in printing evaluations. A NaN modulus goes on to
        // modulodh_, which returns a unfolded for a width that is not positive.
        if (b >= 1e-6 || std::isnan(b) || !c.printing) {
            if (!std::isfinite(a)) {
                *c.ok = 0;
                if (c.quiet < 2)
                    vkrfprintf(stderr,
                               "\n\nExpression evaluation error : unable to compute %s(%lf)\n",
                               "mod", a);
                return a;
            }
            // The revolution count is carried in the node's branch field, so held evaluations keep
            // counting from the same place.
            double revolutions = n->latched ? n->branch : 0;
            int handle = n->latched ? c.handling : 0;
            double offset = 0, lo = 0;
            double r = modulodh_(&a, &offset, &lo, &b, &revolutions, &handle);
            Store(n, revolutions);
            return r;
        }
        *c.ok = 0;
        if (c.quiet < 2)
            vkrfprintf(stderr, "\n\nExpression evaluation error : too small or negative modulo %f\n",
                       b);
        return a;
    }
    case EXPF_SMIN: {
        // The band scales with the bound: b = 0 gives 1e-6 and b = 100 gives 1.01e-4.
        double band = (std::fabs(b) + 1) * 1e-6;
        return sulimit_(&a, &b, &band);
    }
    case EXPF_SMAX: {
        double band = (std::fabs(b) + 1) * 1e-6;
        return sllimit_(&a, &b, &band);
    }
    case EXPF_SABS: return sabs_(&a, &b);
    case EXPF_ASIN:
    case EXPF_ACOS:
    case EXPF_SQRT:
    case EXPF_LOG:
    case EXPF_LOG10:
    case EXPF_ACOSH:
    case EXPF_ATANH: {
        // Inside the domain the stored side is 0, so a later held evaluation past the edge counts
        // as a change.
        int side = ExpDomainSide(n->index, v);
        if (side == 0) {
            Store(n, 0);
            return ExpDomainValue(n->index, v, 0);
        }
        OutsideDomain(n, c, v, side);
        // Past its edge the square root goes on with the sign changed.
        return n->index == EXPF_SQRT ? -std::sqrt(-v) : ExpDomainValue(n->index, v, side);
    }
    default:
        Undefined("\nEvaluateTree : function index %d not defined.", n->index);
    }
}

double EvalBinary(BinaryTreeNode *n, double a, double b, const EvalContext &c)
{
    switch (n->kind) {
    case EXP_PLUS: return a + b;
    case EXP_MINUS: return a - b;
    case EXP_TIMES: return a * b;
    case EXP_DIVIDE:
    case EXP_POWER: {
        bool failed;
        double r = n->kind == EXP_DIVIDE ? ExpQuotient(a, b, &failed) : ExpPower(a, b, &failed);
        // An error of printing evaluations only, unless a change already
        // voids this one.
        if (failed && c.printing && !*c.changed) {
            *c.ok = 0;
            if (c.quiet < 2 && n->kind == EXP_DIVIDE)
                vkrfprintf(stderr, "\n\nExpression evaluation error : attempt to divide by zero.\n");
            else if (c.quiet < 2)
                vkrfprintf(stderr,
                           "\n\nExpression evaluation error : unable to raise %lf to power %lf\n",
                           a, b);
        }
        return r;
    }
    default: return EvalSwitch(n, a, b, c);
    }
}

// The child evaluated first: a function's second (or only) argument, a
// guarded product's switch, otherwise the left operand.
BinaryTreeNode *FirstChild(const BinaryTreeNode *n)
{
    if (n->kind == EXP_FUNCTION) return n->right ? n->right : n->left;
    if (n->kind == EXP_TIMES && n->guarded) return n->guarded == 1 ? n->left : n->right;
    return n->left;
}

// The walk of a tree without recursion, so that no depth exhausts the stack,
// and without storage: each node is left through its parent link, and an
// operator keeps the value of its first operand in its own value field
// (which only constants use) while the second is evaluated.
double Eval(BinaryTreeNode *top, const EvalContext &c)
{
    BinaryTreeNode *n = top;
    double v = 0;
    for (;;) {
        // Down to the first leaf.
        for (;;) {
            switch (n->kind) {
            // The token's index selects from the caller's values, so the array needs an entry for
            // each token of the expression.
            case EXP_TOKEN: v = c.values[n->index]; break;
            case EXP_CONSTANT: v = n->value; break;
            case EXP_FUNCTION:
                // A function without arguments is evaluated as soon as it is reached, like a leaf.
                if (!n->left && !n->right) v = EvalFunction(n, 0, 0, c);
                break;
            case EXP_PLUS: case EXP_MINUS: case EXP_TIMES: case EXP_DIVIDE: case EXP_POWER:
            case EXP_GT: case EXP_GE: case EXP_LT: case EXP_LE:
            case EXP_EQ: case EXP_NE: case EXP_AND: case EXP_OR:
                break;
            default: Undefined("\nEvaluateTree : tree type %d not defined.", n->kind);
            }
            // Tokens and constants end the descent, and so does a function with no child.
            BinaryTreeNode *first = n->kind == EXP_TOKEN || n->kind == EXP_CONSTANT ? nullptr : FirstChild(n);
            if (!first) break;
            n = first;
        }
        // Up while the node's parent has both its operands.
        for (;;) {
            // Reaching the starting node ends the walk with its value in v.
            if (n == top) return v;
            BinaryTreeNode *p = n->parent;
            BinaryTreeNode *second = nullptr;
            if (p->kind == EXP_FUNCTION) {
                // Of two arguments the right is evaluated first and parked in the function's value
                // field, then the left.
                if (n == p->right && p->left) {
                    p->value = v;
                    second = p->left;
                } else {
                    // From the left child: a is the left value and b the parked right one, or 0
                    // without one. From a lone right child, b alone is set.
                    v = n == p->right ? EvalFunction(p, 0, v, c) : EvalFunction(p, v, p->right ? p->value : 0, c);
                }
            } else if (p->kind == EXP_TIMES && p->guarded) {
                BinaryTreeNode *sw = p->guarded == 1 ? p->left : p->right;
                if (n == sw) {
                    // A switch of 0 skips the other factor, the branch not taken.
                    if (v != 0) {
                        p->value = v;
                        second = p->guarded == 1 ? p->right : p->left;
                    } else {
                        // A zero switch gives a zero product without evaluating the other factor,
                        // so its errors and branch changes are never seen.
                        v = 0;
                    }
                } else {
                    // The other factor times the parked nonzero switch.
                    v = p->value * v;
                }
            } else if (n == p->left) {
                p->value = v;
                second = p->right;
            } else {
                v = EvalBinary(p, p->value, v, c);
            }
            n = p;
            if (second) {
                n = second;
                break;
            }
        }
    }
}

// Looked up once per process and cached in a static, so every system uses the same property slot.
int PropertyIndex()
{
    static int index = -1;
    if (index < 0) index = VkrGetPropertyIndex("BINARYTREE");
    return index;
}

// Null for no forest, an index out of range, or a freed slot.
MasterExp *Slot(Forest *f, int index)
{
    if (!f || index < 0 || index >= f->count || !f->slots[index].tree) return nullptr;
    return &f->slots[index];
}

// *forest is set even when the index is reported as invalid.
MasterExp *SlotOrReport(const int *index, const char *caller, Forest **forest = nullptr)
{
    Forest *f = GetForest();
    MasterExp *m = Slot(f, *index);
    if (!m) {
        vkrfprintf(stderr, "Call to %s with invalid index %d\n", caller, *index);
        vkrfprintf(stderr, kNoTree);
    }
    if (forest) *forest = f;
    return m;
}

// ok and changed are reset before each evaluation, so they describe only this one.
double EvaluateSlot(Forest *f, MasterExp *m, BinaryTreeNode *tree, const double *values, int *ok,
                    int *changed)
{
    *ok = 1;
    *changed = 0;
    return EvaluateTree(tree, values, ok, changed, f->quiet, m->handleDisc);
}

// The common end of expeval_, expevald_ and expevald2_.
int Finish(Forest *f, MasterExp *m, const double *values, int ok, int changed, bool failed)
{
    // The token values are shown on failure unless the quiet level is 2. A change goes to disloc_
    // even when the evaluation failed.
    if ((!ok || failed) && f->quiet <= 1) ShowTokensAndValues(m, values, stderr);
    if (changed) disloc_(&changed);
    return ok;
}

// Derivatives and unit powers recurse over the tree; deeper trees are
// refused with a message.
bool ShallowEnough(const BinaryTreeNode *tree, const char *caller)
{
    int depth = ExpTreeDepth(tree);
    if (depth <= VKR_EXP_MAX_DERIVATIVE_DEPTH) return true;
    vkrfprintf(stderr, "%s: the expression is %d levels deep, more than the %d that can be handled.\n", caller,
               depth, VKR_EXP_MAX_DERIVATIVE_DEPTH);
    return false;
}

// ok comes only from the simplification, which starts from 1.
BinaryTreeNode *Derivative(BinaryTreeNode *tree, int k, int quiet, int *ok)
{
    BinaryTreeNode *d = DifferentiateBinaryTree(tree, k, nullptr, quiet);
    *ok = 1;
    LocalSimplifyTree(d, ok, quiet);
    return d;
}

// At least one entry is allocated, so zero tokens still give a non-null array. Null entries mark
// derivatives not yet built.
BinaryTreeNode **NewTreeArray(int n)
{
    auto **a = static_cast<BinaryTreeNode **>(std::calloc(n > 0 ? n : 1, sizeof(BinaryTreeNode *)));
    if (!a) MemoryError("CheckExpression");
    return a;
}

// Tokens are checked first, then the text, its characters, brackets and nesting, then the tree is
// built and simplified. A slot is taken only after all of these succeed, so each failure returns
// -1 with nothing stored.
int StoreExpression(const char *text, int ntokens, const char *const *tokens, int testTokens, int quiet)
{
    Forest *f = GetForest();
    if (!f) return -1;
    // A negative count or a null list both mean no tokens.
    if (ntokens < 0 || !tokens) ntokens = 0;
    // The names as the parser matches them: without blanks when tested.
    std::vector<std::string> names;
    std::vector<const char *> ptrs(ntokens, nullptr);
    // The reserve keeps names from reallocating while it grows, which keeps the c_str pointers
    // already taken in ptrs valid.
    names.reserve(ntokens);
    for (int i = 0; i < ntokens; ++i) {
        if (testTokens) {
            if (!TokenOK(quiet, tokens[i])) return -1;
            names.push_back(vkr::withoutBlanks(tokens[i]));
            ptrs[i] = names.back().c_str();
        } else {
            ptrs[i] = tokens[i];
        }
    }
    if (!text || !*text) {
        vkrfprintf(stderr, "\n\nThere is no string.\n\n");
        return -1;
    }
    std::string compact = vkr::withoutBlanks(text);
    if (compact.empty()) {
        PrintErrorIndicator(quiet, "String contains only blank characters", text, 0);
        return -1;
    }
    if (!AllCharsLegal(quiet, compact.c_str()) || !BracketsOK(quiet, compact.c_str()) ||
        !ExpNestingOK(compact.c_str()))
        return -1;
    BinaryTreeNode *tree = BuildTree(quiet, compact.c_str(), ntokens, ptrs.data());
    if (!tree) return -1;
    int ok = 1;
    // Simplification uses the forest's quiet level, not the caller's. A failed simplification
    // discards the tree only at level 0, and at levels 1 and 2 the tree is stored anyway.
    LocalSimplifyTree(tree, &ok, f->quiet);
    if (!ok && f->quiet == 0) {
        DestroyTree(tree);
        return -1;
    }
    // The search starts at firstFree. For example, with slots 0 to 4 in use and 2 freed, firstFree
    // is 2 and that slot is reused.
    int index = f->firstFree < 0 ? 0 : f->firstFree;
    while (index < f->count && f->slots[index].tree) ++index;
    if (index == f->count) {
        if (f->count == f->capacity) {
            // Capacity grows 0, 8, 16, 32 and so on.
            int capacity = f->capacity < 8 ? 8 : 2 * f->capacity;
            auto *slots = static_cast<MasterExp *>(
                std::realloc(f->slots, static_cast<size_t>(capacity) * sizeof(MasterExp)));
            if (!slots) MemoryError("CheckExpression");
            f->slots = slots;
            f->capacity = capacity;
        }
        std::memset(&f->slots[index], 0, sizeof(MasterExp));
        // The end-of-run cleanup is installed when the first slot appears. It runs again after a
        // DestroyAllBinaryTrees has reset count to 0.
        if (++f->count == 1) VkrInstallAtEndPtr(DestroyAllBinaryTrees, f);
    }
    // Every slot below the one just taken is in use.
    f->firstFree = index + 1;
    MasterExp *m = &f->slots[index];
    // Each token name is duplicated with strdup and released by DestroyMasterExp.
    m->tokens = static_cast<char **>(std::calloc(ntokens > 0 ? ntokens : 1, sizeof(char *)));
    if (!m->tokens) MemoryError("CheckExpression");
    for (int i = 0; i < ntokens; ++i) {
        if (!ptrs[i]) continue;
        m->tokens[i] = strdup(ptrs[i]);
        if (!m->tokens[i]) MemoryError("CheckExpression");
    }
    m->ntokens = ntokens;
    // New expressions hold their branches in locked evaluations until exphandledisc_ changes this.
    m->handleDisc = 1;
    m->firstPartials = nullptr;
    m->secondPartials = nullptr;
    m->tree = tree;
    return index;
}

// Frees a stored expression; its slot is the first candidate of the next store.
void FreeSlot(Forest *f, int index)
{
    DestroyMasterExp(&f->slots[index]);
    if (index < f->firstFree) f->firstFree = index;
}

}  // namespace

extern "C" {

// Created on first use for the global system and kept in its property table. Without a system or a
// property table the result is null.
Forest *GetForest(void)
{
    VKRSystem *s = GetGlobalSystem();
    if (!s || !s->props) return nullptr;
    int index = PropertyIndex();
    auto *f = static_cast<Forest *>(s->props[index]);
    if (!f) {
        f = static_cast<Forest *>(std::calloc(1, sizeof(Forest)));
        if (!f) MemoryError("GetForest");
        s->props[index] = f;
    }
    return f;
}

void DeleteForest(Forest *forest)
{
    if (!forest) return;
    DestroyAllBinaryTrees(0, forest);
    std::free(forest);
}

// A slot whose tree is null is already free and is left alone. Clearing the tree at the end is
// what marks the slot free for Slot and StoreExpression.
void DestroyMasterExp(MasterExp *m)
{
    if (!m->tree) return;
    int n = m->ntokens;
    if (m->firstPartials)
        for (int i = 0; i < n; ++i) DestroyTree(m->firstPartials[i]);
    if (m->secondPartials)
        for (int i = 0; i < n * (n + 1) / 2; ++i) DestroyTree(m->secondPartials[i]);
    std::free(m->firstPartials);
    std::free(m->secondPartials);
    if (m->tokens)
        for (int i = 0; i < n; ++i) std::free(m->tokens[i]);
    std::free(m->tokens);
    DestroyTree(m->tree);
    m->firstPartials = m->secondPartials = nullptr;
    m->tokens = nullptr;
    m->tree = nullptr;
    m->ntokens = 0;
}

// The status argument is ignored. The table is emptied, but the Forest itself is kept.
void DestroyAllBinaryTrees(int status, void *forest)
{
    auto *f = static_cast<Forest *>(forest);
    if (!f) return;
    for (int i = 0; i < f->count; ++i) DestroyMasterExp(&f->slots[i]);
    std::free(f->slots);
    f->slots = nullptr;
    f->count = 0;
    f->capacity = 0;
    f->firstFree = 0;
}

int CheckExpressionAndTokensQuietly(void *system, const char *text, int ntokens,
                                    const char *const *tokens, int testTokens, int quiet)
{
    // Allocation failures of the strings and vectors are turned into MemoryError.
    try {
        return StoreExpression(text, ntokens, tokens, testTokens, quiet);
    } catch (const std::bad_alloc &) {
        MemoryError("CheckExpression");
    }
}

int CheckExpression(const char *text, int ntokens, const char *const *tokens)
{
    // Tokens are tested and stripped of blanks, and the quiet level is 0.
    return CheckExpressionAndTokensQuietly(nullptr, text, ntokens, tokens, 1, 0);
}

int CheckExpressionAndTokens(const char *text, int ntokens, const char *const *tokens,
                             int testTokens)
{
    return CheckExpressionAndTokensQuietly(nullptr, text, ntokens, tokens, testTokens, 0);
}

int CheckExpressionQuietly(void *system, const char *text, int ntokens, const char *const *tokens,
                           int quiet)
{
    return CheckExpressionAndTokensQuietly(system, text, ntokens, tokens, 1, quiet);
}

double EvaluateTree(BinaryTreeNode *node, const double *values, int *ok, int *changed, int quiet,
                    int handling)
{
    // The free and printing states are read once per evaluation rather than per node.
    EvalContext c{values, ok, changed, quiet, handling, getofg_() == 0, isprint_() != 0};
    return Eval(node, c);
}

// An invalid index ends the program. The ok result is dropped and no token values are shown, but a
// change still goes to disloc_.
double EvaluateExpression(int index, const double *values)
{
    Forest *f;
    MasterExp *m = SlotOrReport(&index, "EvaluateExpression", &f);
    if (!m) {
        vkrfprintf(stderr, "Terminating Program\n");
        VkrExit(1);
    }
    int ok, changed;
    double v = EvaluateSlot(f, m, m->tree, values, &ok, &changed);
    if (changed) disloc_(&changed);
    return v;
}

// Returns 1 on success and 0 for an invalid index or a failed evaluation. The result is written
// even when the evaluation fails.
int expeval_(const int *index, const double *values, double *result)
{
    Forest *f;
    MasterExp *m = SlotOrReport(index, "expeval", &f);
    if (!m) return 0;
    int ok, changed;
    *result = EvaluateSlot(f, m, m->tree, values, &ok, &changed);
    return Finish(f, m, values, ok, changed, false);
}

int expevald_(const int *index, const int *i, const double *values, double *result)
{
    Forest *f;
    MasterExp *m = SlotOrReport(index, "expevald", &f);
    if (!m) return 0;
    // The derivation index is 1-based, counting the expression's tokens.
    if (*i < 1 || *i > m->ntokens) {
        vkrfprintf(stderr, "Call to expevald with invalid derivation index %d\n", *i);
        return 0;
    }
    bool failed = false;
    if (!m->firstPartials) m->firstPartials = NewTreeArray(m->ntokens);
    BinaryTreeNode *&d = m->firstPartials[*i - 1];
    // Depth is checked only before a derivative is built for the first time.
    if (!d && !ShallowEnough(m->tree, "expevald")) return 0;
    if (!d) {
        int ok;
        // The derivative is cached even after a failed simplification, and that failure is
        // reported only on the call that builds it.
        d = Derivative(m->tree, *i - 1, f->quiet, &ok);
        if (!ok) {
            failed = true;
            if (f->quiet < 2)
                vkrfprintf(stderr, "expevald: erorr during expression simplification.\n");
        }
    }
    int ok, changed;
    *result = EvaluateSlot(f, m, d, values, &ok, &changed);
    return Finish(f, m, values, ok, changed, failed);
}

int expevald2_(const int *index, const int ij[2], const double *values, double *result)
{
    Forest *f;
    MasterExp *m = SlotOrReport(index, "expevald2", &f);
    if (!m) return 0;
    int n = m->ntokens;
    if (ij[0] < 1 || ij[0] > n || ij[1] < 1 || ij[1] > n) {
        vkrfprintf(stderr, "Call to expevald2 with invalid derivation indexes (%d and %d)\n", ij[0],
                   ij[1]);
        return 0;
    }
    // Ordering the pair makes ∂²/∂i∂j and ∂²/∂j∂i share one entry.
    int p = (ij[0] < ij[1] ? ij[0] : ij[1]) - 1;
    int q = (ij[0] < ij[1] ? ij[1] : ij[0]) - 1;
    bool failed = false;
    if (!m->secondPartials) m->secondPartials = NewTreeArray(n * (n + 1) / 2);
    // Packed index p·n + q − p(p+1)/2. For n = 3: (0,0) is 0, (0,2) is 2, (1,1) is 3, (1,2) is 4
    // and (2,2) is 5.
    BinaryTreeNode *&d = m->secondPartials[p * n + q - p * (p + 1) / 2];
    if (!d && !ShallowEnough(m->tree, "expevald2")) return 0;
    if (!d) {
        int ok1, ok2;
        BinaryTreeNode *first = Derivative(m->tree, p, f->quiet, &ok1);
        // The first derivative may be deeper than the expression, so it is checked before it is
        // differentiated again.
        if (!ShallowEnough(first, "expevald2")) {
            DestroyTree(first);
            return 0;
        }
        d = Derivative(first, q, f->quiet, &ok2);
        DestroyTree(first);
        failed = !ok1 || !ok2;
    }
    int ok, changed;
    *result = EvaluateSlot(f, m, d, values, &ok, &changed);
    return Finish(f, m, values, ok, changed, failed);
}

// A flag of 0 makes every evaluation store its branches, since Stores then always holds.
int exphandledisc_(const int *index, const int *flag)
{
    MasterExp *m = SlotOrReport(index, "exphandledisc");
    if (!m) return 0;
    if (*flag != 0 && *flag != 1) {
        vkrfprintf(stderr, "Call to exphandledisc with invalid argument\n");
        vkrfprintf(stderr, "handle_disc flag must be 1 or 0 and is %d.\n", *flag);
        return 0;
    }
    m->handleDisc = *flag;
    return 1;
}

// Levels 0 to 2 are accepted; others leave the level unchanged and return 0.
int expsetquieteval_(const int *level)
{
    if (*level < 0 || *level > 2) {
        vkrfprintf(stderr, "Call to expsetquieteval requires flag value in range [0,2].\n");
        return 0;
    }
    Forest *f = GetForest();
    if (!f) return 0;
    f->quiet = *level;
    return 1;
}

int expgetquieteval_(void)
{
    Forest *f = GetForest();
    return f ? f->quiet : 0;
}

int expfree_(const int *index)
{
    Forest *f;
    MasterExp *m = SlotOrReport(index, "expfree", &f);
    if (!m) return 0;
    // The freed slot becomes the first candidate for the next stored expression.
    FreeSlot(f, *index);
    return 1;
}

// Stores the text and then replaces its tree with each derivative in turn, without simplifying
// them. All indices are checked before any differentiation, and any failure frees the slot and
// returns -1.
int DifferExpression(const char *text, int ntokens, const char *const *tokens, const int *m,
                     const int *indices)
{
    int index = CheckExpressionAndTokens(text, ntokens, tokens, 1);
    if (index < 0) return -1;
    Forest *f = GetForest();
    MasterExp *slot = &f->slots[index];
    // A null count means no derivatives, so the stored expression itself is returned.
    int count = m ? *m : 0;
    int n = slot->ntokens;
    for (int j = 0; j < count; ++j) {
        if (indices[j] < 1 || indices[j] > n) {
            vkrfprintf(stderr, "The derivation index %d is %d and is out of range [1,%d]", j + 1,
                       indices[j], n);
            FreeSlot(f, index);
            return -1;
        }
    }
    for (int j = 0; j < count; ++j) {
        if (!ShallowEnough(slot->tree, "DifferExpression")) {
            FreeSlot(f, index);
            return -1;
        }
        BinaryTreeNode *d = DifferentiateBinaryTree(slot->tree, indices[j] - 1, nullptr, f->quiet);
        DestroyTree(slot->tree);
        slot->tree = d;
    }
    return index;
}

// Exponents combine: a product adds them, a quotient subtracts and a power multiplies. For example
// a^2/b with powers 1 and 1 gives 1·2 − 1 = 1. Sums and functions are refused.
int LocalEvaluateUnitPowers(const BinaryTreeNode *node, const int *powers, int *ok)
{
    if (!node) return 0;
    long long r;
    switch (node->kind) {
    case EXP_TOKEN: return powers[node->index];
    case EXP_CONSTANT:
        // Truncated toward zero; a value no int holds is refused.
        if (!(std::fabs(node->value) < 2147483648.0)) {
            *ok = 0;
            return 0;
        }
        return static_cast<int>(node->value);
    case EXP_TIMES:
        // The long long sum or product cannot overflow, so an int overflow is caught below. Both
        // sides are evaluated even after a failure.
        r = static_cast<long long>(LocalEvaluateUnitPowers(node->left, powers, ok)) +
            LocalEvaluateUnitPowers(node->right, powers, ok);
        break;
    case EXP_DIVIDE:
        r = static_cast<long long>(LocalEvaluateUnitPowers(node->left, powers, ok)) -
            LocalEvaluateUnitPowers(node->right, powers, ok);
        break;
    case EXP_POWER:
        r = static_cast<long long>(LocalEvaluateUnitPowers(node->left, powers, ok)) *
            LocalEvaluateUnitPowers(node->right, powers, ok);
        break;
    default:
        vkrfprintf(stderr, "\nLocalEvaluateUnitPowers : tree type %d not defined.", node->kind);
        *ok = 0;
        return 0;
    }
    if (r > INT_MAX || r < INT_MIN) {
        *ok = 0;
        return 0;
    }
    return static_cast<int>(r);
}

int EvaluateUnitPowers(int index, const int *powers, int *result)
{
    MasterExp *m = SlotOrReport(&index, "EvaluateUnitPowers");
    if (!m || !ShallowEnough(m->tree, "EvaluateUnitPowers")) return 0;
    int ok = 1;
    *result = LocalEvaluateUnitPowers(m->tree, powers, &ok);
    return ok;
}

// A token without a stored name is printed as an empty name.
void ShowTokensAndValues(const MasterExp *slot, const double *values, FILE *stream)
{
    vkrfprintf(stream, "Expression variables values :\n");
    for (int i = 0; i < slot->ntokens; ++i)
        vkrfprintf(stream, "%s = %lf\n", slot->tokens[i] ? slot->tokens[i] : "", values[i]);
}

}  // extern "C"
