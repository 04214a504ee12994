/*
 * Storage for the attention word; it starts at 0, so nothing is due.
 */
#include "host/attention.h"

volatile std::sig_atomic_t attention = 0;
