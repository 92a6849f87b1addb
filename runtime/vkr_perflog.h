// XML performance log of a variable-step run ("SC", "DISC" and "LA" events)
// and the error-count file with the per-unknown step-control counts.
#pragma once

struct VKRSystem;

#ifdef __cplusplus
extern "C" {
#endif

void PerfAnalyzer_Init(struct VKRSystem *system, double tstart, double tfinal);
void PerfAnalyzer_SaveStateCount(struct VKRSystem *system);
void PerfAnalyzer_SaveDiscontinuities(struct VKRSystem *system);
void PerfAnalyzer_Close(struct VKRSystem *system);
void PerfAnalyzer_CloseAtEnd(void);
void WriteErrorCount(struct VKRSystem *system, int final);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace vkr {
// Removes the error-count file an earlier run left, at the run's first
// record; one that another run writes now stays, and this run writes none
// of it.
void removeErrorCount(struct VKRSystem *system);
// Replaces the last run's performance log by what this run wrote of it so
// far, at the run's first record.
void beginPerfLog(struct VKRSystem *system);
// Closes the log as it stands, unfinished, with the system.
void releasePerfLog(struct VKRSystem *system);
}  // namespace vkr
#endif
