// Text-or-table functions: a component's text parameter that is either an
// expression in the caller's input names or the name of a table file (N-D
// table, curve family in two or three inputs, response surface), made once
// into a handle and then evaluated for values and partial derivatives.
//
// A component makes the handle at initialisation and keeps it:
//     const char *names[] = {"re", "x"};
//     int dim = -1, n = 2, type = 2, disc = 1;              // linear tables
//     int h = strinit_(text, &dim, names, &n, &type, bc, ext, ends, &disc);
// and evaluates it in every model evaluation, inputs in its own order:
//     double in[2] = {re, x}, cq;
//     if (!streval_(&h, in, &cq)) ...                       // after a message
//
// A table whose header names its axis tokens takes the caller's inputs by
// name, in any order; the pairs (boundary codes, extrapolation modes, end
// values) are per table axis in the table's order. Arguments are passed by
// address unless a declaration says otherwise.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// dim: -1 to take the table's number of axes (written back), else the number
// the table must have. type: 1 constant, 2 linear, 3 cubic tables. disc 0 or
// 1. units (strinitu_): entry 0 the values, entry k the caller's token k.
// The handle, or -1 after a message.
int strinit_(const char *text, int *dim, const char *const *tokens, const int *ntokens,
             const int *type, const int *bc, const int *ext, const double *ends, const int *disc);
int strinitu_(const char *text, int *dim, const char *const *tokens, const int *ntokens,
              const int *type, const int *bc, const int *ext, const double *ends, const int *disc,
              const char *const *units);

// Status 1, or 0 after a message. results: one value, or one per response of
// a response surface. Directions count the caller's tokens from 1.
int streval_(const int *handle, const double *inputs, double *results);
int strevald_(const int *handle, const int *direction, const double *inputs, double *results);
int strevald2_(const int *handle, const int *directions, const double *inputs, double *result);
// One address per input, then one per output, after the fixed arguments.
int strevalv_(const int *handle, ...);
int strevalvd_(const int *handle, const int *direction, ...);
// 0 expression, 1 table spline, 2 response surface; -2 for a bad handle.
int vkrstrtype_(const int *handle);

// The older pair for one or two inputs: the out-of-range modes follow by
// value (left and right, then for two inputs bottom and top). A bad handle
// stops the run.
int InterpretExpression(const char *text, int dim, const char *const *tokens, ...);
double ComputeExpression(int handle, double x, double y);

void ExpressFree(void);

#ifdef __cplusplus
}
#endif
