#pragma once
// Scripts for measuring the PC side rather than checking it:
//  silent  the line stays quiet for --seconds (what a connected PC costs idle);
//  flood   console text at --rate bytes a second for --seconds, delivered every
//          --chunk-ms as a UART's receive interrupts would hand it over;
//  timing  --requests time requests back to back, each timed from the moment
//          the line took its last byte to the moment the whole reply was read;
//          with --dot each follows a progress dot by 1.5 to 3 ms.

#include "SimStart.h"

// Each returns false (reported) when the script could not finish.
bool RunSilent(SimSession& session);
bool RunFlood(SimSession& session);
bool RunTiming(SimSession& session);
