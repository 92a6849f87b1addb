// Automatic linear analysis, the study: its switches, when analyses are
// due (sampling grid, Jacobian trigger with budget and bursts), the list of
// analyses with the rejected-step clean-up, and the performance-log footer.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "linalg/vkr_linanalysis.h"
#include "linalg/vkr_linanalysis_internal.h"
#include "runtime/vkr_cnumbers.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_system.h"

namespace {

// Any period below this value, including zero or a negative one, puts ALA_Init into full mode,
// where the sampling grid, the budget and the Jacobian triggers are all switched off.
const double kFullModePeriod = 1e-10;

// The next link is read before ALA_ClearJob releases a job, and the head is cleared at the end so
// the study never keeps a released list.
void clearJobs(AlaStudy *a)
{
    AlaJob *job = a->jobs;
    while (job) {
        AlaJob *next = job->next;
        ALA_ClearJob(job);
        job = next;
    }
    a->jobs = nullptr;
}

// Twice the number of sampling periods, at least 100; computed in double
// so that a final time such as 1e30 cannot overflow it.
int budgetFor(double tstart, double tfinal, double period)
{
    // Example: tstart 0, tfinal 1 and period 0.01 give 100 periods, so the budget is 200.
    double periods = std::floor((tfinal - tstart) / period);
    double budget = 2.0 * periods;
    // The negated test also returns 100 when the quotient is NaN.
    if (!(budget >= 100.0)) return 100;
    if (budget > INT_MAX / 2) return INT_MAX / 2;
    return static_cast<int>(budget);
}

}  // namespace

namespace vkr_la {

// Null when there is no global system; every entry point below then does nothing or returns its
// neutral value.
AlaStudy *currentStudy()
{
    VKRSystem *s = GetGlobalSystem();
    return s ? s->ala : nullptr;
}

}  // namespace vkr_la

using vkr_la::currentStudy;

extern "C" {

// calloc leaves the study inactive (mode 0) with an empty job list.
AlaStudy *new_ALA_STUDY(void) { return static_cast<AlaStudy *>(std::calloc(1, sizeof(AlaStudy))); }

void delete_ALA_STUDY(AlaStudy *study)
{
    if (!study) return;
    clearJobs(study);
    std::free(study);
}

// Any mode other than 0 or 1 ends the run. Listing and period change only for mode 1; mode 0 keeps
// the previous values.
void ALA_Setparam(int mode, int listing, double period)
{
    if (mode != 0 && mode != 1) {
        vkrfprintf(stderr, "Invalid value for Automatic Linear analysis mode in LASetParam\n");
        VkrExit(1);
    }
    AlaStudy *a = currentStudy();
    if (!a) return;
    a->mode = mode;
    if (mode == 1) {
        a->listing = listing;
        a->period = period;
    }
}

// Only mode 1 is set up here, and the due-time and trigger queries rely on this call. In full
// mode, nextTime and budget keep whatever values they had before.
void ALA_Init(double tstart, double tfinal)
{
    AlaStudy *a = currentStudy();
    if (!a || a->mode != 1) return;
    vkrfprintf(stderr, "Automatic linearization is active and this will slow down the simulation.\n");
    a->fullMode = a->period < kFullModePeriod ? 1 : 0;
    if (!a->fullMode) {
        a->nextTime = tstart + a->period;
        a->budget = budgetFor(tstart, tfinal, a->period);
    }
    a->jacCount = 0;
    a->triggered = 0;
    a->burst = 0;
    clearJobs(a);
    a->jobIndex = 0;
    a->kind = 0;
    a->instability = 0;
    // Sentinel: ALA_Finalize treats any step still at 1e10 or above as never computed.
    a->smallestEulerStep = 1e20;
    a->largestFrequency = 0.0;
    a->hibernating = 0;
    a->finalTime = tfinal;
    a->startTime = tstart;
}

int ALA_IsActive(void)
{
    AlaStudy *a = currentStudy();
    return a ? a->mode : 0;
}

int ALA_IsFullAnalysisMode(void)
{
    AlaStudy *a = currentStudy();
    return a ? a->fullMode : 0;
}

// Due once t reaches the next grid point, or exactly at the final time; the caller advances the
// grid with ALA_SetNextLATime.
int ALA_IsSamplingLinearization(double t)
{
    AlaStudy *a = currentStudy();
    if (!a || a->hibernating || a->fullMode) return 0;
    return t >= a->nextTime || t == a->finalTime ? 1 : 0;
}

double ALA_GetNextLATime(void)
{
    AlaStudy *a = currentStudy();
    return a ? a->nextTime : 1e30;
}

// Moves one period per call, so after a jump over several grid points nextTime can still be behind
// t and the next query is due again.
void ALA_SetNextLATime(void)
{
    if (AlaStudy *a = currentStudy()) a->nextTime += a->period;
}

void ALA_SetFinalTime(double t)
{
    if (AlaStudy *a = currentStudy()) a->finalTime = t;
}

double ALA_GetFinalTime(void)
{
    AlaStudy *a = currentStudy();
    return a ? a->finalTime : 0.0;
}

void ALA_HibernateStart(void)
{
    if (AlaStudy *a = currentStudy()) a->hibernating = 1;
}

void ALA_HibernateStop(void)
{
    if (AlaStudy *a = currentStudy()) a->hibernating = 0;
}

int ALA_IsHibernating(void)
{
    AlaStudy *a = currentStudy();
    return a ? a->hibernating : 0;
}

// t goes into a ring of the last ten Jacobian times; the count grows on every call, triggered or
// not. The first eleven calls (counts 0 to 10) trigger on even counts, six times in all. Later
// calls look for bursts, and only bursts trigger. Every triggered analysis counts against the
// budget.
int ALA_IsJacTriggerALinearization(double t)
{
    AlaStudy *a = currentStudy();
    if (!a) return 0;
    const int count = a->jacCount;
    a->jacTimes[count % 10] = t;
    int trigger = 0;
    if (!a->hibernating && !a->fullMode && a->triggered <= a->budget) {
        if (count <= 10) {
            // Every other one of the first Jacobian evaluations.
            if (count % 2 == 0) {
                trigger = 1;
                a->burst = 0;
                ++a->triggered;
            }
        } else {
            // A burst: ten Jacobian evaluations in a short span of time.
            double span = a->jacTimes[count % 10] - a->jacTimes[(count + 1) % 10];
            // After the write, slot (count + 1) % 10 holds the time from nine calls back, so span
            // covers ten evaluations. Example: t 10 and count 99 need span below 0.05.
            if (span < (t / (count + 1)) * 0.5) {
                ++a->burst;
                // Bursty calls are numbered 1 to 6 and trigger at 1 and at 6, then the numbering
                // restarts; calls that are not bursty leave the number as it is.
                if (a->burst % 5 == 1) {
                    trigger = 1;
                    ++a->triggered;
                }
                if (a->burst == 6) a->burst = 0;
            }
        }
    }
    ++a->jacCount;
    return trigger;
}

// The int and double arguments are ignored. The job is appended at the tail, and its next link is
// cleared so it ends the list.
void ALA_AddJobInList(int, double, AlaJob *job)
{
    AlaStudy *a = currentStudy();
    if (!a || !job) return;
    job->next = nullptr;
    AlaJob **link = &a->jobs;
    while (*link) link = &(*link)->next;
    *link = job;
}

void ALA_PostProcessList(void)
{
    AlaStudy *a = currentStudy();
    if (!a) return;
    // Only jobs with status 2 are post-processed.
    for (AlaJob *job = a->jobs; job; job = job->next)
        if (job->status == 2) ALA_PostProcess(job);
}

// Drops every job at or after t and sets the job index from the last job kept in list order. The
// grid is rewound to the latest kept time, which may belong to another job when the list is
// unsorted.
void ALA_ClearJob_After_Time(double t)
{
    AlaStudy *a = currentStudy();
    if (!a || a->mode != 1 || !a->jobs) return;
    // Every analysis of the rejected step goes, whatever its place in the list.
    AlaJob **link = &a->jobs;
    AlaJob *lastKept = nullptr;
    double latestKept = 0.0;
    while (*link) {
        AlaJob *job = *link;
        if (job->time >= t) {
            *link = job->next;
            ALA_ClearJob(job);
            continue;
        }
        if (!lastKept || job->time > latestKept) latestKept = job->time;
        lastKept = job;
        link = &job->next;
    }
    a->jobIndex = lastKept ? lastKept->index + 1 : 0;
    if (a->fullMode) return;
    if (lastKept) {
        ALA_ResetTime(latestKept);
    } else {
        // Back to the first grid point at or after t, not before the first one.
        while (a->nextTime - a->period >= t && a->nextTime - a->period > a->startTime)
            a->nextTime -= a->period;
    }
}

// Steps back until nextTime is at or below t, then one period forward, giving the first grid point
// strictly after t. Example: period 1, nextTime 5 and t 3 give 4. A period that is not positive
// would never end the loop, so it is refused.
void ALA_ResetTime(double t)
{
    AlaStudy *a = currentStudy();
    if (!a || !(a->period > 0.0)) return;
    while (a->nextTime > t) a->nextTime -= a->period;
    a->nextTime += a->period;
}

int ALA_GetIndex(void)
{
    AlaStudy *a = currentStudy();
    return a ? a->jobIndex : 0;
}

void ALA_ResetIndex(int index)
{
    if (AlaStudy *a = currentStudy()) a->jobIndex = index;
}

void ALA_IncrementIndex(void)
{
    if (AlaStudy *a = currentStudy()) ++a->jobIndex;
}

// Sorts the list by time through a pointer array and relinks it; jobs with equal times keep their
// order.
void ALA_OrderList(void)
{
    AlaStudy *a = currentStudy();
    if (!a || !a->jobs) return;
    int count = ALA_StatusOfList(a->jobs);
    AlaJob **order = static_cast<AlaJob **>(std::malloc(sizeof(AlaJob *) * size_t(count)));
    if (!order) MemoryError("ALA_OrderList");
    int k = 0;
    for (AlaJob *job = a->jobs; job; job = job->next) order[k++] = job;
    // Insertion sort: stable, and nearly linear on a list that is mostly in order.
    for (int i = 1; i < count; ++i) {
        AlaJob *job = order[i];
        int j = i;
        for (; j > 0 && order[j - 1]->time > job->time; --j) order[j] = order[j - 1];
        order[j] = job;
    }
    for (int i = 0; i < count; ++i) order[i]->next = i + 1 < count ? order[i + 1] : nullptr;
    a->jobs = order[0];
    std::free(order);
}

// Counts the nodes; 0 for a null list.
int ALA_StatusOfList(const AlaJob *list)
{
    int count = 0;
    for (; list; list = list->next) ++count;
    return count;
}

// Sorts first, so the eigenvalue entries come out in time order. The footer is written only when a
// performance log is open. The job list is released either way.
void ALA_Finalize(void)
{
    AlaStudy *a = currentStudy();
    if (!a || a->mode != 1) return;
    ALA_OrderList();
    const int count = ALA_StatusOfList(a->jobs);
    VKRSystem *s = GetGlobalSystem();
    if (FILE *f = s->perfLog) {
        const vkr::CNumbers c;
        std::fputs("   <footer>\n", f);
        if (a->kind == 1) {
            if (a->smallestEulerStep < 1e10) {
                std::fputs("      <euler_step_computation>valid</euler_step_computation>\n", f);
                std::fprintf(f, "      <max_euler_step>%025.14e</max_euler_step>\n",
                             a->smallestEulerStep);
            } else {
                std::fputs("      <euler_step_computation>invalid</euler_step_computation>\n", f);
            }
            std::fputs(a->instability ? "      <numerical_instability>yes</numerical_instability>\n"
                                      : "      <numerical_instability>no</numerical_instability>\n",
                       f);
        } else if (a->kind == 2) {
            std::fputs("      <euler_step_computation>not_available</euler_step_computation>\n", f);
        }
        std::fprintf(f, "      <number_of_la>%d</number_of_la>\n", count);
        if (a->listing) {
            std::fputs("      <eigenvalues>\n", f);
            for (AlaJob *job = a->jobs; job; job = job->next) {
                std::fprintf(f, "         <eigenvalue t=\"%025.14e\">\n", job->time);
                // Only jobs with status 2 or more have eigenvalue points; the others give an empty
                // element.
                if (job->status >= 2)
                    for (int i = 0; i < job->n; ++i)
                        std::fprintf(f, "            <point x=\"%025.14e\" y=\"%025.14e\"/>\n",
                                     job->re[i], job->im[i]);
                std::fputs("         </eigenvalue>\n", f);
            }
            std::fputs("      </eigenvalues>\n", f);
            std::fflush(f);
        }
        std::fputs("   </footer>\n", f);
    }
    clearJobs(a);
}

}  // extern "C"
