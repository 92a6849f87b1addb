// What other folders may call of the table files: the format of a file,
// the readers of every table layout, the store of tables kept in memory,
// the other text files and the unit manager. Arrays handed out are the
// caller's, freed with free().
//
// A component reads its table once, in the units it computes in:
//     const char *units[] = {"N", "m"};                 // values, axis
//     int n; double *x, *y;
//     rtable1du_(name, &n, &x, &y, units);              // n -1 after a message
#pragma once

#include "tables/vkr_rsmfile.h"
#include "tables/vkr_tableheader.h"
#include "tables/vkr_tablereaders.h"
#include "tables/vkr_tablestore.h"
#include "tables/vkr_textfiles.h"
#include "tables/vkr_units.h"
