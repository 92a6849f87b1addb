// The hydraulic component types: their initialisation, calculation and value
// functions, in the argument order the model generator writes, and the
// hole-flow and chamber-pressure routines offered to valve components.
//
// Ports hold user units (bar, L/min, cm3, mm2); a power pair is an int
// enable flag by value followed by its destination.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// FP01 fluid definition.
void fp01in_(int *n, double *real, int *integer, char **text);
void fp01_(int *n, double *real, int *integer, char **text);

// Tank, plugs, nodes and pressure transducer.
void tk000in_(int *n, double *press);
void q000in_(int *n, double *qzero);
void bzqv0in_(int *n, double *q1, double *vol1);
void hn221in_(int *n, double *vol);
void hn221_(int *n, double *p, double *q, double *vol);
void hn222in_(int *n, double *vol);
void hn222_(int *n, double *q, double *vol, double *p);
void hn222ain_(int *n, double *vol);
void h3node1in_(int *n, double *vol1, double *vol2);
void h3node2in_(int *n, double *vol1, double *vol2);
void h4node2in_(int *n, double *vol1, double *vol2, double *vol3);
void pt003in_(int *n, double *real, double *vol);

// CV000 check valve.
void cv000in_(int *n, double *real, int *integer, int *is, int, int);
void cv000_(int *n, double *qout, double *pout, double *pin, int absFlag, double *absDest,
            double *powerRvalve, int signedFlag, double *signedDest, double *real, int *integer,
            int *is, int *flag);

// HVS11 flow volume sensor.
void hvs11in_(int *n, double *real, int *integer, double *rs, int *is, double *vol,
              double *volume);
double hvs11_macro0_(int *n, double *volume, double *real, int *integer, double *rs, int *is,
                     int *flag);
void hvs11_(int *n, double *p, double *signal, double *q, double *vol, double *mass,
            double *volume, double *dvolume, double *real, int *integer, double *rs, int *is,
            int *flag);

// QT001 flow-rate transducer.
void qt001in_(int *n, double *real, int *integer, double *rs, double *vol);
double qt001_macro0_(int *n, double *p, double *q, double *real, int *integer, double *rs);
void qt001_(int *n, double *p, double *qsig, double *q, double *vol, double *dm, double *real,
            int *integer, double *rs);

// OR0000 fixed orifice.
void or0000in_(int *n, double *real, int *integer, double *rs, int *is, int, int);
void or0000_(int *n, double *qb, double *pb, double *pa, double *cq, double *lambda, double *flv,
             double *area, int absFlag, double *absDest, double *powerRorif, int signedFlag,
             double *signedDest, double *real, int *integer, double *rs, int *is);

// VOR000 signal-controlled orifice.
void vor000in_(int *n, double *real, int *integer, double *rs, int *is, int, int);
void vor000_(int *n, double *command, double *q2, double *p2, double *p3, double *cq,
             double *lambda, double *flv, double *area, int absFlag, double *absDest,
             double *powerRorif, int signedFlag, double *signedDest, double *real, int *integer,
             double *rs, int *is);

// VOR006 signal-controlled orifice with a flow-coefficient function.
void vor006in_(int *n, double *real, int *integer, char **text, double *rs, int *is, int, int);
void vor006_(int *n, double *command, double *qb, double *pb, double *pa, double *cq, double *lambda,
             double *flv, double *area, int absFlag, double *absDest, double *powerRorif, int signedFlag,
             double *signedDest, double *real, int *integer, char **text, double *rs, int *is);

// HL01, HL02, HL03 lines with friction.
void hl01in_(int *n, double *real, int *integer, double *rs, int *is, double *p1);
void hl01_(int *n, double *p1, double *dp1, double *q1, double *q2, double *p2, double *v,
           double *re, double *actCpipe, double *actRfrict, double *real, int *integer, double *rs,
           int *is, int *flag);
void hl02in_(int *n, double *real, int *integer, double *rs, int *is, double *pmid);
void hl02_(int *n, double *q1, double *p1, double *q2, double *p2, double *pmid, double *dpmid,
           double *v, double *re, double *actCpipe, double *actRfrict, double *real, int *integer,
           double *rs, int *is, int *flag);
void hl03in_(int *n, double *real, int *integer, double *rs, int *is, double *p1, double *p2);
void hl03_(int *n, double *p1, double *dp1, double *q1, double *p2, double *dp2, double *q2,
           double *qmid, double *v, double *re, double *actCpipe, double *actRfrict, double *real,
           int *integer, double *rs, int *is, int *flag);

// HL000 line with compressibility only.
void hl000in_(int *n, double *real, int *integer, double *rs, int *is, double *p, int, int);
void hl000_(int *n, double *p, double *dp, double *q1, double *q2, int absFlag, double *absDest,
            double *powerCpipe, int signedFlag, double *signedDest, double *real, int *integer,
            double *rs, int *is, int *flag);

// BHC11 chamber; the chamber's pressure rate (pcdyn2_ of the same arguments).
void bhc11in_(int *n, double *real, int *integer, double *rs, int *is, double *p1, double *v1,
              double *v2, double *v3, double *v4, int, int);
void bhc11_(int *n, double *p1, double *dp1, double *q1, double *v1, double *q2, double *v2,
            double *q3, double *v3, double *q4, double *v4, double *vol, int absFlag,
            double *absDest, double *powerCchamber, int signedFlag, double *signedDest,
            double *real, int *integer, double *rs, int *is, double *time);
double qmbpcdyn2_(double *p, double *k, double *volume, double *q);

// Flow through n holes that a spool land uncovers (SI; x < 0 covers them).
// The result is the address of *q; qhole_ takes one hole whatever *holes.
double *qhole2_(double *x, double *xlim, double *d, int *holes, double *c, double *r,
                double *cqmax, double *lcrit, double *p1, double *p2, double *q, double *area,
                double *lambda, double *cq, double *dh, double *velocity, int *side, int *latch1,
                int *latch2);
double *qhole_(double *x, double *xlim, double *d, int *holes, double *c, double *r,
               double *cqmax, double *lcrit, double *p1, double *p2, double *q, double *area,
               double *lambda, double *cq, double *dh, double *velocity, int *side, int *latch1,
               int *latch2);

// BRP22 ball poppet on a sharp seat between two bodies, BAP24 on a conical
// seat of the housing: the value functions return the lift (mm), the opening
// area (mm2) and the jet force (N) in this order before the calculation.
void brp22in_(int *n, double *real, int *integer, double *rs, int *is, int, int, int, int, int,
              int);
double brp22_macro0_(int *n, double *x6, double *x5, double *real, int *integer, double *rs,
                     int *is);
double brp22_macro1_(int *n, double *p1, double *p2, double *xlift, double *qnom, double *cq,
                     double *lambda, double *flv, double *da, double *dv, double *dvdx,
                     double *real, int *integer, double *rs, int *is);
double brp22_macro2_(int *n, double *p1, double *p2, double *f4, double *f6, double *xlift,
                     double *area, double *cq, double *da, double *real, int *integer,
                     double *rs, int *is);
void brp22_(int *n, double *q1, double *vol1, double *p1, double *q2, double *vol2, double *p2,
            double *f4, double *f3, double *v6, double *x6, double *f6, double *v5, double *x5,
            double *xlift, double *area, double *qnom, double *cq, double *lambda, double *flv,
            double *da, double *dv, double *dvdx, double *fjet, int, double *,
            double *powerRorif, int, double *, double *powerSpatm, int, double *, int, double *,
            double *powerSfjet, int, double *, int, double *, double *real, int *integer,
            double *rs, int *is);
void bap24in_(int *n, double *real, int *integer, double *rs, int *is, int, int, int, int, int,
              int);
double bap24_macro0_(int *n, double *x4, double *real, int *integer, double *rs, int *is);
double bap24_macro1_(int *n, double *p1, double *p2, double *xlift, double *qnom, double *cq,
                     double *lambda, double *flv, double *da, double *dv, double *dvdx,
                     double *real, int *integer, double *rs, int *is);
double bap24_macro2_(int *n, double *p1, double *p2, double *f3, double *f4, double *xlift,
                     double *area, double *cq, double *da, double *real, int *integer,
                     double *rs, int *is);
void bap24_(int *n, double *q1, double *vol1, double *p1, double *q2, double *vol2, double *p2,
            double *f3, double *f4, double *v4, double *x4, double *xlift, double *area,
            double *qnom, double *cq, double *lambda, double *flv, double *da, double *dv,
            double *dvdx, double *fjet, int, double *, double *powerRorif, int, double *,
            double *powerSpatm, int, double *, int, double *, double *powerSfjet, int, double *,
            int, double *, double *real, int *integer, double *rs, int *is);

#ifdef __cplusplus
}
#endif
