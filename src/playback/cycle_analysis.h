// The per-sample analysers that time a voice's cycles: extremes, period and the best cycle
// starts. Owners that use all of them include this header.
#pragma once

#include "playback/crossing_detector.h"
#include "playback/extreme_detector.h"
#include "playback/zero_crossing_analyser.h"
