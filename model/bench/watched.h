// What the circuit benchmark compares between its runs at every print time:
// the rails, the pump chambers and the drive speed. They are found by what
// the components are and how they are connected, not by instance numbers,
// which move when units are added, removed or renumbered.
#pragma once

#include <string>
#include <vector>

#include "tools/modelgen/model.h"

namespace vkrbench {

enum WatchedGroup { kRails, kPumpChambers, kSpeed, kWatchedGroups };

struct WatchedVar {
    WatchedGroup group;
    std::string type;  // component type code
    int instance;      // its number in the circuit
    std::string name;  // the variable
    int varNum;        // the variable's number in the circuit's model
};

// The watched variables of an elaborated circuit, in instance order: each
// rail (an HL03 line on an H4NODE2 collector node) by its pressure p1, each
// pump chamber (a BHC11 chamber its suction poppet BRP22 fills) by p1, and
// the speed w of the drive (the one RL01 rotary load). Empty, with the
// reason in `why`, when a group finds nothing or the drive is not one.
std::vector<WatchedVar> findWatched(const modelgen::Model &m, std::string &why);

}  // namespace vkrbench
