// The mechanical component types and the hydraulic-mechanical body elements:
// their initialisation, calculation and value functions, in the argument
// order the model generator writes; and the mechanics they share (a body
// with dry friction and a latched motion state, Karnopp friction for one or
// two masses, end stops, the helical spring rate).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Rigid body with Coulomb, stiction, viscous and windage friction. Motion
// state: 1 sliding forward, -1 sliding backward, 0 stuck. Fs may be raised
// for a massless body; callers pass a copy.
void linertff_(double *m, double *F, double *cv, double *Fc, double *Fs, double *cw, double *xdot,
               double *v, double *a, double *Ffric, int *state);
void linert_(double *m, double *F, double *cv, double *Fc, double *Fs, double *cw, double *xdot,
             double *v, double *a, int *state);
void rinert_(double *J, double *T, double *cv, double *Tc, double *Ts, double *cw, double *w,
             double *alpha, int *state);
void linert_varmass_(double *m, double *mdot, double *F, double *cv, double *Fc, double *Fs,
                     double *cw, double *v, double *a, int *state);

// Karnopp friction with an optional Stribeck curve. Stick state: 1 stuck,
// 0 slipping; *stick mirrors it as 1.0 or 0.0. One mass: m2, v2, F2 NULL.
// The friction acts as -Ffric on mass 1 and +Ffric on mass 2.
void karnstrib2i_(double *m1, double *m2, double *v1, double *v2, double *F1, double *F2,
                  double *Fs, double *Fc, double *dv, double *vs, int *stribeck, double *Ffric,
                  int *state, double *stick);
void karnstrib1i_(double *m, double *v, double *F, double *Fs, double *Fc, double *dv, double *vs,
                  double *Ffric, double *stick, int *stribeck, int *state);
void linert1c_(double *m, double *v, double *F, double *Fs, double *Fc, double *dv, double *vs,
               double *Ffric, double *stick, double *a, double *xdot, int *stribeck, int *state);
void linert2c_(double *m1, double *m2, double *v1, double *v2, double *F1, double *F2, double *Fs,
               double *Fc, double *dv, double *vs, int *stribeck, double *Ffric, double *a1,
               double *a2, double *xdot1, double *xdot2, int *state, double *stick);

// End stops. Rigid pair: state 1 at the upper, -1 at the lower stop, 0 free.
// Elastic stop: 0 in contact, -1 separated.
void endst2_(double *x, double *xdot, double *v, double *vdot, double *xmin, double *xmax,
             int *state);
void endstrc_(double *x, double *xdot, double *v, double *vdot, double *xmin, double *xmax,
              double *vmin, double *e, int *state);
void endst1b_(double *pen, double *vpen, double *k, double *c, double *x0, double *force,
              int *state);

// Rate of a helical compression spring, G d^4 / (8 D^3 n).
double helicspring2_(double *G, double *D, double *d, double *n);
double helicspring_(double *G, double *D, double *d, int *n);

// Sources, rotary junction and transducers (their values are computed by
// the generated model).
void v000in_(int *n, double *vzero);
void v000_(int *n);
void f000in_(int *n, double *fzero);
void rcon00in_(int *n);
void twsg02in_(int *n);
void tt000in_(int *n, double *real);
void wt010in_(int *n, double *real);

// Body connection elements.
void lcon13in_(int *n);
void lcon03in_(int *n);
void v001in_(int *n, double *vzero, double *x, double *azero);
void zfs_1dofin_(int *n, double *F);

// SPR03: spring from a force-compression table, force as state.
void spr03in_(int *n, int *integer, char **text, int *is, double *f1, int, int);
void spr03_(int *n, double *f1, double *f1dot, double *v1, double *v2, double *x, int absFlag,
            double *absDest, double *powerCspring, int signedFlag, double *signedDest,
            int *integer, char **text, int *is);

// SPR000A: linear spring, rate given or from the coil geometry.
void spr000ain_(int *n, double *real, int *integer, double *rs, int *is, int, int);
void spr000a_(int *n, double *v1, double *x1, double *v2, double *x2, double *x, double *kval,
              int absFlag, double *absDest, double *powerCspring, int signedFlag,
              double *signedDest, double *real, int *integer, double *rs, int *is);

// DAM0000: damper with a constant coefficient, a coefficient table or a
// force table.
void dam0000in_(int *n, double *real, int *integer, char **text, int *is, int, int);
void dam0000_(int *n, double *force1, double *v1, double *v2, int absFlag, double *absDest,
              double *powerRdamp, int signedFlag, double *signedDest, double *real,
              int *integer, char **text, int *is);

// MAS005: mass with friction, gravity and rigid end stops.
void mas005in_(int *n, double *real, double *rs, int *is, double *v1, double *x1, int, int, int,
               int, int, int);
void mas005_(int *n, double *v1, double *v1dot, double *x1, double *x1dot, double *a1, double *f1,
             double *f2, double *Fvisc, int flagA, double *destA, double *powerRfrict, int flagB,
             double *destB, int flagC, double *destC, double *powerImass, int flagD,
             double *destD, int flagE, double *destE, double *powerSgrav, int flagF,
             double *destF, double *real, double *rs, int *is);

// LSTP0: elastic contact across a gap.
void lstp0in_(int *n, double *real, int *is, double *gap);
void lstp0_(int *n, double *f1, double *v1, double *v2, double *gap, double *gapdot, double *real,
            int *is, int *flag);

// CAM00: cam with a lift profile table.
void cam00in_(int *n, int *integer, char **text, double *rs, int *is, double *aca);
double cam00_macro0_(int *n, double *acam, int *integer, char **text, double *rs, int *is);
double cam00_macro1_(int *n, double *aca, int *integer, char **text, double *rs, int *is);
double cam00_macro2_(int *n, double *acam, int *integer, char **text, double *rs, int *is);
void cam00_(int *n, double *lca, double *force, double *w, double *aca, double *acadot,
            double *acam, double *tfratio, int *integer, char **text, double *rs, int *is);

// RL01: rotary load with friction.
void rl01in_(int *n, double *real, int *is, double *w, int, int, int, int);
void rl01_(int *n, double *t1, double *w, double *wdot, double *t2, double *accel, double *Tvisc,
           int flagA, double *destA, double *powerRfrict, int flagB, double *destB, int flagC,
           double *destC, double *powerIrmass, int flagD, double *destD, double *real, int *is);

// BAP12: piston with rod closing a chamber.
void bap12in_(int *n, double *real, int *integer, double *rs, int *is, int, int);
double bap12_macro0_(int *n, double *p1, double *f2, double *real, int *integer, double *rs,
                     int *is);
void bap12_(int *n, double *q1, double *vol1, double *p1, double *f2, double *f3, double *v3,
            double *x3, double *length, double *powerSpatm, int signedFlag, double *signedDest,
            int absFlag, double *absDest, double *real, int *integer, double *rs, int *is);

// BAP16: piston with a spring on the body it drives.
void bap16in_(int *n, double *real, int *integer, double *rs, int *is);
void bap16_(int *n, double *q1, double *vol1, double *p1, double *f2, double *f3, double *v3,
            double *x3, double *length, double *actCspring, double *real, int *integer,
            double *rs, int *is);

// BRP16: piston and spring between two moving bodies.
void brp16in_(int *n, double *real, int *integer, double *rs, int *is);
void brp16_(int *n, double *q1, double *vol1, double *p1, double *f2, double *f3, double *f4,
            double *v4, double *x4, double *f5, double *v5, double *x5, double *length,
            double *actCspring, double *real, int *integer, double *rs, int *is);

// BAI21: body with stick-slip friction and rigid end stops.
void bai21in_(int *n, double *real, int *integer, double *rs, int *is, double *v2, double *x2);
void bai21_(int *n, double *f1, double *v2, double *v2dot, double *x2, double *x2dot,
            double *acc2, double *f2, double *ffric, double *stick, double *actRfrict,
            double *actImass, double *real, int *integer, double *rs, int *is);

// BRI023: inner body in an envelope, friction between them, six elastic
// stops.
void bri023in_(int *n, double *real, int *integer, double *rs, int *is, double *v3, double *x3,
               double *v4, double *x4);
void bri023_(int *n, double *p1, double *p2, double *v3, double *v3dot, double *x3,
             double *x3dot, double *acc3, double *p3, double *v4, double *v4dot, double *x4,
             double *x4dot, double *acc4, double *p4, double *fmin, double *fmax, double *fmin2,
             double *fmax2, double *vrel, double *xrel, double *sfric, double *stick,
             double *actRfrict, double *actImass1, double *actImass2, double *actCendstop,
             double *real, int *integer, double *rs, int *is, double *time);

#ifdef __cplusplus
}
#endif
