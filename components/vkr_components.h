// What other folders may call of the component library: the shared checks,
// activity accumulation and latched utilities, and the functions of every
// component type (which only generated models call, with the arguments the
// model generator fixes).
#pragma once

#include "components/common/vkr_common.h"
#include "components/hydraulic/vkr_hydraulic.h"
#include "components/mechanical/vkr_mechanical.h"
#include "components/signal/vkr_signal.h"
