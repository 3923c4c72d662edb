// What `ddxhost live` needs to know of an effect that its exports do not tell: the channels it
// plays by default and the delay it reports to JACK.
#pragma once

#include <functional>
#include <string>

// Frames by which the effect's output lags its input with the parameter values that parameter
// returns, at rateHz with blocks of periodFrames. 0 for an effect without a fixed delay (Growl
// Fiend trails a voice by a few of its cycles, which no fixed figure describes).
int LiveDelayFrames(const std::string& effectName, const std::function<float(int)>& parameter,
                    int rateHz, int periodFrames);
