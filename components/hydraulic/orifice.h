// What the orifice types share: the sizing of the full opening from a
// characteristic flow or an equivalent diameter, and the hydraulic power
// lost between two ports.
#pragma once

namespace vkrcomp {

// Parameters of the sizing, SI where a unit applies.
struct OrificeSizing {
    int method;          // 1 characteristic flow and pressure drop, 2 diameter
    int properties;      // 1 the circuit fluid at 0 bar gauge, 2 the working values
    double flow;         // m3/s
    double pressureDrop; // Pa
    double diameter;     // m
    double cqMax;
    double lcrit;
    double workingDensity;   // kg/m3
    double workingViscosity; // m2/s
};

// Refuses a working density (kg/m3) or viscosity (cSt) of the pressure-drop
// measurement that is not positive.
void checkWorkingProperties(double density, double viscosity, int &level);

// Fills the maximum flow coefficient [0], area [1] (m2) and hydraulic
// diameter [2] (m) of the full opening; the current fluid is the orifice's.
void sizeOrifice(const OrificeSizing &s, double *realStore);

// Power lost by flow q (m3/s, from a to b) between gauge pressures pa, pb
// (Pa) on the current fluid.
double orificePower(double q, double *pa, double *pb);

}  // namespace vkrcomp
