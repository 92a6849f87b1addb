// What the piston types share: the checks of their bore and rod and the
// annular area the chamber pressure acts on.
#pragma once

namespace vkrcomp {

// Piston diameter > 0, rod diameter >= 0 and not larger; each fault prints
// its line and makes the level fatal.
void checkPistonDiameters(double piston, double rod, int &level);

// ((D*D - d*d) * pi) / 4 for diameters in m.
double annularArea(double piston, double rod);

}  // namespace vkrcomp
