// The numeric runtime services' state shared with the run life cycle.
#pragma once

// Puts the random-number generator back to its start state (0), so every run of a
// program sees the same sequence until it calls RANDOMIZE, whichever host runs it.
void numeric_reset();
