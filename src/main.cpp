/*
 * Hands the command line to dravek_main and returns its exit status.
 */
#include "core/core.h"

int main(int argc, char** argv) { return dravek_main(argc, argv); }
