// twwinrun: the standalone runtime; runs the image file named first on its command line.
#include "host/process.h"
#include "vm/runtime_host.h"

int main(int argc, char** argv) { return host_start(host_kind::standalone, command_tail(argc, argv)); }
