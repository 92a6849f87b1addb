// What other folders may call of the hydraulic flow library: orifice laws
// and equivalent areas, loss and flow-coefficient tables, poppet-seat and
// hole geometry with jet forces, volume pressure dynamics and wall
// compliance, pipe friction and the line advisory checks.
//
// SI units; pressures are gauge pressures in Pa. The laws take the fluid
// properties of the current fluid (sethdind_ first). Flows handed back are
// volume flows at the density of 0 Pa gauge, which is what the pressure
// derivative of a volume expects:
//     double q = orif3f_(&p1, &p2, &area, &dh, &cqmax, &lambdac, &cq, &lambda, &v);
//     double dp1 = pcdyn2_(&p1, &k, &v0, &netInflow);
// Every argument is passed by address unless its type says otherwise.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Orifices. Flows carry the sign of p1 - p2; Cq and the flow number do not.
double OrificeFlow(const double *dp, const double *rho, const double *nu, const double *A,
                   const double *Dh, const double *Cqmax, const double *lambdac, double *Cq,
                   double *lambda, double *v);
double orif2_(const double *dp, const double *A, const double *Dh, const double *Cqmax,
              const double *lambdac, const double *rho, const double *nu);
double orif3f_(const double *p1, const double *p2, const double *A, const double *Dh,
               const double *Cqmax, const double *lambdac, double *Cq, double *lambda,
               double *v);
double orif3_(const double *p1, const double *p2, const double *A, const double *Dh,
              const double *Cqmax, const double *lambdac);
double orif3b_(const double *p1, const double *p2, const double *A, const double *Dh,
               const double *Cqmax, const double *lambdac, double *Cq, double *lambda);
double orif3sht_(const double *p1, const double *p2, const double *A, const double *Dh,
                 const double *L, double *Cq, double *lambda, double *v);
// State 1 forward pair, 0 reverse pair; it changes past the band only.
double orif3h_(const double *p1, const double *p2, const double *A, const double *Dh,
               const double *CqmaxForward, const double *lambdacForward,
               const double *CqmaxReverse, const double *lambdacReverse, const double *band,
               double *Cq, double *lambda, double *v, int *state);
// Q counts from p2 to p1; the Cq table is one of get_cq_from_table_.
void orifinertia_(const double *p1, const double *p2, const double *Q, const double *A,
                  const double *Dh, const double *L, const int *handle, double *dQdt,
                  double *Re, double *vmean, double *Cq);
// Regime 1 turbulent forward, -1 turbulent reverse, 0 laminar.
double orific_(const double *dp, const double *k1, const double *k2, const double *dpt,
               const double *rho, int *state);
// The area (and its circular diameter) that passes Q at dp; fatal when none.
void eqarea(const double *rho, const double *Q, const double *dp, const double *Cqmax,
            const double *nu, const double *lambdac, double *A, double *D);
void eqarea_(const double *rho, const double *Q, const double *dp, const double *Cqmax,
             const double *nu, const double *lambdac, double *A, double *D);

// Loss and flow-coefficient tables of the Reynolds number: a handle, or -1
// after a message.
int SetUpZetaTable_(const double *D, const double *zeta, const double *Re, const int *type,
                    const int *n);
int SetUpZetaTable2_(const double *D, const double *zeta, const double *Re, const int *type,
                     const int *n);
int SetUpCqTable_(const double *D, const double *Cq, const double *Re, const int *type,
                  const int *n);
int SetUpCqReTable_(const double *Cq, const double *Re, const int *type, const int *n);
int createSplineCqDpScaled_(const double *D, const double *Cq, const double *Re,
                            const int *type, const int *n);
void get_zeta_from_table_(const double *X, double *zeta, const int *handle);
void orif_zeta_(const double *dp, const double *D, const double *A, double *Re, double *v,
                double *Q, double *zeta, const double *rho, const double *nu,
                const int *handle);
// Re for a table of Cq against Re (SetUpCqReTable_), X otherwise.
void get_cq_from_table_(const double *arg, double *Cq, const int *handle);
double getCqFromDpScaled_(const double *X, const int *handle);

// Poppet seats, holes and jet forces. Lift and ratio states follow dlimit1_
// and dlimit_; xs is computed in the first evaluation and kept by the caller.
double jetforc_(const double *a, const double *b, const double *dp, const double *theta);
void asphsea_(const double *x, const double *xmin, const double *xmax, const double *ds,
              const double *db, const double *dr, double *A, double *Dh, double *dc,
              double *xs, double *V, double *dVdx, int *state);
void asphsea1_(const double *x, const double *xmin, const double *xmax, const double *ds,
               const double *alpha, const double *db, const double *dr, double *A, double *Dh,
               double *dc, double *xs, double *V, double *dVdx, int *state);
// The two optional outputs (pi S^2, contact-circle area) go together or not.
void asphsea1b_(const double *x, const double *xmin, const double *xmax, const double *ds,
                const double *alpha, const double *db, const double *dr, double *A,
                double *Dh, double *dc, double *xs, double *V, double *dVdx, double *piS2,
                double *contactArea, int *state);
void qhole_geom_(const double *x, const double *xmax, const double *dhole, const double *dcl,
                 const double *rcrad, double *A, double *Dh, int *cover, int *lift,
                 int *ratio);
void qhole_geom_x_(const double *area, const double *xmax, const double *dhole,
                   const double *dcl, const double *rcrad, double *x);

// Volumes: dp/dt in Pa/s of a volume V0 (at 0 Pa) with wall compliance k
// (1/Pa) and net inflow Q.
double pcdyn2_(const double *p, const double *k, const double *V0, const double *Q);
double pcdyn02_(const double *p, const double *V0, const double *k, const double *Q,
                double *Bw, double *V, double *Beff);
double pcdynm_(const double *p, const double *Beq, const double *V0, const double *Q);
// Compliances of tube walls: bore diameter D, wall thickness e, Young's modulus E.
double compwr_(const double *D, const double *e, const double *E);
double compwa_(const double *D, const double *e, const double *E);
double compwl_(const double *D, const double *e, const double *E);
double compwc_(const double *D, const double *e, const double *E);
double compwa_annu_(const double *d1, const double *d2, const double *e, const double *E);
double compwa_rect_(const double *s1, const double *s2, const double *e, const double *E);

// Friction factors. Section shapes: 1 circular, 2 rectangular (key 1 the
// aspect ratio), 3 annular (key 1 radius ratio, key 2 eccentricity), 4 other.
int SetUpPipeFrictionTable(double roughness, double *endValue);
int SetUpPipeFrictionTable_Re(double roughness, int shape, double key1, double key2,
                              double *endValue);
int SetUpPipeFrictionTable2(double roughness, double L, double D, double *limits);
int SetUpPipeFrictionTable_ScalePress(double roughness, double L, int shape, double D,
                                      double key1, double key2, double *limits);
int harpstring_(const double *roughness);
double getff_(const int *handle, const double *Re);
double frictionterm(double Re, double *f, double v, double mu, double A, double D, double rho,
                    const int *handle);
double frictionterm1(double Re, int shape, double *f, double factor, double v, double A,
                     double D, const int *handle);
double getminRe_(void);
double getmaxRe_(void);
double getkrect_(double x, const double *Re);
double getkannu_(double c, double e, const double *Re);

// Pipe friction flow and the momentum of line cells. The handle and the
// limits or end value are made in the first evaluation and kept by the caller.
void pipefr_(const double *dp, const double *D, const double *roughness, const double *L,
             const double *A, const double *gh, double *Re, double *v, double *Q, double *f,
             const double *rho, const double *nu, double *limits, int *handle);
void pipefr1_(const double *p1, const double *p2, const int *shape, const double *D,
              const double *key1, const double *key2, const double *factor,
              const double *roughness, const double *L, const double *A, const double *k,
              const double *gh, double *Re, double *v, double *Q, double *f, const double *rho,
              const double *nu, double *limits, int *handle);
double pipifr_(const double *dp, const double *D, const double *roughness, const double *L,
               const double *A, const double *gh, double *Re, double *v, const double *Q,
               double *f, const double *rho, const double *nu, double *endValue, int *handle);
double pipif2_(const double *p1, const double *p2, const double *D0, const double *roughness,
               const double *dx, const double *A0, const double *k, const double *g, double *Re,
               double *v, const double *q1, const double *q, const double *q2, double *F,
               double *endValue, const double *w1, const double *w2, int *handle);
// Mode 3 takes the areas from a spline of the cell volume against pressure.
double pipif3_(const int *mode, const int *unused, const int *volumeHandle, const int *flag,
               const double *p1, const double *p2, const double *D0, const double *roughness,
               const double *dx, const double *A0, const double *k, const double *g, double *Re,
               double *v, const double *q1, const double *q, const double *q2, double *F,
               double *endValue, const double *w1, const double *w2, int *handle);
double pipif4_(const double *p1, const double *p2, const int *shape, const double *D0,
               const double *key1, const double *key2, const double *factor,
               const double *roughness, const double *dx, const double *A0, const double *k,
               const double *g, double *Re, double *v, const double *Q, double *f,
               double *endValue, int *handle);

// Advice on the choice of a line submodel; the level only rises, to 1.
void CheckHydLineSubmodel(const char *code, double L, double diameterMm, int *level);
void CheckHydLineSubmodel2(const char *code, double L, double diameterMm, int segments,
                           int *level);
void CheckHydLineSubmodel_dyn2(const char *code, double L, double diameterMm, double nodes,
                               int fdf, int *level);
void CheckHydLineSubmodel_dyn(const char *code, double L, double diameterMm, double nodes,
                              int *level);

#ifdef __cplusplus
}
#endif
