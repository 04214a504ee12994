// WINDOWS.RTL: the runtime stub; runs the program image stored at the end of its own file.
#include "host/process.h"
#include "vm/runtime_host.h"

int main(int argc, char** argv) { return host_start(host_kind::stub, command_tail(argc, argv)); }
