// A circuit elaborated into a model: instances with their slices, numbered
// variables, parameter rows, the sorted evaluation and the Jacobian columns.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "tools/modelgen/catalogue.h"

namespace modelgen {

// A fault in a circuit file, with the line it concerns.
struct CircuitError : std::runtime_error {
    int line;
    CircuitError(int line, const std::string &what) : std::runtime_error(what), line(line) {}
};

struct Instance {
    const TypeDef *type = nullptr;
    int number = 0;                 // counted from 1 per type
    int line = 0;                   // where the circuit declares it
    std::vector<double> reals;
    std::vector<int> ints;
    std::vector<std::string> texts;
    std::vector<double> initValues; // per variable: fixed, state or discrete initial value
    std::vector<int> varNum;        // per variable: its number, -1 when absent
    std::vector<int> peerInst;      // per port: the connected instance, -1 when closed
    std::vector<int> peerPort;      //           and its port
    std::vector<int> zeroVol;       // per port: zero-volume variable, -1 for none
    int owner = -1;                 // position among the instances with parameters
    int realOff = 0, intOff = 0, textOff = 0, rsOff = 0, isOff = 0;

    std::string ref() const { return type->code + "." + std::to_string(number); }
    std::string label() const { return type->code + " instance " + std::to_string(number); }
};

// Who a variable number belongs to.
struct VarSlot {
    int inst = -1;
    int var = -1;    // own variable, or -1 for a zero-volume variable
    int port = -1;   // the port of a zero-volume variable
};

enum ParamKind { kParamInt = 0, kParamReal = 1, kParamText = 2, kParamFixed = 3, kParamState = 4, kParamDisc = 5 };

struct ParamRow {
    int kind = 0;
    int index = 0;   // within its kind (for states: the state's position)
    int varNum = -1;
    int owner = 0;
    int inst = 0;
    int item = 0;    // parameter position in its slice, or the variable
};

struct Block {
    enum Kind { Calc, Macro, Inline } kind = Calc;
    int inst = 0;
    int index = 0;               // Macro: position in the type's call order; Inline: the variable
    std::vector<int> reads;      // variables it needs written before it runs
    std::vector<int> writes;     // variables it produces
    std::vector<int> args;       // calls: per argument, the variable it stands for, -1 for none
    std::vector<int> handed;     // variables among its arguments or operands
    std::vector<int> computes;   // what the column rule counts as computed
    std::vector<int> derivs;     // derivative rows it writes
};

struct Column {
    std::vector<int> blocks;       // indices into Model::sequence
    std::vector<int> derivatives;  // rows recomputed, ascending
};

struct Model {
    const Catalogue *cat = nullptr;
    std::vector<Instance> instances;   // instance order
    int nVars = 0;
    std::vector<VarSlot> vars;         // by variable number
    int zeroVolumes = 0;
    std::vector<int> states;           // variable numbers, ascending
    std::vector<int> discs;            // variable numbers, in parameter order
    int discTable = 0;                 // entries of the discrete-state table: discs, then zeros
    std::vector<int> fixed;            // variable numbers, in parameter order
    std::vector<int> stateIndex;       // by variable number, -1 when not a state
    std::vector<int> discIndex;        // by variable number, -1 when not a discrete state
    std::vector<ParamRow> params;
    int nReal = 0, nInt = 0, nText = 0, realStore = 0, intStore = 0;
    std::vector<int> order;            // sorted instance order
    std::vector<Block> sequence;       // the evaluation, frame excluded
    std::vector<Column> columns;
    int scratch = 1;                   // scratch doubles the initialisation needs

    std::string varName(int v) const;  // "OR0000.1:qa", "HN221.1:2.vol"
};

}  // namespace modelgen
