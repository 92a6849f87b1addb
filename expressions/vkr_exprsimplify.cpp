// Simplification of expression trees and their symbolic partial derivatives.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "expressions/vkr_discfuncs.h"
#include "expressions/vkr_expr.h"
#include "runtime/vkr_messages.h"

namespace {

// Constant tests used by the folding and identity rules; the two-argument form compares with ==,
// so a NaN constant never matches any given value.
bool IsConst(const BinaryTreeNode *n) { return n && n->kind == EXP_CONSTANT; }
bool IsConst(const BinaryTreeNode *n, double v) { return IsConst(n) && n->value == v; }

// Counts as a switch any kind from EXP_GT through EXP_OR, so it relies on the comparison and
// logical kinds being contiguous in that order; such nodes take only the values 0 and 1.
bool IsSwitch(const BinaryTreeNode *n) { return n && n->kind >= EXP_GT && n->kind <= EXP_OR; }

// Sets the parent link of a possibly null subtree and returns it, so construction calls can be
// chained.
BinaryTreeNode *Hang(BinaryTreeNode *n, BinaryTreeNode *parent)
{
    if (n) n->parent = parent;
    return n;
}

// The node n over two subtrees it takes over.
BinaryTreeNode *Join(BinaryTreeNode *n, BinaryTreeNode *left, BinaryTreeNode *right)
{
    n->left = Hang(left, n);
    n->right = Hang(right, n);
    return n;
}

// Builds a fresh parentless operator node; it takes over both subtrees, which must not already
// belong to another tree.
BinaryTreeNode *Op(int kind, BinaryTreeNode *left, BinaryTreeNode *right)
{
    BinaryTreeNode *n = GetBinaryTreePtr(nullptr);
    n->kind = kind;
    return Join(n, left, right);
}

BinaryTreeNode *Fn(int function, BinaryTreeNode *left, BinaryTreeNode *right)
{
    return Join(GetFunction(nullptr, function), left, right);
}

// Parentless constant and deep copy; Op, Fn or Hang later attach them, so callers keep ownership
// of whatever they copy from.
BinaryTreeNode *K(double v) { return GetConstant(nullptr, v); }
BinaryTreeNode *Cp(const BinaryTreeNode *n) { return CopyTree(n, nullptr); }

BinaryTreeNode *Bracketed(BinaryTreeNode *n)
{
    n->bracketed = 1;
    return n;
}

// A product whose switching factor is evaluated first (see BinaryTreeNode).
BinaryTreeNode *Product(BinaryTreeNode *left, BinaryTreeNode *right)
{
    // guarded records which factor is the 0/1 switch: 1 for the left, 2 for the right; with
    // neither, it stays as GetBinaryTreePtr left it.
    BinaryTreeNode *n = Op(EXP_TIMES, left, right);
    if (IsSwitch(left)) n->guarded = 1;
    else if (IsSwitch(right)) n->guarded = 2;
    return n;
}

// Copies u, so the caller's u stays untouched and can be copied again.
BinaryTreeNode *Square(const BinaryTreeNode *u) { return Op(EXP_POWER, Cp(u), K(2)); }

// Reports whether token k appears anywhere under n, with a preorder walk: it follows left links
// and stacks right children, so deep trees need no recursion.
bool DependsOn(const BinaryTreeNode *n, int k)
{
    std::vector<const BinaryTreeNode *> stack;
    while (n || !stack.empty()) {
        if (!n) {
            n = stack.back();
            stack.pop_back();
        }
        if (n->kind == EXP_TOKEN && n->index == k) return true;
        if (n->right) stack.push_back(n->right);
        n = n->left;
    }
    return false;
}

// Derivative with a null parent; the Op or Join that takes the result sets its parent.
BinaryTreeNode *D(const BinaryTreeNode *n, int k, int quiet)
{
    return DifferentiateBinaryTree(n, k, nullptr, quiet);
}

// Used only for error messages; any kind other than the five arithmetic operators prints as "?".
const char *OpText(int kind)
{
    switch (kind) {
    case EXP_PLUS: return "+";
    case EXP_MINUS: return "-";
    case EXP_TIMES: return "*";
    case EXP_DIVIDE: return "/";
    case EXP_POWER: return "^";
    default: return "?";
    }
}

// Turns n in place into a constant, so pointers to n held by its parent stay valid; its children
// are destroyed, and the fields that only have meaning for operators, tokens and calls are reset.
void MakeConstant(BinaryTreeNode *n, double v)
{
    DestroyTree(n->left);
    DestroyTree(n->right);
    n->left = n->right = nullptr;
    n->kind = EXP_CONSTANT;
    n->index = -1;
    n->nargs = -1;
    n->value = v;
    n->latched = 0;
    n->guarded = 0;
}

// Folds a node whose two children are constants. Returns false when the
// node is not folded.
bool FoldBinary(BinaryTreeNode *n, int *ok, int quiet)
{
    // reported marks an error already printed, either by ExpQuotient or ExpPower or by the mod
    // branch, so the non-finite check below does not print it a second time.
    double a = n->left->value, b = n->right->value, r = 0;
    bool reported = false;
    switch (n->kind) {
    case EXP_PLUS: r = a + b; break;
    case EXP_MINUS: r = a - b; break;
    case EXP_TIMES: r = a * b; break;
    case EXP_DIVIDE:
        r = ExpQuotient(a, b, &reported);
        if (reported) {
            // On an error the node is still folded to whatever r holds; only *ok tells the caller
            // that the value cannot be used.
            if (quiet < 2) vkrfprintf(stderr, "Attempt to divide by zero.\n");
            *ok = 0;
        }
        break;
    case EXP_POWER:
        r = ExpPower(a, b, &reported);
        if (reported) {
            if (quiet < 2)
                vkrfprintf(stderr,
                           "\n\nExpression evaluation error : unable to raise %lf to power %lf\n",
                           a, b);
            *ok = 0;
        }
        break;
    // Comparisons and logical operators fold to 1.0 or 0.0; for example, 3 >= 2 gives 1.
    case EXP_GT: r = a > b; break;
    case EXP_GE: r = a >= b; break;
    case EXP_LT: r = a < b; break;
    case EXP_LE: r = a <= b; break;
    case EXP_EQ: r = a == b; break;
    case EXP_NE: r = (a != b); break;
    case EXP_AND: r = (a != 0 && b != 0); break;
    case EXP_OR: r = (a != 0 || b != 0); break;
    case EXP_FUNCTION:
        switch (n->index) {
        case EXPF_ATAN2: r = std::atan2(a, b); break;
        // Magnitude of a with the sign of b: sign(-3, 0) gives 3, because b >= 0 counts as
        // positive.
        case EXPF_SIGN: r = b >= 0 ? std::fabs(a) : -std::fabs(a); break;
        case EXPF_LSQRTA:
            // Three pieces: sqrt(a) when a >= b, -sqrt(-a) when a < -b, and the linear a/sqrt(b)
            // between them; with b = 4, a = 9 gives 3 and a = 2 gives 1.
            if (b <= a) r = std::sqrt(a);
            else if (a < -b) r = -std::sqrt(-a);
            else r = a / std::sqrt(b);
            break;
        case EXPF_MOD:
            if (b > 0 && !std::isfinite(a)) {
                if (quiet < 2) vkrfprintf(stderr, "Attempt to compute %s(%lf).\n", "mod", a);
                *ok = 0;
                reported = true;
                r = a;
            } else {
                // A modulus that is not positive leaves a unchanged.
                r = b > 0 ? FoldModulo(a, b) : a;
            }
            break;
        case EXPF_MAX: r = b <= a ? a : b; break;
        case EXPF_MIN: r = a <= b ? a : b; break;
        default: return false;  // smin, smax, sabs stay calls
        }
        break;
    default:
        // Kinds with no rule here leave the node untouched, and SimplifyNode goes on to its
        // identity rules.
        return false;
    }
    // Catches overflow and NaN that no branch has reported yet; for example, 1e308 * 10 is
    // infinite, so the error is printed and *ok is cleared.
    if (!reported && !std::isfinite(r)) {
        if (quiet < 2) {
            if (n->kind == EXP_FUNCTION)
                vkrfprintf(stderr, "Attempt to compute %s(%lf,%lf).\n", ExpFunctionName(n->index),
                           a, b);
            else
                vkrfprintf(stderr, "Attempt to compute %lf%s%lf.\n", a, OpText(n->kind), b);
        }
        *ok = 0;
    }
    MakeConstant(n, r);
    return true;
}

// Folds a one-argument call of a constant. Returns false when the function
// is not handled.
bool FoldUnary(BinaryTreeNode *n, int *ok, int quiet)
{
    double v = n->right->value, r = 0;
    const char *name = ExpFunctionName(n->index);
    bool reported = false;
    // Prints the message for a value outside the function's domain, clears *ok and stops the final
    // check from printing it again.
    auto domain = [&](double x) {
        if (quiet < 2) vkrfprintf(stderr, "Attempt to compute %s(%lf).\n", name, x);
        *ok = 0;
        reported = true;
    };
    switch (n->index) {
    case EXPF_SIN: r = std::sin(v); break;
    case EXPF_COS: r = std::cos(v); break;
    case EXPF_TAN: r = std::tan(v); break;
    case EXPF_ATAN: r = std::atan(v); break;
    case EXPF_EXP: r = std::exp(v); break;
    case EXPF_SINH: r = std::sinh(v); break;
    case EXPF_COSH: r = std::cosh(v); break;
    case EXPF_TANH: r = std::tanh(v); break;
    case EXPF_ASINH: r = std::asinh(v); break;
    case EXPF_FLOOR: r = std::floor(v); break;
    case EXPF_CEIL: r = std::ceil(v); break;
    case EXPF_ROUND: r = vkrround_(&v); break;
    case EXPF_ABS:
    case EXPF_FABS: r = std::fabs(v); break;
    case EXPF_ASIN:
    case EXPF_ACOS:
    case EXPF_SQRT:
    case EXPF_LOG:
    case EXPF_LOG10:
    case EXPF_ACOSH:
    case EXPF_ATANH: {
        // A NaN folds to NaN, reported below as a result that is not finite.
        int side = std::isnan(v) ? 0 : ExpDomainSide(n->index, v);
        if (side != 0) domain(v);
        r = ExpDomainValue(n->index, v, side);
        break;
    }
    case EXPF_MAX:
    // A max or min with a single argument is that argument.
    case EXPF_MIN: r = v; break;
    default:
        // Printed whatever quiet is; the node is left as a call and *ok is not cleared.
        vkrfprintf(stderr, "LocalSimplifyTree : function not handled (index=%d).\n", n->index);
        return false;
    }
    if (!reported && !std::isfinite(r)) domain(v);
    MakeConstant(n, r);
    return true;
}

// One node whose children are simplified already (see LocalSimplifyTree).
void SimplifyNode(BinaryTreeNode *node, int *ok, int quiet)
{
    BinaryTreeNode *l = node->left, *r = node->right;
    int kind = node->kind;
    // Constant folding comes first; if FoldBinary declines, as for smin or smax, the identity
    // rules below still get their chance.
    if (IsConst(l) && IsConst(r) && FoldBinary(node, ok, quiet)) return;
    if (kind == EXP_FUNCTION && !l && IsConst(r)) {
        FoldUnary(node, ok, quiet);
        return;
    }
    // Unary max or min is replaced by its argument.
    if (kind == EXP_FUNCTION && !l && r && (node->index == EXPF_MAX || node->index == EXPF_MIN)) {
        MeltTree(node, 1);
    } else if ((kind == EXP_TIMES || kind == EXP_DIVIDE) && IsConst(r, 1)) {
        MeltTree(node, 0);
    } else if (kind == EXP_POWER && IsConst(r, 1)) {
        MeltTree(node, 0);
    } else if (kind == EXP_TIMES && IsConst(l, 1)) {
        MeltTree(node, 1);
    } else if ((kind == EXP_TIMES || kind == EXP_DIVIDE) && IsConst(l, 0)) {
        MeltTree(node, 0);
    } else if (kind == EXP_TIMES && IsConst(r, 0)) {
        MeltTree(node, 1);
    } else if (kind == EXP_DIVIDE && CompareTree(l, r) == 0) {
        MakeConstant(node, 1);
    } else if (kind == EXP_PLUS && IsConst(r, 0)) {
        MeltTree(node, 0);
    } else if (kind == EXP_PLUS && IsConst(l, 0)) {
        MeltTree(node, 1);
    } else if (kind == EXP_MINUS && IsConst(r, 0)) {
        MeltTree(node, 0);
    } else if (kind == EXP_MINUS && CompareTree(l, r) == 0) {
        MakeConstant(node, 0);
    }
}

// Tree equality with a bound on the depth and on the work: trees too deep or
// too large to compare count as different, which only leaves an x/x or x-x
// unsimplified. The crosswise tries would otherwise make the work grow
// faster than the trees.
struct Comparison {
    // Shared by every recursive call of one comparison; each node pair visited costs one unit, and
    // once it is spent the rest counts as different.
    long budget = 1000000;

    int compare(const BinaryTreeNode *a, const BinaryTreeNode *b, int depth)
    {
        // Returns 0 when equal; any nonzero sum means different.
        if (!a && !b) return 0;
        if (!a || !b) return 1;
        // The depth test is applied to both trees together, so it also bounds the recursion of
        // compare itself.
        if (--budget < 0 || depth > 2 * VKR_EXP_MAX_NESTING) return 1;
        if (a->kind != b->kind) return 1;
        if ((a->kind == EXP_FUNCTION || a->kind == EXP_TOKEN) && a->index != b->index) return 1;
        // Constants must be exactly equal, and a NaN constant never equals another.
        if (a->kind == EXP_CONSTANT && !(a->value == b->value)) return 1;
        int d = compare(a->left, b->left, depth + 1) + compare(a->right, b->right, depth + 1);
        bool commutes = a->kind == EXP_PLUS || a->kind == EXP_TIMES ||
                        (a->kind == EXP_FUNCTION && (a->index == EXPF_MAX || a->index == EXPF_MIN));
        // For commutative kinds a failed straight match is retried crosswise, so a+b equals b+a;
        // max and min count as commutative too.
        if (d && commutes && budget > 0)
            d = compare(a->left, b->right, depth + 1) + compare(a->right, b->left, depth + 1);
        return d;
    }
};

}  // namespace

extern "C" {

// Deep copy built without recursion; the root copy is attached to parent and every other copy to
// its copied parent.
BinaryTreeNode *CopyTree(const BinaryTreeNode *node, BinaryTreeNode *parent)
{
    if (!node) return nullptr;
    // Each copied node with the original's children still to copy under it.
    struct Pending {
        const BinaryTreeNode *from;
        BinaryTreeNode *to;
    };
    // The struct assignment copies every field, including value, index and flags; the links are
    // then reset so the copy never points into the original.
    auto copyOf = [](const BinaryTreeNode *from, BinaryTreeNode *parentCopy) {
        BinaryTreeNode *n = GetBinaryTreePtr(parentCopy);
        *n = *from;
        n->parent = parentCopy;
        n->left = n->right = nullptr;
        return n;
    };
    BinaryTreeNode *root = copyOf(node, parent);
    std::vector<Pending> stack{{node, root}};
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        if (p.from->left) {
            p.to->left = copyOf(p.from->left, p.to);
            stack.push_back({p.from->left, p.to->left});
        }
        if (p.from->right) {
            p.to->right = copyOf(p.from->right, p.to);
            stack.push_back({p.from->right, p.to->right});
        }
    }
    return root;
}

// Counts nodes on the longest path from the root: a null tree is 0, a leaf 1, and a+b is 2.
int ExpTreeDepth(const BinaryTreeNode *node)
{
    if (!node) return 0;
    std::vector<std::pair<const BinaryTreeNode *, int>> stack{{node, 1}};
    int deepest = 0;
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        if (depth > deepest) deepest = depth;
        if (n->left) stack.push_back({n->left, depth + 1});
        if (n->right) stack.push_back({n->right, depth + 1});
    }
    return deepest;
}

// Replaces node in place with one child, destroying the other child, so the parent's pointer to
// node stays valid; side 0 keeps the left child and any other value keeps the right.
void MeltTree(BinaryTreeNode *node, int side)
{
    BinaryTreeNode *keep = side == 0 ? node->left : node->right;
    BinaryTreeNode *drop = side == 0 ? node->right : node->left;
    DestroyTree(drop);
    BinaryTreeNode *parent = node->parent;
    // lastKind belongs to the position in the tree, not to the child, so node keeps its own value.
    int lastKind = node->lastKind;
    *node = *keep;
    node->parent = parent;
    node->lastKind = lastKind;
    // The grandchildren still point to keep as their parent and must be moved to node before keep
    // is released.
    Hang(node->left, node);
    Hang(node->right, node);
    // Only keep's own storage is freed; its subtree now belongs to node.
    std::free(keep);
}

int CompareTree(const BinaryTreeNode *a, const BinaryTreeNode *b)
{
    Comparison c;
    return c.compare(a, b, 0);
}

// Simplifies bottom-up in place; *ok is only ever set to 0, so the caller must set it to 1 first.
void LocalSimplifyTree(BinaryTreeNode *node, int *ok, int quiet)
{
    if (!node) return;
    // Leaves first, without recursion: a stack of the nodes whose children
    // are being simplified, each with whether one of them failed.
    struct Frame {
        BinaryTreeNode *node;
        int stage;  // 0 left next, 1 right next, 2 both done
        bool childFailed;
    };
    std::vector<Frame> stack;
    stack.push_back({node, 0, false});
    while (!stack.empty()) {
        Frame &f = stack.back();
        if (f.stage < 2) {
            BinaryTreeNode *child = f.stage == 0 ? f.node->left : f.node->right;
            // stage is advanced before push_back, because pushing may reallocate the vector and
            // leave f dangling; f is not used after the push.
            ++f.stage;
            if (child) stack.push_back({child, 0, false});
            continue;
        }
        int nodeOk = 1;
        // A node whose subtree failed is left as it is.
        if (!f.childFailed) SimplifyNode(f.node, &nodeOk, quiet);
        bool failed = f.childFailed || !nodeOk;
        stack.pop_back();
        if (!failed) continue;
        if (stack.empty()) *ok = 0;
        else stack.back().childFailed = true;
    }
}

// Builds u'/sqrt(root), where root is 1-u² for asin and acos, u²+1 for asinh, written as u² -
// (-1), and u²-1 for acosh; the caller adds the minus sign for acos.
BinaryTreeNode *GetAsinDerivative(BinaryTreeNode *parent, const BinaryTreeNode *function, int k,
                                  int quiet)
{
    const BinaryTreeNode *u = function->right;
    BinaryTreeNode *root = nullptr;
    switch (function->kind == EXP_FUNCTION ? function->index : -1) {
    case EXPF_ASIN:
    case EXPF_ACOS:
        root = Op(EXP_MINUS, K(1), Square(u));
        break;
    case EXPF_ASINH:
        root = Op(EXP_MINUS, Square(u), K(-1));
        break;
    case EXPF_ACOSH:
        root = Op(EXP_MINUS, Square(u), K(1));
        break;
    default:
        if (quiet < 2) vkrfprintf(stderr, "Call to GetAsinDerivative with wrong args.\n");
        // For any other function it prints a message and returns a constant 0 attached to parent.
        return GetConstant(parent, 0);
    }
    return Hang(Op(EXP_DIVIDE, D(u, k, quiet), Fn(EXPF_SQRT, nullptr, root)), parent);
}

// Applies the chain rule to one call: one-argument functions hold their argument in the right
// child; two-argument ones use left as a and right as b.
BinaryTreeNode *GetFunctionDerivative(const BinaryTreeNode *function, int k,
                                      BinaryTreeNode *parent, int quiet)
{
    const BinaryTreeNode *a = function->left;
    const BinaryTreeNode *b = function->right;
    const BinaryTreeNode *u = b;
    BinaryTreeNode *r = nullptr;
    switch (function->index) {
    case EXPF_SIN: r = Op(EXP_TIMES, D(u, k, quiet), Fn(EXPF_COS, nullptr, Cp(u))); break;
    case EXPF_COS:
        r = Op(EXP_TIMES, Op(EXP_TIMES, K(-1), D(u, k, quiet)), Fn(EXPF_SIN, nullptr, Cp(u)));
        break;
    case EXPF_TAN:
        r = Op(EXP_DIVIDE, D(u, k, quiet),
               Op(EXP_TIMES, Fn(EXPF_COS, nullptr, Cp(u)), Fn(EXPF_COS, nullptr, Cp(u))));
        break;
    case EXPF_ASIN:
    case EXPF_ASINH:
    case EXPF_ACOSH: r = GetAsinDerivative(nullptr, function, k, quiet); break;
    case EXPF_ACOS: r = Op(EXP_TIMES, K(-1), GetAsinDerivative(nullptr, function, k, quiet)); break;
    case EXPF_ATAN: r = Op(EXP_DIVIDE, D(u, k, quiet), Op(EXP_PLUS, K(1), Square(u))); break;
    case EXPF_ATANH: r = Op(EXP_DIVIDE, D(u, k, quiet), Op(EXP_MINUS, K(1), Square(u))); break;
    case EXPF_ATAN2: {
        // atan2(a,b) is differentiated as atan(a/b), which has the same derivative; the temporary
        // tree is destroyed after D has built its result from copies.
        BinaryTreeNode *tmp = Fn(EXPF_ATAN, nullptr, Op(EXP_DIVIDE, Cp(a), Cp(b)));
        r = D(tmp, k, quiet);
        DestroyTree(tmp);
        break;
    }
    case EXPF_ABS:
    case EXPF_FABS:
    case EXPF_SABS: {
        const BinaryTreeNode *x = function->index == EXPF_SABS ? a : u;
        // sgn is 2*(x >= 0) - 1, which gives +1 or -1; sabs takes its argument from the left
        // child.
        BinaryTreeNode *sgn = Bracketed(
            Op(EXP_MINUS, Op(EXP_TIMES, K(2), Bracketed(Op(EXP_GE, Cp(x), K(0)))), K(1)));
        r = Op(EXP_TIMES, D(x, k, quiet), sgn);
        break;
    }
    case EXPF_SQRT:
        r = Op(EXP_DIVIDE, D(u, k, quiet), Op(EXP_TIMES, Fn(EXPF_SQRT, nullptr, Cp(u)), K(2)));
        break;
    case EXPF_EXP: r = Op(EXP_TIMES, D(u, k, quiet), Fn(EXPF_EXP, nullptr, Cp(u))); break;
    case EXPF_LOG: r = Op(EXP_DIVIDE, D(u, k, quiet), Cp(u)); break;
    case EXPF_LOG10:
        r = Op(EXP_DIVIDE, D(u, k, quiet), Op(EXP_TIMES, Cp(u), K(std::log(10.0))));
        break;
    case EXPF_MAX:
    case EXPF_SMAX:
    case EXPF_MIN:
    case EXPF_SMIN: {
        // Without a left child the node ends a chain of max or min calls and stands for b alone.
        if (!a) {  // the last link of a max or min chain
            r = D(b, k, quiet);
            break;
        }
        bool isMax = function->index == EXPF_MAX || function->index == EXPF_SMAX;
        int first = isMax ? EXP_GE : EXP_LT;
        int second = isMax ? EXP_LT : EXP_GE;
        // max(a,b)' = a'*(a >= b) + b'*(a < b), and min swaps the two tests, so exactly one term
        // is live; Product marks each test as the guarded factor.
        r = Op(EXP_PLUS, Product(D(a, k, quiet), Op(first, Cp(a), Cp(b))),
               Product(D(b, k, quiet), Op(second, Cp(a), Cp(b))));
        break;
    }
    case EXPF_SINH: r = Op(EXP_TIMES, D(u, k, quiet), Fn(EXPF_COSH, nullptr, Cp(u))); break;
    case EXPF_COSH: r = Op(EXP_TIMES, D(u, k, quiet), Fn(EXPF_SINH, nullptr, Cp(u))); break;
    case EXPF_TANH:
        // tanh' = u'(1 - tanh²u); the call node itself is squared, so the square holds a copy of
        // tanh(u).
        r = Op(EXP_TIMES, D(u, k, quiet), Op(EXP_MINUS, K(1), Square(function)));
        break;
    case EXPF_SIGN:
        // d|a|sgn(b) = a' sgn(a) sgn(b), with sign(1, .) as the sign.
        r = Op(EXP_TIMES, D(a, k, quiet),
               Op(EXP_TIMES, Fn(EXPF_SIGN, K(1), Cp(a)), Fn(EXPF_SIGN, K(1), Cp(b))));
        break;
    case EXPF_LSQRTA: {
        // (x < -w)(-sqrt(-x)) + ((|x| <= w)(x/sqrt(w)) + (x > w) sqrt(x))
        const BinaryTreeNode *x = a, *w = b;
        // Rebuilds the piecewise form used in FoldBinary out of differentiable pieces and then
        // differentiates that.
        BinaryTreeNode *lower =
            Op(EXP_TIMES, Op(EXP_LT, Cp(x), Op(EXP_TIMES, K(-1), Cp(w))),
               Op(EXP_TIMES, K(-1), Fn(EXPF_SQRT, nullptr, Op(EXP_TIMES, K(-1), Cp(x)))));
        BinaryTreeNode *middle =
            Op(EXP_TIMES, Op(EXP_LE, Fn(EXPF_ABS, nullptr, Cp(x)), Cp(w)),
               Op(EXP_DIVIDE, Cp(x), Fn(EXPF_SQRT, nullptr, Cp(w))));
        BinaryTreeNode *upper =
            Op(EXP_TIMES, Op(EXP_GT, Cp(x), Cp(w)), Fn(EXPF_SQRT, nullptr, Cp(x)));
        BinaryTreeNode *tmp = Op(EXP_PLUS, lower, Op(EXP_PLUS, middle, upper));
        r = D(tmp, k, quiet);
        DestroyTree(tmp);
        break;
    }
    // mod(a,b) is treated as having derivative a', and floor, ceil and round as having 0.
    case EXPF_MOD: r = D(a, k, quiet); break;
    case EXPF_FLOOR:
    case EXPF_CEIL:
    case EXPF_ROUND: r = K(0); break;
    default:
        if (quiet < 2)
            vkrfprintf(stderr,
                       "GetFunctionDerivative : Function type not implemented yet (index=%d).\n",
                       function->index);
        r = K(0);
        break;
    }
    return Hang(r, parent);
}

BinaryTreeNode *DifferentiateBinaryTree(const BinaryTreeNode *node, int k, BinaryTreeNode *parent,
                                        int quiet)
{
    if (!node) return nullptr;
    const BinaryTreeNode *u = node->left, *v = node->right;
    BinaryTreeNode *r = nullptr;
    // Without the token the derivative is 0, also where the rules below
    // would divide 0 by 0 (sqrt of a constant 0 left by a failed fold).
    // Comparisons and logical operators are steps: 0 too.
    if (IsSwitch(node) || ((IsArithOp(node->kind) || node->kind == EXP_FUNCTION) &&
                           !DependsOn(node, k)))
        return GetConstant(parent, 0);
    switch (node->kind) {
    case EXP_TOKEN: r = K(node->index == k ? 1 : 0); break;
    case EXP_CONSTANT: r = K(0); break;
    case EXP_PLUS: r = Op(EXP_PLUS, D(u, k, quiet), D(v, k, quiet)); break;
    case EXP_MINUS: r = Op(EXP_MINUS, D(u, k, quiet), D(v, k, quiet)); break;
    case EXP_TIMES:
        // Product rule u'v + uv'; each product is guarded whenever one of its factors is a switch.
        r = Bracketed(Op(EXP_PLUS, Product(D(u, k, quiet), Cp(v)), Product(Cp(u), D(v, k, quiet))));
        break;
    case EXP_DIVIDE: {
        // Quotient rule (v u' - u v')/v².
        BinaryTreeNode *num = Bracketed(Op(EXP_MINUS, Op(EXP_TIMES, Cp(v), D(u, k, quiet)),
                                           Op(EXP_TIMES, Cp(u), D(v, k, quiet))));
        r = Op(EXP_DIVIDE, num, Square(v));
        break;
    }
    case EXP_POWER: {
        BinaryTreeNode *dv = D(v, k, quiet);
        int ok = 1;
        // v' is simplified to see whether the exponent is constant; x^2 gives v' = 0, so the power
        // rule below yields 2*x'*x^(2-1).
        LocalSimplifyTree(dv, &ok, quiet);
        if (IsConst(dv, 0)) {
            DestroyTree(dv);
            r = Op(EXP_TIMES, Op(EXP_TIMES, Cp(v), D(u, k, quiet)),
                   Op(EXP_POWER, Cp(u), Op(EXP_MINUS, Cp(v), K(1))));
        } else {
            // With a variable exponent: (v' ln u + v u'/u) * u^v, where dv is taken over and the
            // whole power node is copied as the last factor.
            BinaryTreeNode *sum =
                Bracketed(Op(EXP_PLUS, Op(EXP_TIMES, dv, Fn(EXPF_LOG, nullptr, Cp(u))),
                             Op(EXP_DIVIDE, Op(EXP_TIMES, Cp(v), D(u, k, quiet)), Cp(u))));
            r = Op(EXP_TIMES, sum, Cp(node));
        }
        break;
    }
    case EXP_FUNCTION: r = GetFunctionDerivative(node, k, nullptr, quiet); break;
    default:
        // Printed whatever quiet is; the derivative is taken to be 0.
        vkrfprintf(stderr, "DifferentiateBinaryTree : tree type (%d) not handled yet.\n",
                   node->kind);
        r = K(0);
        break;
    }
    return Hang(r, parent);
}

}  // extern "C"
