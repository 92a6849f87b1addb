// The expression language: infix expressions over caller-named tokens and the
// numeric global parameters, parsed into trees, simplified, differentiated
// and evaluated with branch locking under the discontinuity protocol.
//
// A caller stores an expression once (CheckExpression and its variants) and
// keeps the handle; evaluations walk the stored tree without allocating.
// To evaluate a text once, over the global parameters only:
//     int h = CheckExpressionAndTokens(text, 0, NULL, 0);
//     if (h >= 0) { ok = expeval_(&h, NULL, &value); expfree_(&h); }
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Node kinds.
enum {
    EXP_NONE = 0,
    EXP_FUNCTION = 1,
    EXP_TOKEN = 2,
    EXP_CONSTANT = 3,
    EXP_LBRACKET = 4,
    EXP_RBRACKET = 5,
    EXP_PLUS = 6,
    EXP_MINUS = 7,
    EXP_TIMES = 8,
    EXP_DIVIDE = 9,
    EXP_POWER = 10,
    EXP_COMMA = 11,
    EXP_GT = 12,
    EXP_GE = 13,
    EXP_LT = 14,
    EXP_LE = 15,
    EXP_EQ = 16,
    EXP_NE = 17,
    EXP_AND = 18,
    EXP_OR = 19,
    EXP_NOT = 20
};

// Function numbers.
enum {
    EXPF_SIN, EXPF_COS, EXPF_TAN, EXPF_ASIN, EXPF_ACOS, EXPF_ATAN, EXPF_ATAN2, EXPF_ABS,
    EXPF_FABS, EXPF_SQRT, EXPF_EXP, EXPF_LOG, EXPF_LOG10, EXPF_MAX, EXPF_MIN, EXPF_SINH,
    EXPF_COSH, EXPF_TANH, EXPF_ASINH, EXPF_ACOSH, EXPF_ATANH, EXPF_SIGN, EXPF_LSQRTA,
    EXPF_MOD, EXPF_FLOOR, EXPF_CEIL, EXPF_ROUND, EXPF_SMIN, EXPF_SMAX, EXPF_SABS,
    EXPF_COUNT
};

typedef struct BinaryTreeNode {
    int kind;
    int lastKind;     // root only, while building
    int index;        // function, token or global-parameter number; -1 otherwise
    double value;     // constants
    int nargs;        // functions: count from the table; -1 otherwise
    int bracketed;
    // Held branch. A double so that rounding results and revolution counts
    // of any size fit; `latched` stays 0 until a branch was first stored,
    // and that first evaluation stores whatever the mode.
    double branch;
    int latched;
    // Derivative products whose one factor is a switch (comparison): 1 the
    // left factor, 2 the right. The switch is evaluated first and a 0 skips
    // the other factor, the branch not taken.
    int guarded;
    struct BinaryTreeNode *left;
    struct BinaryTreeNode *right;
    struct BinaryTreeNode *parent;
} BinaryTreeNode;

typedef struct MasterExp {
    int ntokens;
    char **tokens;
    int handleDisc;                  // 1: branches held in locked evaluations
    BinaryTreeNode *tree;            // NULL: free slot
    BinaryTreeNode **firstPartials;  // n, on first request
    BinaryTreeNode **secondPartials; // n(n+1)/2 packed upper triangle, on first request
} MasterExp;

typedef struct Forest {
    int count;
    MasterExp *slots;
    int quiet;                       // 0, 1 or 2
    int capacity;                    // slots allocated; grows by doubling
    int firstFree;                   // no free slot below this index
} Forest;

// ---------------------------------------------------------------- parsing

// Brackets (and function calls) nested deeper than this are refused, so that
// no input can exhaust the stack of the parser.
#define VKR_EXP_MAX_NESTING 200

// The owner of the expressions parsed from now on, named by the messages
// that refuse them (for example "global parameter 'A'"); NULL for none.
void ExpSetOwner(const char *owner);
const char *ExpGetOwner(void);
// 1 when the text nests brackets no deeper than allowed; 0 with a message.
int ExpNestingOK(const char *text);

BinaryTreeNode *BuildTree(int quiet, const char *text, int ntokens, const char *const *tokens);
int TokenOK(int quiet, const char *token);
int AllCharsLegal(int quiet, const char *text);
int BracketsOK(int quiet, const char *text);
void GetNextField(int quiet, int *last, int *index, BinaryTreeNode *node, double *value,
                  int ntokens, const char *const *tokens, const char *text);
int IsConstant(const char *text, int *last, double *value);
int IsTokenInString(const char *text, const char *const *names, int count, int *last,
                    int *index);
void PrintErrorIndicator(int quiet, const char *message, const char *text, int position);

BinaryTreeNode *GetBinaryTreePtr(BinaryTreeNode *parent);
BinaryTreeNode *GetConstant(BinaryTreeNode *parent, double value);
BinaryTreeNode *GetFunction(BinaryTreeNode *parent, int function);
void DestroyTree(BinaryTreeNode *node);

// Building steps. root is the tree built so far.
int IsArithOp(int kind);
int AddArithOp(BinaryTreeNode **root, BinaryTreeNode *op);
int AddFunction(BinaryTreeNode *root, BinaryTreeNode *function);
int AddVariableOrConstant(BinaryTreeNode *root, BinaryTreeNode *node);
void MovePtrToLeft(BinaryTreeNode *stop, BinaryTreeNode *op);
int DealWithFunArgs(int quiet, BinaryTreeNode *function, const char *group, int ntokens,
                    const char *const *tokens);
int EndOfArg(const char *text, int start);
int PosCorresCloseBrack(const char *text, int open);
int PosCorresCloseImplicitBrack(const char *text, int minus);
void BeQuiet(void);

// Name and argument count of a function number; NULL and 0 outside the table.
const char *ExpFunctionName(int function);
int ExpFunctionArgs(int function);

// ------------------------------------------- simplification and derivatives

void LocalSimplifyTree(BinaryTreeNode *node, int *ok, int quiet);
BinaryTreeNode *DifferentiateBinaryTree(const BinaryTreeNode *node, int k,
                                        BinaryTreeNode *parent, int quiet);
BinaryTreeNode *GetFunctionDerivative(const BinaryTreeNode *function, int k,
                                      BinaryTreeNode *parent, int quiet);
BinaryTreeNode *GetAsinDerivative(BinaryTreeNode *parent, const BinaryTreeNode *function, int k,
                                  int quiet);
int CompareTree(const BinaryTreeNode *a, const BinaryTreeNode *b);
BinaryTreeNode *CopyTree(const BinaryTreeNode *node, BinaryTreeNode *parent);
// The number of nodes on the longest path from the node down.
int ExpTreeDepth(const BinaryTreeNode *node);
// Derivatives are built by recursion over the tree: deeper trees are refused.
#define VKR_EXP_MAX_DERIVATIVE_DEPTH 2000
void MeltTree(BinaryTreeNode *node, int side);

// ------------------------------------------------------------- evaluation

Forest *GetForest(void);
// Frees the table and everything in it; the system's release calls it.
void DeleteForest(Forest *forest);

int CheckExpression(const char *text, int ntokens, const char *const *tokens);
int CheckExpressionAndTokens(const char *text, int ntokens, const char *const *tokens,
                             int testTokens);
int CheckExpressionQuietly(void *system, const char *text, int ntokens,
                           const char *const *tokens, int quiet);
int CheckExpressionAndTokensQuietly(void *system, const char *text, int ntokens,
                                    const char *const *tokens, int testTokens, int quiet);

double EvaluateTree(BinaryTreeNode *node, const double *values, int *ok, int *changed, int quiet,
                    int handling);
double EvaluateExpression(int index, const double *values);
int expeval_(const int *index, const double *values, double *result);
int expevald_(const int *index, const int *i, const double *values, double *result);
int expevald2_(const int *index, const int ij[2], const double *values, double *result);
int exphandledisc_(const int *index, const int *flag);
int expsetquieteval_(const int *level);
int expgetquieteval_(void);
int expfree_(const int *index);
int DifferExpression(const char *text, int ntokens, const char *const *tokens, const int *m,
                     const int *indices);
int EvaluateUnitPowers(int index, const int *powers, int *result);
int LocalEvaluateUnitPowers(const BinaryTreeNode *node, const int *powers, int *ok);
void ShowTokensAndValues(const MasterExp *slot, const double *values, FILE *stream);
void DestroyMasterExp(MasterExp *slot);
void DestroyAllBinaryTrees(int status, void *forest);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace vkr {
// The text as the parser reads it: without blanks.
std::string withoutBlanks(const char *text);

// The numeric global parameters an expression names, by their places in the
// list, as the parser reads them: with or without a value yet, and up to
// the first field it cannot read.
std::vector<int> globalParamsNamed(const char *text);

// Names the owner of the expressions parsed while it lives.
class ExprOwner {
public:
    explicit ExprOwner(const char *owner) : previous_(ExpGetOwner()) { ExpSetOwner(owner); }
    ~ExprOwner() { ExpSetOwner(previous_); }
    ExprOwner(const ExprOwner &) = delete;
    ExprOwner &operator=(const ExprOwner &) = delete;

private:
    const char *previous_;
};
}  // namespace vkr

// The one-argument functions defined on part of the line (asin, acos, sqrt,
// log, log10, acosh, atanh), alike for evaluation and constant folding: the
// side of the domain v has left, 0 inside (and for every other function),
// -1 below, 1 above; NaN is outside.
int ExpDomainSide(int function, double v);
// One of those functions at v inside its domain (side 0); outside, its value
// at the edge left, with -1e30 or 1e30 for an infinite one.
double ExpDomainValue(int function, double v, int side);
// a / b, with 1e30 of the sign of a (-1e30 for 0) when b is 0; and a ^ b,
// 1 for b = 0 and a != 0, 1e30 for 0 ^ b < 0 and 0 for another power without
// a finite value. *failed tells whether the stand-in was taken.
double ExpQuotient(double a, double b, bool *failed);
double ExpPower(double a, double b, bool *failed);
#endif
