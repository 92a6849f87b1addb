// The mechanical component types: their initialisation, calculation and
// value functions, in the argument order the model generator writes.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif
