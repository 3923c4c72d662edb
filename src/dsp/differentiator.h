// First-order backward difference of a sample stream, y[n] = x[n] - x[n-1]: a two-tap FIR
// high-pass (coefficients 1, -1) that turns every step of its input into a one-sample spike.
#pragma once

// One channel. There is deliberately no Reset: the block keeps its last input across stream
// stops, so the first sample of a new run is differenced against the last sample of the
// previous one instead of producing a spike of the full sample value.
class tWaveDifferentiator {
 public:
  tWaveDifferentiator() = default;

  // Returns the input minus the previous input, rounded to float. The very first call after
  // construction has no previous input and returns 0.
  float Process(float x) {
    if (!started) {
      previous = x;
      started = true;
    }
    const float y = x - previous;
    previous = x;
    return y;
  }

 private:
  float previous = 0.0f;  // the last input
  bool started = false;   // false until the first sample
};
