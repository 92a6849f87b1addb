// Atmospheric pressure, gravity constant and vectors, the stored reference
// pressure, the accessors of an old-formulation fluid 0 and the oil file.
#include "hydraulics/vkr_constants.h"

#include <cstdio>
#include <memory>

#include "hydraulics/vkr_fluidregistry.h"
#include "runtime/vkr_fileopen.h"
#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"

// Zero until a read succeeds; each successful ReadOilFile overwrites all eight fields.
OilFileValues gOilFile = {};

namespace {

// Separate from HYD_PATM, which getatp_ returns; only sagsatp_ changes this value.
double gpatm_ref = 101300.0;
double G = 9.80665;
double gravity2D[2] = {0.0, -9.80665};
// Mode 1, the start value, derives the vector from G pointing down the last axis; any other mode
// returns the stored vector.
int G_2Dmode = 1;
double gravity3D[3] = {0.0, 0.0, -9.80665};
int G_3Dmode = 1;

}  // namespace

extern "C" {

double getatp_(void) { return HYD_PATM; }

void sagsatp_(const double *pressure) { gpatm_ref = *pressure; }

double saggatp_(void) { return gpatm_ref; }

double getgravity_(void) { return G; }

void setgravity_(const double *g) { G = *g; }

void get2Dgravity_(double g[2])
{
    // In mode 1 the result follows setgravity_, while the stored vector does not.
    if (G_2Dmode == 1) {
        g[0] = 0.0;
        g[1] = -G;
    } else {
        g[0] = gravity2D[0];
        g[1] = gravity2D[1];
    }
}

void set2Dgravity_(const double g[2])
{
    // Has no visible effect until set2DgravityMode_ sets a mode other than 1.
    gravity2D[0] = g[0];
    gravity2D[1] = g[1];
}

void set2DgravityMode_(const int *mode) { G_2Dmode = *mode; }

void get3Dgravity_(double g[3])
{
    if (G_3Dmode == 1) {
        g[0] = 0.0;
        g[1] = 0.0;
        g[2] = -G;
    } else {
        for (int i = 0; i < 3; ++i) g[i] = gravity3D[i];
    }
}

void set3Dgravity_(const double g[3])
{
    // Used by get3Dgravity_ only when the 3D mode is not 1.
    for (int i = 0; i < 3; ++i) gravity3D[i] = g[i];
}

void set3DgravityMode_(const int *mode) { G_3Dmode = *mode; }

GeneralFluidProp *checkfpdrop(void)
{
    const int zero = 0;
    // The record is fetched before its type is checked, but it is returned only if the check
    // passes.
    GeneralFluidProp *r = retfprop_(&zero);
    if (getftype_(&zero) != 4) {
        vkrfprintf(stderr, "No FPDROP icon is in the circuit.\n");
        VkrExit(1);
    }
    return r;
}

double getrho_(void) { return checkfpdrop()->density; }
double getsap_(void) { return checkfpdrop()->satPressure; }
double getebm_(void) { return checkfpdrop()->bulkModulus; }
double getnu_(void)
{
    const GeneralFluidProp *r = checkfpdrop();
    // Kinematic viscosity as dynamic viscosity over density. Example: 0.04 / 850 gives about
    // 4.7e-5.
    return r->viscosity / r->density;
}
double getmu_(void) { return checkfpdrop()->viscosity; }
double getair_(void) { return checkfpdrop()->airFraction; }
double getemp_(void) { return checkfpdrop()->temperature; }
double getpol_(void) { return checkfpdrop()->polytropicIndex; }

void ReadOilFile(const char *name, const char *openMessage, const char *readMessage)
{
    // Closed also when a bad value stops the run.
    std::unique_ptr<FILE, int (*)(FILE *)> f(vkr::openStream(name, "r", "oil-property file"), std::fclose);
    // A file that will not open shows the message and leaves gOilFile as it was.
    if (!f) {
        DisplayMessage(openMessage);
        return;
    }
    double v[8] = {};
    vkr::getValues(f.get(), v, 8, nullptr, 0, readMessage, name);
    // The values go to the fields in file order, from rho to Gamma.
    gOilFile = OilFileValues{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

}  // extern "C"
