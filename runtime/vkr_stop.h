// The fatal-stop unwind. VkrExit records the status in the current system
// and throws vkr::StopSignal; the armed lifecycle operation catches it and
// reports -2. Every extern "C" export catches it too, so it never reaches a
// host. C++ only: nothing outside the library sees this type.
#pragma once

namespace vkr {

struct StopSignal {
    int status;
};

}  // namespace vkr
