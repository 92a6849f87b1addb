// Laws of the general formulation (liquid, air released below the
// saturation pressure, vapour between the two vapour pressures) and of the
// old general formulation, over the constants of the property cache.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Smooth steps.
double ApproxFunct(double x);
double PhiVap(double p, double pu, double w);
double DPhiVap(double p, double pu, double w);
double newffair(double p, double ps, double pv, double a);
double dnewffair(double p, double ps, double pv, double a);
double ffair(double p, double ps, double a);
double dffair(double p, double ps, double a);

// General law; the index selects the record whose bulk-modulus slope is used.
double rhoatpidx_(const double *p, const double *unused, const int *index);
double bmatpidx_(const double *p, const double *unused, const int *index);
double muatpidx_(const double *p);
double GeneralMassTransfer(double p);

// Phase volumes per unit reference volume at the pressure set by fvoid_.
double getvolair(void);
double getvolliq(void);
double getvolvap(void);

// Old general law.
double rhoatpold(const double *p);
double bmatpold(const double *p);
double muatpold(const double *p);

#ifdef __cplusplus
}
#endif
