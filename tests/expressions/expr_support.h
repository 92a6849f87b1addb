// Test helpers of the expression tests: a current system, captured
// messages, the evaluation mode, and a tree printed as text.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "expressions/vkr_expr.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_stop.h"
#include "runtime/vkr_system.h"
#include "tests/runtime/message_capture.h"

namespace exprtest {

// Fully bracketed text of a tree; tokens by their names.
inline std::string TreeText(const BinaryTreeNode *n, const char *const *names)
{
    if (!n) return "_";
    static const char *const ops[] = {"", "", "", "", "", "", "+", "-", "*", "/", "^", ",",
                                      ">", ">=", "<", "<=", "==", "!=", "&&", "||", "!"};
    char buf[64];
    switch (n->kind) {
    case EXP_TOKEN: return names[n->index];
    case EXP_CONSTANT: std::snprintf(buf, sizeof buf, "%.17g", n->value); return buf;
    case EXP_FUNCTION: {
        std::string s = ExpFunctionName(n->index);
        s += "(";
        if (n->left) s += TreeText(n->left, names) + ",";
        return s + TreeText(n->right, names) + ")";
    }
    default:
        if (IsArithOp(n->kind))
            return "(" + TreeText(n->left, names) + ops[n->kind] + TreeText(n->right, names) + ")";
        std::snprintf(buf, sizeof buf, "<%d>", n->kind);
        return buf;
    }
}

// A current system, messages captured, not in the first evaluation of a run,
// free evaluations and no printing unless a test says otherwise.
class ExprTest : public ::testing::Test {
protected:
    vkrtest::CurrentSystem current{1, 1, 1, 0};
    VKRSystem *sys = current.get();
    vkrtest::MessageCapture capture;

    void SetUp() override
    {
        ASSERT_NE(sys, nullptr);
        sys->firstCall = 0;
        Mode(0);
    }

    // Evaluation flag as the components see it: 0 free, 1 output, 2 locked.
    static void Mode(int flag) { disini_(&flag); }
    void Printing(bool on) { on ? SetIsPrinting(sys) : ClearIsPrinting(sys); }
    static int NewFlag() { return getnfg_(); }
    std::string TakeErr()
    {
        std::string s = capture.err();
        capture.clear();
        return s;
    }

    static MasterExp *SlotOf(int h) { return &GetForest()->slots[h]; }
    static void SetQuiet(int level) { expsetquieteval_(&level); }

    // Stores text over the names and evaluates it at values.
    static double Value(const char *text, int n, const char *const *names, const double *values,
                        int *ok = nullptr)
    {
        int h = CheckExpression(text, n, names);
        EXPECT_GE(h, 0) << text;
        if (h < 0) return NAN;
        double r = NAN;
        int status = expeval_(&h, values, &r);
        if (ok) *ok = status;
        expfree_(&h);
        return r;
    }
};

}  // namespace exprtest
