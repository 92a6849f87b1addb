/*
 * Finds the variables the circuit benchmark compares: for each role in turn, it scans every
 * instance of the role's component type and keeps those wired to the required neighbour type whose
 * variable has a number in the model. The result is grouped by role (rails, then pump chambers,
 * then speed) and is in instance order within each role. A role with no match, or more than one
 * drive, empties the whole result.
 */
#include "model/bench/watched.h"

namespace vkrbench {

namespace {

// True when any connected peer (negative entries mean no peer) has the given type code.
bool connectedTo(const modelgen::Model &m, const modelgen::Instance &inst, const char *type)
{
    for (int peer : inst.peerInst)
        if (peer >= 0 && m.instances[peer].type->code == type) return true;
    return false;
}

}  // namespace

std::vector<WatchedVar> findWatched(const modelgen::Model &m, std::string &why)
{
    struct Role {
        WatchedGroup group;
        const char *type, *neighbour, *var, *what;
    };
    static const Role roles[] = {
        {kRails, "HL03", "H4NODE2", "p1", "rail (an HL03 line on an H4NODE2 node)"},
        {kPumpChambers, "BHC11", "BRP22", "p1", "pump chamber (a BHC11 chamber on a BRP22 suction poppet)"},
        {kSpeed, "RL01", nullptr, "w", "drive (an RL01 rotary load)"},
    };
    std::vector<WatchedVar> out;
    for (const Role &r : roles) {
        int found = 0;
        for (const modelgen::Instance &inst : m.instances) {
            if (inst.type->code != r.type || (r.neighbour && !connectedTo(m, inst, r.neighbour))) continue;
            const int var = inst.type->varIndex(r.var);
            // Skips instances whose type lacks the variable or whose variable has no number in the
            // model.
            if (var < 0 || inst.varNum[var] < 0) continue;
            out.push_back({r.group, inst.type->code, inst.number, r.var, inst.varNum[var]});
            found++;
        }
        // Rails and pump chambers may be many; the speed must come from exactly one drive, since
        // one run's speed is compared with another's.
        if (found == 0 || (r.group == kSpeed && found > 1)) {
            why = found == 0 ? std::string("the circuit has no ") + r.what
                             : std::string("the circuit has more than one ") + r.what;
            return {};
        }
    }
    return out;
}

}  // namespace vkrbench
