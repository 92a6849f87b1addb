// The circuit file: a readable, diffable description of one model.
//
//   # comment to the end of the line
//   instance CODE N NAME=VALUE ...     a component instance; its parameters,
//       NAME=VALUE ...                 and the initial values of its fixed
//                                      variables and states by variable name;
//                                      an indented line continues a statement
//   connect CODE.N:PORT CODE.N:PORT    joins two ports
//   order CODE.N ...                   optional explicit instance order
//   close CODE.N:PORT ...              ports left unconnected: a flow or
//                                      volume they take reads 0
//   disctable N                        optional length of the discrete-state
//                                      table, at least the discrete states;
//                                      the entries after them are 0
//   pin CODE.N VARIABLE NUMBER         optional fixed variable number; a
//                                      generated port volume is PORT.vol
//
// Instances are listed in the model's instance order, which lays out the
// parameter slices. Texts with blanks, '#' or '=' are written in double
// quotes, with \" and \\ inside.
#pragma once

#include <string>

#include "tools/modelgen/model.h"

namespace modelgen {

// Parses, connects, numbers, sorts and derives the columns. Throws
// CircuitError with the line of the first fault.
Model buildModel(const Catalogue &cat, const std::string &text);

// True when the text looks like a circuit rather than a counts file.
bool looksLikeCircuit(const std::string &text);

}  // namespace modelgen
