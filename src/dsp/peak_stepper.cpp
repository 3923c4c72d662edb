/*
 * Computes the mode 2 output from the last three turning points, and sets the starting state for
 * every mode. Interpolate hands the counter and value to AddExtreme, which shifts the list and
 * orders its positions, then weights the step between the two older values by TriangleArea. The
 * list outlives Reset, so a restart can still interpolate from earlier points.
 */
#include "dsp/peak_stepper.h"

#include <algorithm>

#include "platform/fpu.h"

tWavePeakStepper::tWavePeakStepper(std::uint8_t mode) : mode(mode) {
  MaskFloatingPointExceptions();
}

void tWavePeakStepper::Reset() {
  MaskFloatingPointExceptions();
  // The next sample fills both x1 and x2, so it cannot register as a turning point itself.
  started = false;
  output = 0.0f;
}

float tWavePeakStepper::Interpolate(float v) {
  if (!AddExtreme(counter, v)) return v;
  const Extreme& e0 = extremes[0];
  const Extreme& e1 = extremes[1];
  const Extreme& e2 = extremes[2];
  const float area =
      TriangleArea(static_cast<float>(e0.position), e0.value, static_cast<float>(e1.position),
                   e1.value, static_cast<float>(e2.position), e2.value);
  return static_cast<float>(static_cast<double>(e0.value) +
                            (static_cast<double>(e1.value) - e0.value) * area);
}

bool tWavePeakStepper::AddExtreme(std::int32_t position, float value) {
  extremes[0] = extremes[1];
  extremes[1] = extremes[2];
  extremes[2] = {position, value};
  // No counter value is -1, so it marks an unfilled slot; the first two calls stop here.
  if (extremes[0].position == -1) return false;
  // The positions are counter values modulo kCounterLength; bring them back into increasing
  // order. The unwrapped values are kept in the list, which the next call shifts and unwraps
  // again, so they stay below three counter lengths.
  while (extremes[0].position >= kCounterLength) {
    for (Extreme& e : extremes) e.position -= kCounterLength;
  }
  // Raw positions 16380, 10, 30 become 16380, 16394, 16414; a next point at 50 then gives 10, 30,
  // 50.
  while (extremes[1].position < extremes[0].position) {
    extremes[1].position += kCounterLength;
    extremes[2].position += kCounterLength;
  }
  while (extremes[2].position < extremes[1].position) extremes[2].position += kCounterLength;
  return true;
}

float tWavePeakStepper::TriangleArea(float x0, float y0, float x1, float y1, float x2, float y2) {
  const double hi = std::max({y0, y1, y2});
  const double lo = std::min({y0, y1, y2});
  const double X0 = x0, X1 = x1, X2 = x2;
  const double Y0 = y0, Y1 = y1, Y2 = y2;
  const double box = (X2 - X0) * (hi - lo);
  double area;
  if (y1 > y2) {
    if (y0 < y2) {
      area = box - 0.5 * (X1 - X0) * (Y1 - Y0) - 0.5 * (X2 - X1) * (Y1 - Y2) -
             0.5 * (X2 - X0) * (Y2 - Y0);
    } else {
      // Points (0, 0), (2, 0.5), (4, 0) give a box of 2 less 0.5, 0.5 and 0, so an area of 1.
      area = box - 0.5 * (X1 - X0) * (Y1 - Y0) - 0.5 * (X2 - X1) * (Y1 - Y2) -
             0.5 * (X2 - X0) * (Y0 - Y2);
    }
  } else {
    if (y0 > y2) {
      area = box - 0.5 * (X1 - X0) * (Y0 - Y1) - 0.5 * (X2 - X1) * (Y2 - Y1) -
             0.5 * (X2 - X0) * (Y0 - Y2);
    } else {
      area = box - 0.5 * (X1 - X0) * (Y0 - Y1) - 0.5 * (X2 - X1) * (Y2 - Y1) -
             0.5 * (X2 - X0) * (Y2 - Y0);
    }
  }
  return static_cast<float>(area);
}
