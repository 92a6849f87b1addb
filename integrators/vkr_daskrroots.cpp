// DASKR's root finding: the checks of the caller's root functions at the
// start, before continuing and after each step, and the search for the
// first root in an interval by the modified Illinois secant method.
#include <algorithm>
#include <cmath>

#include "integrators/vkr_daskr.h"
#include "integrators/vkr_daskrwork.h"

using namespace vkr_daskr;

namespace {

// Kept between the reverse-communication calls of one search.
struct RootSearch {
    // Weight on r0 in the secant formula: reset to 1 when the replaced end switches sides, halved
    // or doubled when the same end is replaced twice in a row.
    double alpha = 1.0;
    // The point last handed out for evaluation; once its values come back it replaces x0 or x1.
    double x2 = 0.0;
    // 1-based index of the function steering the secant step; 0 means no sign change was seen.
    int imax = 0;
    // Which end the last step replaced: 1 for x1, 0 for x0; nxlast holds the value before it, and
    // comparing the two picks alpha.
    int last = 1;
    int nxlast = 0;
    bool xroot = false;
} g_search;

// Zero counts as positive here, so every exact zero is tested separately before this comparison.
double sign1(double v) { return v >= 0.0 ? 1.0 : -1.0; }

}  // namespace

extern "C" {

// Runs the search by reverse communication. Any jflag other than 1 starts a new search on [x0, x1]
// with values r0 and r1. A returned jflag of 1 asks the caller to evaluate the functions at x into
// rx and call again. On return, 2 means a root was accepted at x with rx and jroot set, 3 means a
// zero at x1 with no sign change, and 4 means no root in the interval.
int droots_(int *nrt, double *hmin, int *jflag, double *x0, double *x1, double *r0, double *r1,
            double *rx, double *x, int *jroot)
{
    RootSearch &s = g_search;
    const int m = *nrt;
    bool zroot = false;
    if (*jflag != 1) {
        // Any sign change between x0 and x1, or a zero at x1?
        s.imax = 0;
        double tmax = 0.0;
        for (int i = 0; i < m; ++i) {
            if (!(std::fabs(r1[i]) > 0.0)) {
                zroot = true;
                continue;
            }
            if (sign1(r0[i]) == sign1(r1[i])) continue;
            // t2 is the part of the span from x1 back to the linear zero, so the largest t2 marks
            // the crossing nearest x0. For example, r0 = -1 and r1 = 3 give 0.75.
            const double t2 = std::fabs(r1[i] / (r1[i] - r0[i]));
            if (t2 > tmax) {
                tmax = t2;
                s.imax = i + 1;
            }
        }
        // With no sign change, x moves to x1. Each exact zero gets jroot = -sign(r0); for example,
        // r0 = 2 gives -1.
        if (s.imax == 0) {
            std::copy(r1, r1 + m, rx);
            *x = *x1;
            if (zroot) {
                for (int i = 0; i < m; ++i)
                    jroot[i] = std::fabs(r1[i]) == 0.0 ? static_cast<int>(-sign1(r0[i])) : 0;
                *jflag = 3;
            } else {
                *jflag = 4;
            }
            return 0;
        }
        // Fresh search: no root accepted yet, and both side markers are set as if x1 had been
        // replaced, so the first step uses alpha unchanged.
        s.xroot = false;
        s.nxlast = 0;
        s.last = 1;
    } else {
        // Where does the sign change now: [x0, x2] or [x2, x1]?
        const int imxold = s.imax;
        s.imax = 0;
        double tmax = 0.0;
        for (int i = 0; i < m; ++i) {
            if (!(std::fabs(rx[i]) > 0.0)) {
                zroot = true;
                continue;
            }
            if (sign1(r0[i]) == sign1(rx[i])) continue;
            const double t2 = std::fabs(rx[i] / (rx[i] - r0[i]));
            if (t2 > tmax) {
                tmax = t2;
                s.imax = i + 1;
            }
        }
        // A sign change in [x0, x2] makes x2 the new x1. A zero at x2 without one also makes x2
        // the new x1 and accepts it as the root. Otherwise the change lies in [x2, x1], so x2
        // replaces x0.
        const bool sgnchg = s.imax > 0;
        if (!sgnchg) s.imax = imxold;
        s.nxlast = s.last;
        if (sgnchg) {
            *x1 = s.x2;
            std::copy(rx, rx + m, r1);
            s.last = 1;
            s.xroot = false;
        } else if (zroot) {
            *x1 = s.x2;
            std::copy(rx, rx + m, r1);
            s.xroot = true;
        } else {
            std::copy(rx, rx + m, r0);
            *x0 = s.x2;
            s.last = 0;
            s.xroot = false;
        }
        // An interval no wider than hmin is accepted as a root at x1.
        if (std::fabs(*x1 - *x0) <= *hmin) s.xroot = true;
    }

    if (s.xroot) {
        *jflag = 2;
        *x = *x1;
        std::copy(r1, r1 + m, rx);
        // jroot is -sign(r0) for an exact zero and sign(r1 - r0) for a sign change. For example,
        // r0 = -1 and r1 = 0.5 give +1.
        for (int i = 0; i < m; ++i) {
            jroot[i] = 0;
            if (std::fabs(r1[i]) == 0.0)
                jroot[i] = static_cast<int>(-sign1(r0[i]));
            else if (sign1(r0[i]) != sign1(r1[i]))
                jroot[i] = static_cast<int>(sign1(r1[i] - r0[i]));
        }
        return 0;
    }
    // The next secant point, Illinois-weighted after two on one side.
    if (s.nxlast != s.last)
        s.alpha = 1.0;
    else if (s.last != 0)
        s.alpha *= 0.5;
    else
        s.alpha *= 2.0;
    // With r0 = -1 and r1 = 1, the step from x1 is half the span at alpha 1 and two thirds at
    // alpha 0.5, so a smaller alpha pulls x2 toward the kept x0.
    const int k = s.imax - 1;
    s.x2 = *x1 - (*x1 - *x0) * r1[k] / (r1[k] - s.alpha * r0[k]);
    const double span = std::fabs(*x1 - *x0);
    auto fraction = [&]() {
        // Keeps x2 at least hmin/2 from either end. A span over 5 hmin moves it a tenth of the way
        // in; a shorter one uses 0.5/fracint of the span, which is exactly hmin/2.
        const double fracint = span / *hmin;
        return fracint > 5.0 ? 0.1 : 0.5 / fracint;
    };
    if (std::fabs(s.x2 - *x0) < 0.5 * *hmin) s.x2 = *x0 + fraction() * (*x1 - *x0);
    if (std::fabs(*x1 - s.x2) < 0.5 * *hmin) s.x2 = *x1 - fraction() * (*x1 - *x0);
    *jflag = 1;
    *x = s.x2;
    return 0;
}

// job 1 checks the start and nudges forward past functions already zero. job 2 first tests just
// past a root returned last, then searches the latest step unless tn equals the last checked
// point. job 3 searches from t0 to tn, or to tout when interval output lies inside the step. On
// return, irt = 1 means a root was found, with t0, y and jroot set there.
int drchek_(int *job, DaskrRootFn rt, int *nrt, int *neq, double *tn, double *tout, double *y,
            double *yp, double *phi, double *psi, int *kold, double *r0, double *r1, double *rx,
            int *jroot, int *irt, double *uround, int *info3, double *rwork, int *iwork,
            double *rpar, int *ipar)
{
    // 1-based views, so the L* positions index directly.
    double *RWORK = rwork - 1;
    int *IWORK = iwork - 1;
    const int n = *neq;
    const int m = *nrt;
    const double h = RWORK[LH];
    *irt = 0;
    std::fill(jroot, jroot + m, 0);
    // Smallest resolvable time spacing: 100 unit roundoffs scaled by |tn| + |h|.
    double hminr = (std::fabs(*tn) + std::fabs(h)) * *uround * 100.0;
    // A reference, so every move of t0 persists in rwork for the next call.
    double &t0 = RWORK[LT0];
    auto anyZero = [m](const double *r) {
        for (int i = 0; i < m; ++i)
            if (r[i] == 0.0) return true;
        return false;
    };

    if (*job == 1) {
        ddatrp_(tn, &t0, y, yp, neq, kold, phi, psi);
        rt(neq, &t0, y, yp, nrt, r0, rpar, ipar);
        IWORK[LNRTE] = 1;
        if (!anyZero(r0)) return 0;
        // A function vanishes at the start: look a little further on.
        const double temp2 = std::max(hminr / std::fabs(h), 0.1);
        t0 += temp2 * h;
        for (int i = 0; i < n; ++i) y[i] += temp2 * phi[n + i];
        rt(neq, &t0, y, yp, nrt, r0, rpar, ipar);
        ++IWORK[LNRTE];
        // A function still zero after the nudge gives irt = -1.
        if (anyZero(r0)) *irt = -1;
        return 0;
    }

    if (*job == 2) {
        // A nonzero LIRFND means the last return was at a root; jroot marks the functions zero at
        // t0.
        if (IWORK[LIRFND] != 0) {
            ddatrp_(tn, &t0, y, yp, neq, kold, phi, psi);
            rt(neq, &t0, y, yp, nrt, r0, rpar, ipar);
            ++IWORK[LNRTE];
            bool zroot = false;
            for (int i = 0; i < m; ++i) {
                if (r0[i] == 0.0) {
                    zroot = true;
                    jroot[i] = 1;
                }
            }
            if (zroot) {
                // Step just past the root found last and look again.
                t0 += std::copysign(hminr, h);
                // Inside the last step y is interpolated; past tn it is extrapolated along phi's
                // second column.
                if ((t0 - *tn) * h < 0.0) {
                    ddatrp_(tn, &t0, y, yp, neq, kold, phi, psi);
                } else {
                    const double temp2 = std::copysign(hminr, h) / h;
                    for (int i = 0; i < n; ++i) y[i] += temp2 * phi[n + i];
                }
                rt(neq, &t0, y, yp, nrt, r0, rpar, ipar);
                ++IWORK[LNRTE];
                // A function zero both at t0 and just after it gives irt = -2. One newly zero gets
                // jroot 1 and irt 1, and every nonzero one is cleared.
                for (int i = 0; i < m; ++i) {
                    if (std::fabs(r0[i]) > 0.0) {
                        jroot[i] = 0;
                        continue;
                    }
                    if (jroot[i] == 1) {
                        *irt = -2;
                        return 0;
                    }
                    jroot[i] = 1;
                    *irt = 1;
                }
                if (*irt == 1) return 0;
            }
        }
        // tn is still the last checked time, so there is no new interval to search.
        if (*tn == RWORK[LTLAST]) return 0;
    }

    // Job 3, and job 2 past the last return: search [t0, t1].
    double t1;
    // The search ends at tout when interval output is off and tout falls before tn. It returns at
    // once if tout is not beyond t0.
    if (*info3 != 1 && (*tout - *tn) * h < 0.0) {
        t1 = *tout;
        if ((t1 - t0) * h <= 0.0) return 0;
        ddatrp_(tn, &t1, y, yp, neq, kold, phi, psi);
    } else {
        t1 = *tn;
        std::copy(phi, phi + n, y);
    }
    rt(neq, &t1, y, yp, nrt, r1, rpar, ipar);
    ++IWORK[LNRTE];
    int jflag = 0;
    double x = 0.0;
    // Each jflag of 1 is answered with interpolated values at x; the loop leaves on 2, 3 or 4.
    for (;;) {
        droots_(nrt, &hminr, &jflag, &t0, &t1, r0, r1, rx, &x, jroot);
        if (jflag > 1) break;
        ddatrp_(tn, &x, y, yp, neq, kold, phi, psi);
        rt(neq, &x, y, yp, nrt, rx, rpar, ipar);
        ++IWORK[LNRTE];
    }
    // The next search starts where this one ended: x1 on no root, otherwise the root.
    t0 = x;
    std::copy(rx, rx + m, r0);
    if (jflag == 4) return 0;
    // jflag 3 also lands here, so a zero at the interval end is reported as irt = 1.
    ddatrp_(tn, &x, y, yp, neq, kold, phi, psi);
    *irt = 1;
    return 0;
}

}  // extern "C"
