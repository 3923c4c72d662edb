// The offset that the cycle-analysis and playback blocks add to their input samples.
#pragma once

// Added to every input sample (the sum carried in double and rounded to float) so that a
// silent input never drives the recursive filters that follow into denormal numbers.
inline constexpr double DenormalGuard = 1e-18;
