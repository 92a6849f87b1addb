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
// Cq of the flow number from a text-or-table function (strinit_).
double orif4f_(const double *p1, const double *p2, const double *A, const double *Dh,
               const int *handle, double *Cq, double *lambda, double *v);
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
void EqGeneralArea_(const double *rho, const double *Q, const double *dp, const double *nu,
                    const int *handle, double *A, double *D);

// Loss and flow-coefficient tables of the Reynolds number: a handle, or -1
// after a message.
int SetUpZetaTable_(const double *D, const double *zeta, const double *Re, const int *type,
                    const int *n);
int SetUpZetaTable2_(const double *D, const double *zeta, const double *Re, const int *type,
                     const int *n);
int SetUpCqTable_(const double *D, const double *Cq, const double *Re, const int *type,
                  const int *n);
int SetUpCqReTable_(const double *Cq, const double *Re, const int *type, const int *n);
// Loss tables from a Fanning friction factor f(Re) (strinit_): zeta = f b/a,
// or zeta = 4 k f L/D.
int SetUpZetaFanningFactor_(const double *D, const double *a, const double *b,
                            const int *handle);
int SetUpZetaFromFanningFactor_(const double *D, const double *L, const int *type,
                                const int *handle, const double *k);
void get_zeta_finarray_(const double *a, const double *b, const int *handle, const double *Re,
                        double *zeta, double *f);
int createSplineCqDpScaled_(const double *D, const double *Cq, const double *Re,
                            const int *type, const int *n);
void get_zeta_from_table_(const double *X, double *zeta, const int *handle);
void orif_zeta_(const double *dp, const double *D, const double *A, double *Re, double *v,
                double *Q, double *zeta, const double *rho, const double *nu,
                const int *handle);
// Re for a table of Cq against Re (SetUpCqReTable_), X otherwise.
void get_cq_from_table_(const double *arg, double *Cq, const int *handle);
double getCqFromDpScaled_(const double *X, const int *handle);
// Cq (coefficient kind 1) or zeta (2) of the flow number, as an expression
// over the tokens or a "1D" table file; abscissa kind 1 the flow number, 2
// Re; symmetry 1 mirrored, 2 one-sided (sign -1 reversed); spline type 1
// cubic, 2 linear. The status only rises: 1 warnings, 2 errors.
int SetUpCqTable_disc_(const char *text, const int *coefKind, const int *abscKind,
                       const int *symMode, const int *sign, const double *diameter,
                       const int *splineType, const int *discFlag, int *status);
int SetUpCqTable_disc2_(const char *text, const int *coefKind, const int *abscKind,
                        const int *symMode, const int *sign, const double *diameter,
                        const char *const *tokens, const int *ntokens, const int *splineType,
                        const int *discFlag, int *status);
// X is signed; so is the Cq written.
void get_cq_from_table_disc2(const double *X, const double *diameter, const int *coefKind,
                             const int *handle, double *Cq);
void get_cq_from_table_disc(const double *a, const double *b, const double *c, const double *d,
                            const int *handle, double *Cq);

// Flow against pressure drop (and opening): an expression over the tokens
// or a table file. Flow unit mode 1: L/min times the factor. Orifice mode
// 1 symmetric (mirrored), 2 plain, 3 one direction of two (sign -1 the
// reverse one). Options per axis pair; a handle or -1, the status rising
// to 1 for warnings and 2 for errors.
int SetUpFlowdPTable(const char *text, const int *unitMode, const int *orificeMode,
                     const int *sign, const double *factor, const char *const *tokens,
                     const int *ntokens, const char *const *units, const int *splineType,
                     const int *discFlag, int *status);
int SetUpFlowdPTable2(const char *text, const int *unitMode, const int *orificeMode,
                      const int *sign, const double *factor, const char *const *tokens,
                      const int *ntokens, const int *splineType, const int *bc, const int *ext,
                      const double *endValues, const int *discFlag, const char *const *units,
                      int *status);
int SetUpFlowXdPTable(const char *text, const int *unitMode, const int *orificeMode,
                      const double *factor, const char *const *tokens, const int *ntokens,
                      const int *splineType, const int *bc, const int *ext,
                      const double *endValues, const int *discFlag, const char *const *units,
                      int *status);
// Inputs in the order of the tokens or table axes.
int get_flow_from_table_(const int *handle, const int *unitMode, const double *factor,
                         const double *inputs, double *flow);
void DetailsFree(void);

// Poppet seats, holes and jet forces. Lift and ratio states follow dlimit1_
// and dlimit_; xs is computed in the first evaluation and kept by the caller.
double jetforc_(const double *a, const double *b, const double *dp, const double *theta);
// Mode 1 none, 2 jetforc_ times k switched in past the lift xr, otherwise
// the text-or-table function of (x, dp), reported by name when it fails.
double jetfsp_(const int *mode, const double *dp, const double *x, const double *A,
               const double *Cq, const double *theta, const double *k, const double *xr,
               const char *text, const int *handle, const char *name, const int *instance);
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
