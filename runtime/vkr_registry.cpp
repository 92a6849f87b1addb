/*
 * Keeps, per system, an end-of-run registry of functions to call and int or double locations with
 * values to put back. The registry is made on the first registration and stored in the system's
 * data store. Its three vectors share calloc/realloc helpers that grow and shrink in steps of 50
 * entries. VkrCallAtEnd runs the functions, last registered first, then restores the ints and then
 * the doubles, freeing each vector. VkrSignalModelUnload frees the whole registry and empties its
 * store entry. The plain and Ptr entry points and the reset calls use the global system.
 */
#include "runtime/vkr_registry.h"

#include <stdlib.h>

#include "runtime/vkr_messages.h"

namespace {

// Capacity changes in steps of this many entries.
const int kGrowth = 50;

template <class V>
V *vecNew() {
    // Zeroed, so a new vector has count 0, capacity 0 and no data; an allocation failure is
    // reported through MemoryError.
    V *v = static_cast<V *>(calloc(1, sizeof(V)));
    if (!v) MemoryError("VectorOf_new");
    return v;
}

template <class V>
void vecDelete(V *v) {
    if (!v) return;
    free(v->data);
    free(v);
}

template <class V, class E>
E *vecAppend(V *v) {
    // Grows only when full: at capacity 50 and count 50, the array is reallocated to 100. The
    // returned slot is the caller's to fill; it moves when a later append grows the array.
    if (v->count >= v->capacity) {
        int cap = v->capacity + kGrowth;
        E *d = static_cast<E *>(realloc(v->data, sizeof(E) * cap));
        if (!d) MemoryError("VectorOf_push_back");
        v->data = d;
        v->capacity = cap;
    }
    return &v->data[v->count++];
}

template <class V, class E>
void vecPopLast(V *v) {
    if (v->count <= 0) return;
    v->count--;
    // Shrinks once count falls more than one step below capacity: with capacity 100, a pop from 50
    // to 49 shrinks the array to 50.
    if (v->count < v->capacity - kGrowth) {
        int cap = v->capacity - kGrowth;
        if (cap <= 0) {
            free(v->data);
            v->data = nullptr;
            v->capacity = 0;
            return;
        }
        E *d = static_cast<E *>(realloc(v->data, sizeof(E) * cap));
        // A failed shrink keeps the larger array, which is still valid.
        if (d) {
            v->data = d;
            v->capacity = cap;
        }
    }
}

// Puts every recorded value back, last recorded first, and drops the vector.
template <class V>
void restoreAll(V *&v) {
    if (!v) return;
    // Restoring last first means that a location registered twice ends with the value of its first
    // registration.
    for (int i = v->count - 1; i >= 0; --i) *v->data[i].address = v->data[i].value;
    vecDelete(v);
    v = nullptr;
}

// Lookup only; it returns null when no registry was stored for the system.
EndRegistry *findRegistry(VKRSystem *system) {
    if (!system) return nullptr;
    return static_cast<EndRegistry *>(VkrGetDataStore(system, VKR_END_REGISTRY_NAME, 0));
}

// Without a system there is no run whose end could come: nothing is kept.
EndRegistry *getRegistry(VKRSystem *system) {
    if (!system) return nullptr;
    EndRegistry *r = findRegistry(system);
    if (r) return r;
    r = static_cast<EndRegistry *>(calloc(1, sizeof(EndRegistry)));
    if (!r) MemoryError("VkrInstallAtEnd");
    // Stored under the registry name with key 0, so later lookups for this system find it.
    VkrNewDataStore(system, VKR_END_REGISTRY_NAME, 0, r);
    return r;
}

void freeRegistry(EndRegistry *r) {
    if (!r) return;
    // Each vector may be null; vecDelete ignores null.
    VectorOfFuncInfo_delete(r->funcs);
    VectorOfIntInfo_delete(r->ints);
    VectorOfDoubleInfo_delete(r->doubles);
    free(r);
}

}  // namespace

extern "C" {

VectorOfFuncInfo *VectorOfFuncInfo_new(void) { return vecNew<VectorOfFuncInfo>(); }
void VectorOfFuncInfo_delete(VectorOfFuncInfo *v) { vecDelete(v); }
void VectorOfFuncInfo_push_back(VectorOfFuncInfo *v, int signature, VkrAnyFunc func, int iarg,
                                void *parg) {
    FuncInfo *e = vecAppend<VectorOfFuncInfo, FuncInfo>(v);
    e->signature = signature;
    e->func = func;
    e->iarg = iarg;
    e->parg = parg;
}
void VectorOfFuncInfo_pop_last(VectorOfFuncInfo *v) { vecPopLast<VectorOfFuncInfo, FuncInfo>(v); }
int VectorOfFuncInfo_size(const VectorOfFuncInfo *v) { return v->count; }
// No bounds check: i must be in [0, count).
FuncInfo VectorOfFuncInfo_at(const VectorOfFuncInfo *v, int i) { return v->data[i]; }

VectorOfIntInfo *VectorOfIntInfo_new(void) { return vecNew<VectorOfIntInfo>(); }
void VectorOfIntInfo_delete(VectorOfIntInfo *v) { vecDelete(v); }
void VectorOfIntInfo_push_back(VectorOfIntInfo *v, int *address, int value) {
    IntInfo *e = vecAppend<VectorOfIntInfo, IntInfo>(v);
    e->address = address;
    e->value = value;
}
void VectorOfIntInfo_pop_last(VectorOfIntInfo *v) { vecPopLast<VectorOfIntInfo, IntInfo>(v); }
int VectorOfIntInfo_size(const VectorOfIntInfo *v) { return v->count; }
IntInfo VectorOfIntInfo_at(const VectorOfIntInfo *v, int i) { return v->data[i]; }

VectorOfDoubleInfo *VectorOfDoubleInfo_new(void) { return vecNew<VectorOfDoubleInfo>(); }
void VectorOfDoubleInfo_delete(VectorOfDoubleInfo *v) { vecDelete(v); }
void VectorOfDoubleInfo_push_back(VectorOfDoubleInfo *v, double *address, double value) {
    DoubleInfo *e = vecAppend<VectorOfDoubleInfo, DoubleInfo>(v);
    e->address = address;
    e->value = value;
}
void VectorOfDoubleInfo_pop_last(VectorOfDoubleInfo *v) {
    vecPopLast<VectorOfDoubleInfo, DoubleInfo>(v);
}
int VectorOfDoubleInfo_size(const VectorOfDoubleInfo *v) { return v->count; }
DoubleInfo VectorOfDoubleInfo_at(const VectorOfDoubleInfo *v, int i) { return v->data[i]; }

// Returns 1 only when there is no system. The function vector is made even for a null func, but a
// null func is not recorded.
int VkrInstallAtEndIntOrPtr(VKRSystem *system, int signature, VkrAnyFunc func, int iarg,
                            void *parg) {
    EndRegistry *r = getRegistry(system);
    if (!r) return 1;
    if (!r->funcs) r->funcs = VectorOfFuncInfo_new();
    if (func) VectorOfFuncInfo_push_back(r->funcs, signature, func, iarg, parg);
    return 0;
}

int VkrInstallAtEnd(VkrAtEndFunc func, int arg) {
    return VkrInstallAtEndEx(GetGlobalSystem(), func, arg);
}

int VkrInstallAtEndEx(VKRSystem *system, VkrAtEndFunc func, int arg) {
    // The cast to VkrAnyFunc is undone with the same signature in VkrCallAtEnd before the call.
    return VkrInstallAtEndIntOrPtr(system, 0, reinterpret_cast<VkrAnyFunc>(func), arg, nullptr);
}

int VkrInstallAtEndPtr(VkrAtEndPtrFunc func, void *arg) {
    return VkrInstallAtEndPtrEx(GetGlobalSystem(), func, arg);
}

int VkrInstallAtEndPtrEx(VKRSystem *system, VkrAtEndPtrFunc func, void *arg) {
    return VkrInstallAtEndIntOrPtr(system, 1, reinterpret_cast<VkrAnyFunc>(func), 0, arg);
}

// Duplicates are kept, and each is restored in VkrCallAtEnd.
int VkrResetIntAtEnd(int *address, int value) {
    EndRegistry *r = getRegistry(GetGlobalSystem());
    if (!r) return 1;
    if (!r->ints) r->ints = VectorOfIntInfo_new();
    VectorOfIntInfo_push_back(r->ints, address, value);
    return 0;
}

int VkrResetDblAtEnd(double *address, double value) {
    EndRegistry *r = getRegistry(GetGlobalSystem());
    if (!r) return 1;
    if (!r->doubles) r->doubles = VectorOfDoubleInfo_new();
    VectorOfDoubleInfo_push_back(r->doubles, address, value);
    return 0;
}

int VkrCallAtEnd(int status) {
    // findRegistry, not getRegistry: ending a run that registered nothing makes no registry.
    EndRegistry *r = findRegistry(GetGlobalSystem());
    if (!r) return 0;
    if (r->funcs) {
        // Functions registered while these run land in the same vector and
        // are dropped with it.
        for (int i = r->funcs->count - 1; i >= 0; --i) {
            // Copied before the call, because a function that registers another may reallocate
            // data.
            FuncInfo f = r->funcs->data[i];
            if (f.signature == 0) {
                reinterpret_cast<VkrAtEndFunc>(f.func)(status, f.iarg);
            } else if (f.signature == 1) {
                reinterpret_cast<VkrAtEndPtrFunc>(f.func)(status, f.parg);
            } else {
                vkrfprintf(stderr,
                           "Internal error in VkrcallAtEnd, unknown signature, function ignored.");
            }
        }
        VectorOfFuncInfo_delete(r->funcs);
        r->funcs = nullptr;
    }
    // The locations are restored after all functions have run, so they keep their recorded values
    // whatever those functions wrote.
    restoreAll(r->ints);
    restoreAll(r->doubles);
    return 0;
}

int VkrSignalModelUnload(void) {
    VKRSystem *system = GetGlobalSystem();
    // Returns 1 when there is no system or no entry of this name; otherwise 0 once the registry is
    // freed and the entry set to null.
    if (!system || !VkrFindDataStore(system, VKR_END_REGISTRY_NAME, 0)) return 1;
    freeRegistry(findRegistry(system));
    VkrSetDataStore(system, VKR_END_REGISTRY_NAME, 0, nullptr);
    return 0;
}

}  // extern "C"
