// The component types a circuit may use, as data.
//
// One block per type:
//   type CODE [first] [printonly]   first: initialised and evaluated before
//                                   all others; printonly: the calculation
//                                   runs in printing evaluations only
//   real|int|text NAME ...          parameters in slice order; an int may
//                                   carry a default (NAME=V), used only where
//                                   no circuit fixes it (the audit)
//   stores RS IS                    RealStore doubles, IntStore ints
//   port NAME DOMAIN give Q=VAR ... take Q ...
//       domains: hyd (p q vol), mech (v x a f), rot (w T), sig (s)
//       a taken vol is optional: without a neighbour volume the generator
//       adds a zero-volume variable that the initialisation clears
//   var NAME [hidden] [KIND] [if INTPARAM=V,V...]
//       KIND: state, disc, fixed, macro K, or an inline form:
//       copy A | neg A | sum2 A B | sum3 A B C | diff A B | mul A B |
//       param REAL | gain REAL A | gainoff A OFFSET GAIN |
//       spring A B (RS1*((RS0+A)+B)) | storemul A B ((A*B)*RS0)
//       no KIND: written by the calculation
//   init|calc ARG ...               argument lists after the instance number
//   macro K TARGET ARG ...          value function K returning TARGET
//   order K ...                     value-function call order (default 0 1 2)
// Arguments: own variable (a state brings its derivative slot with it in a
// calculation; in an initialisation it means the state's initial value),
// PORT.Q (what the neighbour at that port gives), pair (a power pair),
// 0 (an int zero), scratch, REAL INT TEXT RS IS FLAG TIME. A leading ~
// marks an argument handed over but not read.

namespace modelgen {

// Each block is parsed by parseCatalogue into one TypeDef. A worked case is CAM00: lca (value
// function 0) needs acam (value function 1), and tfratio (2) also needs acam, so "order 1 2 0"
// calls them as 1, 2, 0. CD001 has lag only when lagoption=2; its default of 1 leaves lag out when
// no circuit fixes the option. PID001 declares w for ctype 1 or 3 and ipart for ctype 1 or 2. The
// raw string begins with a newline, which the parser must skip as a blank line.
extern const char kCatalogueText[] = R"CAT(
type FP01 first
real rho bulk visc psat air temp poly airvisc
int fluid
text label
init REAL INT TEXT
calc REAL INT TEXT

type TK000
port 1 hyd give p=press
var press fixed
init press

type Q000
port 1 hyd give q=qzero
var qzero fixed
init qzero

type BZQV0
port 1 hyd give q=q1 vol=vol1
var q1 fixed
var vol1 fixed
init q1 vol1

type HN221
port 1 hyd give q=q1 vol=vol1 take p
port 2 hyd give p=p2 take q vol
var q1 copy 2.q
var vol1 copy 2.vol
var p2 copy 1.p
init 2.vol
calc 1.p 2.q 2.vol

type HN222
port 1 hyd give p=p1 take q vol
port 2 hyd give q=q2 vol=vol2 take p
var p1 copy 2.p
var q2 copy 1.q
var vol2 copy 1.vol
init 1.vol
calc 1.q 1.vol 2.p

type HN222A
port 1 hyd give p=p1 take q vol
port 2 hyd give q=q2 vol=vol2 take p
var p1 copy 2.p
var q2 copy 1.q
var vol2 copy 1.vol
init 1.vol

type H3NODE1
port 1 hyd give q=q1 vol=vol1 take p
port 2 hyd give p=pjunc2 take q vol
port 3 hyd give p=pjunc3 take q vol
var q1 sum2 2.q 3.q
var vol1 sum2 2.vol 3.vol
var pjunc2 copy 1.p
var pjunc3 copy 1.p
init 2.vol 3.vol

type H3NODE2
port 1 hyd give p=pjunc1 take q vol
port 2 hyd give q=q2 vol=vol2 take p
port 3 hyd give p=pjunc3 take q vol
var pjunc1 copy 2.p
var q2 sum2 1.q 3.q
var vol2 sum2 1.vol 3.vol
var pjunc3 copy 2.p
init 1.vol 3.vol

type H4NODE2
port 1 hyd give p=pjunc1 take q vol
port 2 hyd give q=q2 vol=vol2 take p
port 3 hyd give p=pjunc3 take q vol
port 4 hyd give p=pjunc4 take q vol
var q2 sum3 1.q 3.q 4.q
var vol2 sum3 1.vol 3.vol 4.vol
var pjunc1 copy 2.p
var pjunc3 copy 2.p
var pjunc4 copy 2.p
init 1.vol 3.vol 4.vol

type PT003
real offset gain
port 1 hyd give q=q1 vol=vol1 take p
port 2 hyd give p=pdup take q vol
port 3 sig give s=psig
var q1 copy 2.q
var vol1 copy 2.vol
var psig gainoff 1.p offset gain
var pdup copy 1.p
init REAL 2.vol

type OR0000
real qchar dpchar diam cqmax lcrit rhochar nuchar
int fluid method props
stores 3 8
port a hyd give q=qa take p
port b hyd give q=qb take p
var qa neg qb
var qb
var cq
var lambda
var flv
var area
var powerRorif hidden
init REAL INT RS IS 0 0
calc qb b.p a.p cq lambda flv area pair powerRorif pair REAL INT RS IS

type VOR000
real sigmin sigmax qchar dpchar diam cqmax lcrit rhochar nuchar
int fluid method props
stores 3 1
port 1 sig take s
port 2 hyd give q=q2 take p
port 3 hyd give q=q3 take p
var q2
var q3 neg q2
var cq
var lambda
var flv
var area
var powerRorif hidden
init REAL INT RS IS 0 0
calc 1.s q2 2.p 3.p cq lambda flv area pair powerRorif pair REAL INT RS IS

type VOR006
real sigmin sigmax qchar dpchar diam bcleft bcright
int method fluid splinetype linoor dischandling bc cuboor
text cqfunction
stores 1 3
port 1 sig take s
port a hyd give q=qa take p
port b hyd give q=qb take p
var qa neg qb
var qb
var cq
var lambda
var flv
var area
var powerRorif hidden
init REAL INT TEXT RS IS 0 0
calc 1.s qb b.p a.p cq lambda flv area pair powerRorif pair REAL INT TEXT RS IS

type CV000
real pcrack gradient hysteresis
int fluid
stores 0 1
port in hyd give q=qin take p
port out hyd give q=qout take p
var qin neg qout
var qout
var powerRvalve hidden
init REAL INT IS 0 0
calc qout out.p in.p pair powerRvalve pair REAL INT IS FLAG

type HVS11
real gain threshold
int fluid calctype sigoutput
stores 1 1
port 1 hyd give q=q1 vol=vol1 take p
port 2 hyd give p=pdup take q vol
port 3 sig give s=signal
var pdup copy 1.p
var q1 copy 2.q
var vol1 copy 2.vol
var signal macro 0
var mass
var volume state
init REAL INT RS IS 2.vol volume
macro 0 signal volume REAL INT RS IS FLAG
calc 1.p ~signal 2.q 2.vol mass volume REAL INT RS IS FLAG

type QT001 printonly
real qoffset moffset qgain mgain
int flowtype fluid
stores 1 0
port 1 hyd give q=qdup vol=vdup take p
port 2 hyd give p=pdup take q vol
port 3 sig give s=qsig
var qsig macro 0
var dm
var qdup copy 2.q
var vdup copy 2.vol
var pdup copy 1.p
init REAL INT RS 2.vol
macro 0 qsig ~1.p 2.q REAL INT RS
calc ~1.p ~qsig 2.q ~2.vol dm REAL INT RS

type HL01
real diam length roughness angle wall young bulk
int bulkoption fluid
stores 25 4
port 1 hyd give p=p1 take q
port 2 hyd give q=q2 take p
var p1 state
var q2
var v
var re
var actCpipe hidden
var actRfrict hidden
init REAL INT RS IS p1
calc p1 1.q q2 2.p v re actCpipe actRfrict REAL INT RS IS FLAG

type HL02
real diam length roughness angle wall young bulk
int bulkoption fluid
stores 25 4
port 1 hyd give q=q1 take p
port 2 hyd give q=q2 take p
var q1
var q2
var pmid state
var v
var re
var actCpipe hidden
var actRfrict hidden
init REAL INT RS IS pmid
calc q1 1.p q2 2.p pmid v re actCpipe actRfrict REAL INT RS IS FLAG

type HL03
real diam length roughness angle wall young bulk
int bulkoption fluid
stores 25 4
port 1 hyd give p=p1 take q
port 2 hyd give p=p2 take q
var p1 state
var p2 state
var qmid
var v
var re
var actCpipe hidden
var actRfrict hidden
init REAL INT RS IS p1 p2
calc p1 1.q p2 2.q qmid v re actCpipe actRfrict REAL INT RS IS FLAG

type HL000
real diam length wall young bulk
int bulkoption fluid
stores 2 5
port 1 hyd give p=p take q
port 2 hyd give p=p2 take q
var p state
var p2 copy p
var powerCpipe hidden
init REAL INT RS IS p 0 0
calc p 1.q 2.q pair powerCpipe pair REAL INT RS IS FLAG

type BHC11
real vol0
int fluid
stores 1 2
port 1 hyd give p=p1 take q vol
port 2 hyd give p=p2 take q vol
port 3 hyd give p=p3 take q vol
port 4 hyd give p=p4 take q vol
var p1 state
var p2 copy p1
var p3 copy p1
var p4 copy p1
var vol
var powerCchamber hidden
init REAL INT RS IS p1 1.vol 2.vol 3.vol 4.vol 0 0
calc p1 1.q 1.vol 2.q 2.vol 3.q 3.vol 4.q 4.vol vol pair powerCchamber pair REAL INT RS IS TIME

type BAP12
real pistondiam roddiam length0
int fluid
stores 1 5
port 1 hyd give q=q1 vol=vol1 take p
port 2 mech give v=v2 x=x2 take f
port 3 mech give f=f3 take v x
var q1
var vol1
var v2 copy 3.v
var x2 copy 3.x
var f3 macro 0
var length
var powerSpatm hidden
init REAL INT RS IS 0 0
macro 0 f3 1.p 2.f REAL INT RS IS
calc q1 vol1 1.p ~2.f ~f3 3.v 3.x length powerSpatm pair pair REAL INT RS IS

type BAP16
real pistondiam roddiam stiffness f0 length0
int fluid
stores 1 1
port 1 hyd give q=q1 vol=vol1 take p
port 2 mech give v=v2 x=x2 take f
port 3 mech give f=f3 take v x
var q1
var vol1
var v2 copy 3.v
var x2 copy 3.x
var f3
var length
var actCspring hidden
init REAL INT RS IS
calc q1 vol1 1.p 2.f f3 3.v 3.x length actCspring REAL INT RS IS

type BRP16
real pistondiam roddiam stiffness f0 length0
int fluid
stores 1 1
port 1 hyd give q=q1 vol=vol1 take p
port 2 mech give v=v2 x=x2 take f
port 3 mech give v=v3 x=x3 take f
port 4 mech give f=f4 take v x
port 5 mech give f=f5 take v x
var v3 copy 4.v
var x3 copy 4.x
var v2 copy 5.v
var x2 copy 5.x
var q1
var vol1
var f4
var f5
var length
var actCspring hidden
init REAL INT RS IS
calc q1 vol1 1.p 2.f 3.f f4 4.v 4.x f5 5.v 5.x length actCspring REAL INT RS IS

type BRP22
real ds db dro drs cqmax lcrit x0 xmin xmax cj v10 v20
int fluid
stores 4 4
port 1 hyd give q=q1 vol=vol1 take p
port 2 hyd give q=q2 vol=vol2 take p
port 3 mech give v=v3 x=x3 take f
port 4 mech give v=v4 x=x4 take f
port 5 mech give f=f5 take v x
port 6 mech give f=f6 take v x
var q1
var vol1
var q2
var vol2
var v3 copy 5.v
var x3 copy 5.x
var v4 copy 6.v
var x4 copy 6.x
var f5 sum2 3.f fjet
var f6 macro 2
var xlift macro 0
var area macro 1
var qnom hidden macro 1
var cq macro 1
var lambda macro 1
var flv macro 1
var da hidden macro 1
var dv hidden macro 1
var dvdx hidden macro 1
var fjet macro 2
var powerRorif hidden
var powerSpatm hidden
var powerSfjet hidden
init REAL INT RS IS 0 0 0 0 0 0
macro 0 xlift 6.x 5.x REAL INT RS IS
macro 1 area 1.p 2.p xlift qnom cq lambda flv da dv dvdx REAL INT RS IS
macro 2 fjet 1.p 2.p 4.f f6 xlift area cq da REAL INT RS IS
calc q1 vol1 1.p q2 vol2 2.p ~4.f ~3.f 6.v 6.x ~f6 5.v ~5.x xlift area qnom ~cq ~lambda ~flv da dv dvdx fjet pair powerRorif pair powerSpatm pair pair powerSfjet pair pair REAL INT RS IS

type BAP24
real ds alpha db dro drs cqmax lcrit x0 xmin xmax cj v10 v20
int fluid
stores 2 4
port 1 hyd give q=q1 vol=vol1 take p
port 2 hyd give q=q2 vol=vol2 take p
port 3 mech give v=v3 x=x3 take f
port 4 mech give f=f4 take v x
var q1
var vol1
var q2
var vol2
var v3 copy 4.v
var x3 copy 4.x
var f4 macro 2
var xlift macro 0
var area macro 1
var qnom hidden macro 1
var cq macro 1
var lambda macro 1
var flv macro 1
var da hidden macro 1
var dv hidden macro 1
var dvdx hidden macro 1
var fjet macro 2
var powerRorif hidden
var powerSpatm hidden
var powerSfjet hidden
init REAL INT RS IS 0 0 0 0 0 0
macro 0 xlift 4.x REAL INT RS IS
macro 1 area 1.p 2.p xlift qnom cq lambda flv da dv dvdx REAL INT RS IS
macro 2 fjet 1.p 2.p 3.f f4 xlift area cq da REAL INT RS IS
calc q1 vol1 1.p q2 vol2 2.p ~3.f ~f4 4.v ~4.x xlift area qnom ~cq ~lambda ~flv da dv dvdx fjet pair powerRorif pair powerSpatm pair pair powerSfjet pair pair REAL INT RS IS

type BAI21
real mass fs fc cv cw dv vs xmin xmax angle
int stribeck
stores 2 7
port 1 mech give v=v1 x=x1 a=acc1 take f
port 2 mech give v=v2 x=x2 a=acc2 take f
var v1 neg v2
var x1 neg x2
var acc1 neg acc2
var v2 state
var x2 state
var acc2
var ffric
var stick
var actRfrict hidden
var actImass hidden
init REAL INT RS IS v2 x2
calc 1.f v2 x2 acc2 2.f ffric stick actRfrict actImass REAL INT RS IS

type BRI023
real m1 m2 fs fc cv cw dv vs xrelmin xrelmax x3min x3max x4min x4max k c x0 angle
int stribeck
stores 3 18
port 1 mech give v=v1 x=x1 a=acc1 take f
port 2 mech give v=v2 x=x2 a=acc2 take f
port 3 mech give v=v3 x=x3 a=acc3 take f
port 4 mech give v=v4 x=x4 a=acc4 take f
var v1 neg v4
var x1 neg x4
var acc1 neg acc4
var v2 neg v3
var x2 neg x3
var acc2 neg acc3
var v3 state
var x3 state
var acc3
var v4 state
var x4 state
var acc4
var fmin
var fmax
var fmin2
var fmax2
var vrel
var xrel
var sfric
var stick
var actRfrict hidden
var actImass1 hidden
var actImass2 hidden
var actCendstop hidden
init REAL INT RS IS v3 x3 v4 x4
calc 1.f 2.f v3 x3 acc3 3.f v4 x4 acc4 4.f fmin fmax fmin2 fmax2 vrel xrel sfric stick actRfrict actImass1 actImass2 actCendstop REAL INT RS IS TIME

type MAS005
real mass visc windage coulomb stiction xmin xmax angle
stores 1 2
port 1 mech give v=v1 x=x1 a=a1 take f
port 2 mech give v=v2 x=x2 a=a2 take f
var v1 state
var x1 state
var a1
var v2 neg v1
var x2 neg x1
var a2 neg a1
var Fvisc
var powerRfrict hidden
var powerImass hidden
var powerSgrav hidden
init REAL RS IS v1 x1 0 0 0 0 0 0
calc v1 x1 a1 1.f 2.f Fvisc pair powerRfrict pair pair powerImass pair pair powerSgrav pair REAL RS IS

type V000
port 1 mech give v=vzero
var vzero fixed
init vzero
calc

type F000
port 1 mech give f=fzero
var fzero fixed
init fzero

type V001
port 1 mech give v=vzero x=x a=azero
var vzero fixed
var x fixed
var azero fixed
init vzero x azero

type ZFS_1DOF
port 1 mech give f=F
var F fixed
init F

type LCON03
port a mech give f=fa take v
port 1 mech give v=v1 take f
port 2 mech give v=v2 take f
var fa sum2 1.f 2.f
var v1 copy a.v
var v2 copy a.v
init

type LCON13
port a mech give f=fa take v x
port b mech give v=vb x=xb take f
port c mech give v=vc x=xc take f
var fa sum2 b.f c.f
var vc copy a.v
var xc copy a.x
var vb copy a.v
var xb copy a.x
init

type SPR000A
real coils rate preload shearmod springdiam wirediam
int mode
stores 2 5
port 1 mech give f=force1 take v x
port 2 mech give f=force2 take v x
var force1 spring 1.x 2.x
var force2 copy force1
var x
var kval
var powerCspring hidden
init REAL INT RS IS 0 0
calc 1.v 1.x 2.v 2.x x kval pair powerCspring pair REAL INT RS IS

type SPR03
int dischandling
text table
stores 0 2
port 1 mech give f=f1 take v
port 2 mech give f=f1dup take v
var f1 state
var f1dup copy f1
var x
var powerCspring hidden
init INT TEXT IS f1 0 0
calc f1 1.v 2.v x pair powerCspring pair INT TEXT IS

type DAM0000
real coef
int comptype dischandling
text coeftable forcetable
stores 0 1
port 1 mech give f=force1 take v
port 2 mech give f=force2 take v
var force1
var force2 copy force1
var powerRdamp hidden
init REAL INT TEXT IS 0 0
calc force1 1.v 2.v pair powerRdamp pair REAL INT TEXT IS

type LSTP0
real stiffness damping penetration
stores 0 1
port 1 mech give f=f1 take v
port 2 mech give f=f2 take v
var f1
var f2 copy f1
var gap state
init REAL IS gap
calc f1 1.v 2.v gap REAL IS FLAG

type CAM00
int splinetype dischandling
text table
stores 2 2
port 1 rot give T=tca take w
port 2 mech give v=vca x=lca take f
var vca storemul 1.w tfratio
var lca macro 0
var tca mul 2.f tfratio
var aca state
var acam macro 1
var tfratio macro 2
order 1 2 0
init INT TEXT RS IS aca
macro 0 lca acam INT TEXT RS IS
macro 1 acam aca INT TEXT RS IS
macro 2 tfratio acam INT TEXT RS IS
calc ~lca ~2.f 1.w aca ~acam ~tfratio INT TEXT RS IS

type RL01
real inertia visc coulomb stiction
stores 0 1
port 1 rot give w=wdup take T
port 2 rot give w=w take T
var wdup neg w
var w state
var accel
var Tvisc
var powerRfrict hidden
var powerIrmass hidden
init REAL IS w 0 0 0 0
calc 1.T w 2.T accel Tvisc pair powerRfrict pair pair powerIrmass pair REAL IS

type RCON00
port 1 rot give w=v1 take T
port 2 rot give w=v2 take T
port 3 rot give T=torq3 take w
var v1 copy 3.w
var v2 copy 3.w
var torq3 sum2 1.T 2.T
init

type TWSG02
port 1 rot give T=tout take w
port 2 sig give s=wout
port 3 sig take s
var wout copy 1.w
var tout copy 3.s
init

type TT000
real offset gain
port 1 rot give w=wdup take T
port 2 rot give T=tordup take w
port 3 sig give s=torsig
var tordup copy 1.T
var wdup copy 2.w
var torsig gainoff 1.T offset gain
init REAL

type WT010
real offset gain
port 1 rot give T=tordup take w
port 2 rot give w=wdup take T
port 3 sig give s=wsig
var wdup copy 1.w
var tordup copy 2.T
var wsig gainoff 1.w offset gain
init REAL

type CONS0
port 1 sig give s=same
var same fixed
init same

type CONS00
real value
port 1 sig give s=out
var out param value
init REAL

type CLOC
port 1 sig give s=tout
var tout
init
calc tout TIME

type SPLT0
port 1 sig take s
port 2 sig give s=out1
port 3 sig give s=out2
var out1 copy 1.s
var out2 copy 1.s
init

type MUL00
port 1 sig take s
port 2 sig take s
port 3 sig give s=outp
var outp mul 1.s 2.s
init

type JUN3P
port 1 sig take s
port 2 sig take s
port 3 sig give s=output
var output sum2 1.s 2.s
init

type JUN3M
port 1 sig take s
port 2 sig take s
port 3 sig give s=output
var output diff 1.s 2.s
init

type GA00
real gain
port 1 sig take s
port 2 sig give s=output
var output gain gain 1.s
init REAL

type SSINK
port 1 sig take s
init

type LT00
stores 0 1
port a sig take s
port 1 sig give s=output
port b sig take s
var output
init IS
calc a.s output b.s IS FLAG

type GT00
stores 0 1
port a sig take s
port 1 sig give s=output
port b sig take s
var output
init IS
calc a.s output b.s IS FLAG

type SWITCH01
real threshold
stores 0 1
port 1 sig give s=output
port 2 sig take s
port 3 sig take s
port 4 sig take s
var output
init REAL IS
calc output 2.s 3.s 4.s REAL IS FLAG

type DIV00
stores 0 1
port 1 sig take s
port 2 sig give s=out2
port 3 sig take s
var out2
init IS
calc 1.s out2 3.s IS

type DEAD0
real min max
stores 0 1
port 1 sig give s=output
port 2 sig take s
var output
init REAL IS
calc output 2.s REAL IS

type SAT0
real min max halfrange
int dischandling polynomial
stores 0 1
port 1 sig give s=output
port 2 sig take s
var output
init REAL INT IS
calc output 2.s REAL INT IS FLAG

type SIGVSAT0
stores 0 1
port 1 sig give s=output
port 2 sig take s
port 3 sig take s
port 4 sig take s
var output
init IS
calc output 2.s 3.s 4.s IS FLAG

type INT0
real gain max min
int limit
stores 0 1
port 1 sig give s=output
port 2 sig take s
var output state
init REAL INT IS output
calc output 2.s REAL INT IS FLAG

type LAG1
real tau gain
int initvalue
port 1 sig give s=output
port 2 sig take s
var output state
init REAL INT output
calc output 2.s REAL INT

type CD001
real delay spacing tau
int npairs lagoption=1
stores 0 1
port 1 sig give s=output
port 2 sig take s
var output
var lag state if lagoption=2
init REAL INT IS lag
calc output 2.s lag REAL INT IS TIME

type FX00
int outvalue dischandling
text expression
stores 0 1
port 1 sig give s=fofx
port 2 sig take s
var fofx
init INT TEXT IS
calc fofx 2.s INT TEXT IS

type FXY0
int outvalue dischandling
text expression
stores 0 1
port 1 sig take s
port 2 sig give s=output
port 3 sig take s
var output
init INT TEXT IS
calc 1.s output 3.s INT TEXT IS

type FXA001
real bcleft bcright
int interpolation linoor dischandling bc cuboor column outvalue oorinput
text table
stores 0 1
port 1 sig give s=output
port 2 sig take s
var output
init REAL INT TEXT IS
calc output 2.s REAL INT TEXT IS

type PWM1
real frequency minout maxout delay
stores 0 1
port 1 sig give s=out
port 2 sig take s
var out
var ton hidden disc
var toff hidden disc
var tnext hidden disc
var copy hidden disc
init REAL IS ton toff tnext copy
calc out 2.s ton toff tnext copy REAL IS FLAG TIME

type UD00
real t0 s1start s1end s1dur s2start s2end s2dur s3start s3end s3dur s4start s4end s4dur s5start s5end s5dur s6start s6end s6dur s7start s7end s7dur s8start s8end s8dur
int nstages cyclic
stores 9 3
port 1 sig give s=output
var output
init REAL INT RS IS
calc output REAL INT RS IS FLAG TIME

type PID001
real kp ki kd tau min max kaw hysteresis
int ctype=1 limit method
stores 0 2
port 1 sig give s=v
port 2 sig take s
var v
var w state if ctype=1,3
var ipart state if ctype=1,2
var ppart
var dpart if ctype=1,3
init REAL INT IS w ipart
calc v 2.s w ipart ppart dpart REAL INT IS FLAG

type STOP0
int stop msgtype edit when
text condition message
stores 2 3
port 1 sig take s
var xref disc
init INT TEXT RS IS xref
calc 1.s xref INT TEXT RS IS FLAG TIME
)CAT";

}  // namespace modelgen
