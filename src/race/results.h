// Inside the results and series code: the time format shared by "results.txt" and the
// headless table, and the whole-file read that both series readers go through.
#pragma once
#include <string>

#include "race/race.h"

// Race time as "%3d:%02d.%03d": minutes, seconds and milliseconds of floor(seconds x
// 1000). Negative times show as 0; absurdly long ones are capped rather than wrapped.
std::string results_time(Step steps);

// The whole of an "@" file, at most kSeriesMaxFile bytes. False when it cannot be
// opened or is longer, with the reason in `why`.
bool results_read_file(Resources& res, const std::string& name, std::string& out, std::string* why);
