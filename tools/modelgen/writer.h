// Writes a model's C++ code and its parameter data file.
#pragma once

#include <string>

#include "tools/modelgen/model.h"

namespace modelgen {

struct WriterOptions {
    std::string source;          // circuit file name, for the header comment
    std::string functionPrefix;  // put before every component function name
    std::string baseName;        // the model's files' base name (Harvoldt_ for Harvoldt_.sim, ...)
};

std::string writeModelCode(const Model &m, const WriterOptions &opt);

// One line per parameter in parameter order, as the runtime's loader reads it.
std::string writeDataFile(const Model &m);

// A real written so that reading it back gives the same double.
std::string formatReal(double x);

// The names of a type's functions.
std::string initName(const TypeDef &t, const std::string &prefix);
std::string calcName(const TypeDef &t, const std::string &prefix);
std::string macroName(const TypeDef &t, int macro, const std::string &prefix);

// The C prototype of a type's function (init, calc, or value function k).
std::string prototype(const TypeDef &t, const FuncDef &f, const std::string &name);

}  // namespace modelgen
