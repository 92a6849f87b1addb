// The hydraulic component types: their initialisation, calculation and value
// functions, in the argument order the model generator writes, and the
// hole-flow and chamber-pressure routines offered to valve components.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif
