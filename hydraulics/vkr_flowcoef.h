// Flow-coefficient and loss tables: the registry of their records and what
// the orifice laws and the tests reach beyond the folder's flow header.
#pragma once

#include "hydraulics/vkr_flow.h"

#ifdef __cplusplus
extern "C" {
#endif

// One loss or flow-coefficient table.
typedef struct OrifStruct {
    double diameter;          // reference diameter (0 when the table needs none)
    double firstAbscissa;     // X of the first point (kinds 0 and 1)
    double firstCoefficient;  // kind 0: 1/sqrt(zeta), kind 1: Cq of the first point
    int kind;                 // -1 function of the flow number, 0 ln zeta(ln X),
                              // 1 Cq(ln(X + 1)), 2 Cq(Re)
    int splineType;           // 1 cubic, otherwise linear
    int handle;               // spline, N-D spline or expression; -1 until set
    int source;               // functions of the flow number: 0 expression, 1 table
    int discFlag;
} OrifStruct;

extern OrifStruct *OrifStructs;
extern int NUMSTRUCTS;
extern int NUMALLOC;

void instantiateOrifStructs(void);
void FreeAllZeta(void);

int checkZetaRe_(const double *Re, const double *zeta, const int *n);
int OrifSplineCreate_(const double *x, const double *y, const int *type, const int *n);
double OrifSplineEval_(const double *x, const int *handle);

#ifdef __cplusplus
}
#endif
