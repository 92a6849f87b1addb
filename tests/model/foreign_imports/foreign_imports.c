/* A library that takes from the process what a model library may not: a
 * routine of the process's BLAS and a compiler's helper from the shared
 * libgcc_s. The import check must refuse it on every count. */
double dnrm2_(const int *n, const double *x, const int *incx);

double foreign_imports_norm(double x, int n)
{
    const int one = 1;
    return dnrm2_(&one, &x, &one) + __builtin_powi(x, n);
}
