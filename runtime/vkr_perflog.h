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
