// A run with --score: answer sheets scored against a key, and the console
// that tells how the test and its items did.
#pragma once

#include "cli/options.h"

// Runs --score=RESPONSES KEY OUTPUT after the banner; the exit status.
int run_score(const Options& options);
