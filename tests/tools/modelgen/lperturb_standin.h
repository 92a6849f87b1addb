// Calls counted by the stand-in of the perturbation hook, and the call at
// which it applies the perturbation (sets the flag to 1; 0: never).
#pragma once

int &lperturbCalls();
void lperturbApplyAt(int call);
