// Random expressions from a small grammar: every one is parsed, simplified,
// differentiated and evaluated in every mode without crashing; where the
// function is smooth its first derivative matches a central difference, and
// the simplified tree evaluates like the tree as written.
#include <cmath>
#include <random>
#include <string>

#include "expr_support.h"

namespace {

using exprtest::ExprTest;

const char *const kXy[] = {"x", "y"};

class Grammar {
public:
    explicit Grammar(unsigned seed) : rng_(seed) {}

    std::string Expr(int depth)
    {
        if (depth == 0 || Chance(0.25)) return Terminal();
        switch (Pick(8)) {
        case 0:
        case 1:
        case 2: return "(" + Expr(depth - 1) + Binary() + Expr(depth - 1) + ")";
        case 3: return "(" + Expr(depth - 1) + Pick({"*", "/", "^", "+"}) + "-" + Terminal() + ")";
        case 4: return Pick({"sin", "cos", "tan", "asin", "acos", "atan", "abs", "fabs", "sqrt",
                             "exp", "log", "log10", "sinh", "cosh", "tanh", "asinh", "acosh",
                             "atanh", "floor", "ceil", "round"}) +
                       "(" + Expr(depth - 1) + ")";
        case 5:
            return Pick({"atan2", "sign", "smin", "smax", "max", "min"}) + "(" + Expr(depth - 1) +
                   "," + Expr(depth - 1) + ")";
        case 6:
            // Second arguments that make the derivative exact.
            return Pick({"lsqrta", "mod", "sabs"}) + "(" + Expr(depth - 1) + "," +
                   Pick({"0.3", "2.5", "1"}) + ")";
        default:
            if (Chance(0.5)) return Pick({"(!(", "(-(", "(+("}) + Expr(depth - 1) + "))";
            return Pick({"max(", "min("}) + Expr(depth - 1) + "," + Expr(depth - 1) + "," +
                   Expr(depth - 1) + ")";
        }
    }

    double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }

private:
    std::mt19937 rng_;

    bool Chance(double p) { return Uniform(0, 1) < p; }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    std::string Pick(std::initializer_list<const char *> options)
    {
        return *(options.begin() + Pick(static_cast<int>(options.size())));
    }
    std::string Terminal()
    {
        return Pick({"x", "y", "x", "y", "2", "0.5", "3.7", "1e-3", "10", "pi", "0", "1"});
    }
    std::string Binary()
    {
        return Pick({"+", "-", "*", "/", "^", "+", "-", "*", ">", ">=", "<", "<=", "==", "!=",
                     "&&", "||", "**"});
    }
};

class ExprFuzz : public ExprTest {
protected:
    // Largest magnitude met anywhere in a tree at v; a huge part swamps the
    // rest, and a difference quotient then sees rounding only.
    double Largest(const BinaryTreeNode *tree, const double *v)
    {
        BinaryTreeNode *copy = CopyTree(tree, nullptr);
        double m = 0;
        try {
            m = LargestIn(copy, v);
        } catch (const vkr::StopSignal &) {
            m = INFINITY;
        }
        DestroyTree(copy);
        return m;
    }
    static double LargestIn(BinaryTreeNode *n, const double *v)
    {
        if (!n) return 0;
        int ok = 1, changed = 0;
        double a = std::fabs(EvaluateTree(n, v, &ok, &changed, 2, 0));
        if (std::isnan(a)) a = INFINITY;
        return std::fmax(a, std::fmax(LargestIn(n->left, v), LargestIn(n->right, v)));
    }

    // Value at (x, y); false when the evaluation failed or stopped.
    bool Eval(int h, double x, double y, double *value)
    {
        double v[2] = {x, y};
        try {
            return expeval_(&h, v, value) == 1;
        } catch (const vkr::StopSignal &) {
            return false;
        }
    }
    bool Deriv(int h, int i, double x, double y, double *value)
    {
        double v[2] = {x, y};
        try {
            return expevald_(&h, &i, v, value) == 1;
        } catch (const vkr::StopSignal &) {
            return false;
        }
    }
};

TEST_F(ExprFuzz, RandomExpressions)
{
    SetQuiet(1);
    Grammar g(20240611u);
    const int count = 3000;
    int stored = 0, compared = 0, simplified = 0;
    for (int e = 0; e < count; ++e) {
        std::string text = g.Expr(4);
        SCOPED_TRACE(text);
        double x = g.Uniform(-3, 3), y = g.Uniform(-3, 3);
        Mode(0);
        Printing(false);
        int h = CheckExpressionQuietly(sys, text.c_str(), 2, kXy, 1);
        if (h < 0) continue;
        ++stored;

        // Every entry point in every mode.
        for (int mode : {0, 1, 2, 0}) {
            Mode(mode);
            Printing(mode == 1);
            double r;
            Eval(h, x, y, &r);
            Eval(h, -x, y * 1.5, &r);
            for (int i = 1; i <= 2; ++i) Deriv(h, i, x, y, &r);
            int ij[2] = {1 + mode % 2, 2};
            double v[2] = {x, y};
            try {
                expevald2_(&h, ij, v, &r);
            } catch (const vkr::StopSignal &) {
            }
        }
        Mode(0);
        Printing(false);

        // The simplified tree means what the written one means.
        BinaryTreeNode *written = BuildTree(1, text.c_str(), 2, kXy);
        ASSERT_NE(written, nullptr);
        BinaryTreeNode *simple = CopyTree(written, nullptr);
        int okFold = 1;
        LocalSimplifyTree(simple, &okFold, 2);
        // Folded and evaluated modulo differ at a whole period, and 0/x folds
        // to 0 whatever the sign of x (which atan2 sees).
        if (okFold && text.find("mod(") == std::string::npos &&
            text.find("atan2(") == std::string::npos) {
            const double v[2] = {x, y};
            int ok1 = 1, ok2 = 1, changed = 0;
            Printing(true);
            try {
                double a = EvaluateTree(written, v, &ok1, &changed, 2, 1);
                double b = EvaluateTree(simple, v, &ok2, &changed, 2, 1);
                if (ok1 && ok2 && std::isfinite(a) && std::fabs(a) < 1e15) {
                    EXPECT_NEAR(a, b, 1e-9 * (1 + std::fabs(a)));
                    ++simplified;
                }
            } catch (const vkr::StopSignal &) {
            }
            Printing(false);
        }
        DestroyTree(written);
        DestroyTree(simple);

        // First derivative against a central difference where the function
        // is smooth: no branch changes between x - h and x + h.
        // Skipped: derivatives that are approximations by design, and trees in
        // which a fold met a domain edge (a stand-in such as 1e30 stays in them
        // and swamps the rest of the value).
        bool approximate = !okFold || text.find("smin") != std::string::npos ||
                           text.find("smax") != std::string::npos ||
                           text.find("sabs") != std::string::npos;
        // A fresh copy, so that each partial is built here and a failed
        // simplification of it shows in the messages (quiet level 1).
        expfree_(&h);
        h = CheckExpressionQuietly(sys, text.c_str(), 2, kXy, 1);
        ASSERT_GE(h, 0);
        TakeErr();
        // Printing evaluations, so that powers and quotients without a value
        // count as failures too.
        double f = 0;
        Printing(true);
        const double at[2] = {x, y};
        bool valid = !approximate && Eval(h, x, y, &f) && std::isfinite(f) && std::fabs(f) < 1e8 &&
                     Largest(SlotOf(h)->tree, at) < 1e12;
        Printing(false);
        for (int i = 1; i <= 2 && valid; ++i) {
            double d = 0;
            Printing(true);
            bool derivative = Deriv(h, i, x, y, &d) && std::isfinite(d) &&
                              TakeErr().find("expevald: erorr") == std::string::npos;
            Printing(false);
            if (!derivative) continue;
            // Three steps that agree: smooth at this scale and not lost in
            // rounding.
            const double steps[] = {2e-5, 1e-5, 5e-6};
            double fd[3];
            bool smooth = true;
            for (int k = 0; k < 3 && smooth; ++k) {
                double step = steps[k], up = 0, down = 0;
                Mode(0);
                Eval(h, x, y, &f);
                Mode(2);
                bool ok = Eval(h, x + (i == 1 ? step : 0), y + (i == 2 ? step : 0), &up) &&
                          Eval(h, x - (i == 1 ? step : 0), y - (i == 2 ? step : 0), &down);
                smooth = ok && NewFlag() == 2;
                fd[k] = (up - down) / (2 * step);
            }
            Mode(0);
            double tol = 1e-3 * (1 + std::fabs(fd[2])) + 1e-10 * (1 + std::fabs(f)) / steps[2];
            if (!smooth || std::fabs(fd[0] - fd[2]) > tol || std::fabs(fd[1] - fd[2]) > tol)
                continue;
            EXPECT_NEAR(d, fd[2], tol) << "d/d" << kXy[i - 1] << " at (" << x << ", " << y << ")";
            ++compared;
        }
        expfree_(&h);
        TakeErr();
    }
    // The checks must not pass for want of cases.
    EXPECT_GT(stored, count / 2);
    EXPECT_GT(compared, count / 4);
    EXPECT_GT(simplified, count / 4);
}

}  // namespace
