// The application core: start-up, the main loop and its race step, configuration,
// shutdown. main() only calls dravek_main.
#pragma once
#include "core/config.h"

int dravek_main(int argc, char** argv);
