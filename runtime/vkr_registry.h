// End-of-run registry: functions to call and int or double locations to
// restore when a run ends, kept per system in the data store under
// "VKR_Install_At_End". Terminate runs it (VkrCallAtEnd), release frees it
// (VkrSignalModelUnload). Without a system there is no run to end: a
// registration keeps nothing and returns 1.
#pragma once

#include "runtime/vkr_system.h"

#ifdef __cplusplus
extern "C" {
#endif

// Data-store key for each system's EndRegistry.
#define VKR_END_REGISTRY_NAME "VKR_Install_At_End"

// Signature 0: function(status, int argument); 1: function(status, pointer).
typedef void (*VkrAtEndFunc)(int status, int arg);
typedef void (*VkrAtEndPtrFunc)(int status, void *arg);
// The common type in which both signatures are stored; a call must first cast it back to the type
// it was registered with.
typedef void (*VkrAnyFunc)(void);

// signature decides which argument is passed: iarg for 0 and parg for 1. The registration
// functions set the other one to 0 or null.
typedef struct FuncInfo {
    int signature;
    VkrAnyFunc func;
    int iarg;
    void *parg;
} FuncInfo;

// At the end of the run, value is written to *address.
typedef struct IntInfo {
    int *address;
    int value;
} IntInfo;

typedef struct DoubleInfo {
    double *address;
    double value;
} DoubleInfo;

// count entries are in use out of capacity; data is null while the capacity is 0.
typedef struct VectorOfFuncInfo {
    int count;
    int capacity;
    FuncInfo *data;
} VectorOfFuncInfo;

typedef struct VectorOfIntInfo {
    int count;
    int capacity;
    IntInfo *data;
} VectorOfIntInfo;

typedef struct VectorOfDoubleInfo {
    int count;
    int capacity;
    DoubleInfo *data;
} VectorOfDoubleInfo;

// Each vector stays null until its first registration, and VkrCallAtEnd sets each one back to null
// after use.
typedef struct EndRegistry {
    VectorOfFuncInfo *funcs;
    VectorOfIntInfo *ints;
    VectorOfDoubleInfo *doubles;
} EndRegistry;

// signature must be 0 or 1; any other value makes VkrCallAtEnd skip the function with a message.
int VkrInstallAtEndIntOrPtr(VKRSystem *system, int signature, VkrAnyFunc func, int iarg,
                            void *parg);
int VkrInstallAtEnd(VkrAtEndFunc func, int arg);
int VkrInstallAtEndEx(VKRSystem *system, VkrAtEndFunc func, int arg);
int VkrInstallAtEndPtr(VkrAtEndPtrFunc func, void *arg);
int VkrInstallAtEndPtrEx(VKRSystem *system, VkrAtEndPtrFunc func, void *arg);
int VkrResetIntAtEnd(int *address, int value);
int VkrResetDblAtEnd(double *address, double value);
// Always returns 0, also when there is no registry.
int VkrCallAtEnd(int status);
int VkrSignalModelUnload(void);

VectorOfFuncInfo *VectorOfFuncInfo_new(void);
void VectorOfFuncInfo_delete(VectorOfFuncInfo *v);
void VectorOfFuncInfo_push_back(VectorOfFuncInfo *v, int signature, VkrAnyFunc func, int iarg,
                                void *parg);
void VectorOfFuncInfo_pop_last(VectorOfFuncInfo *v);
int VectorOfFuncInfo_size(const VectorOfFuncInfo *v);
FuncInfo VectorOfFuncInfo_at(const VectorOfFuncInfo *v, int i);

VectorOfIntInfo *VectorOfIntInfo_new(void);
void VectorOfIntInfo_delete(VectorOfIntInfo *v);
void VectorOfIntInfo_push_back(VectorOfIntInfo *v, int *address, int value);
void VectorOfIntInfo_pop_last(VectorOfIntInfo *v);
int VectorOfIntInfo_size(const VectorOfIntInfo *v);
IntInfo VectorOfIntInfo_at(const VectorOfIntInfo *v, int i);

VectorOfDoubleInfo *VectorOfDoubleInfo_new(void);
void VectorOfDoubleInfo_delete(VectorOfDoubleInfo *v);
void VectorOfDoubleInfo_push_back(VectorOfDoubleInfo *v, double *address, double value);
void VectorOfDoubleInfo_pop_last(VectorOfDoubleInfo *v);
int VectorOfDoubleInfo_size(const VectorOfDoubleInfo *v);
DoubleInfo VectorOfDoubleInfo_at(const VectorOfDoubleInfo *v, int i);

#ifdef __cplusplus
}
#endif
