// The response-surface file: factor and response names, unused inputs and
// one coefficient matrix per response.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Coefficient matrices of a response-surface file, one per response, each
// an array of rows; the lists the caller asks for (non-NULL arguments). On
// failure everything allocated is freed and the lists are NULL.
int rsmread_(const char *name, int *factors, int *responses, char ***factorNames,
             char ***responseNames, double ****matrices, char ***unusedNames,
             char ***unusedValues, int *type);

#ifdef __cplusplus
}
#endif
