// Turning-point sample-and-hold: watches a waveform for its local minima and maxima and holds
// an output value that changes only at those points, by one of four rules.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

// One channel. A turning point is found one sample late, when the sample after it shows the
// change of direction; a flat stretch counts on its last sample (a plateau followed by a rise
// is a trough, one followed by a fall is a peak).
//
// Modes (v is the value at the turning point):
//   0  stepped wave: at a trough the output jumps to the previous peak value, at a peak to the
//      previous trough value.
//   1  swing: v minus the previous opposite extreme.
//   3  weighted swing: |v| times (v minus the previous opposite extreme).
//   2  area interpolation over the last three turning points (see AddExtreme, TriangleArea).
//   Any other code leaves the output where it is.
class tWavePeakStepper {
 public:
  // Positions of the turning points run on a counter that wraps at this length.
  static constexpr std::int32_t kCounterLength = 16384;

  // mode: output rule, 0 to 3 (other codes hold the output). Masks floating-point exceptions.
  explicit tWavePeakStepper(std::uint8_t mode);

  // Restarts the turning-point search from the next sample and sets the output to 0. The
  // latest peak and trough values, the turning-point list (mode 2) and the position counter
  // are kept. Masks floating-point exceptions; not for the per-sample path.
  void Reset();

  // acceptFlat: true (the default) processes an input equal to the previous one like any other;
  // false skips it, so a repeated sample neither moves the history nor ends a plateau.
  void SetAcceptFlat(bool acceptFlat) { this->acceptFlat = acceptFlat; }

  // Feeds one sample and returns the held output.
  float Process(float x) {
    counter = (counter + 1) & (kCounterLength - 1);
    if (!started) {
      x1 = x;
      x2 = x;
      started = true;
    }
    if (!acceptFlat && x == x1) return output;
    if (x1 <= x2 && x > x1) {
      OnTrough(x1);
    } else if (x1 >= x2 && x < x1) {
      OnPeak(x1);
    }
    x2 = x1;
    x1 = x;
    return output;
  }

  // Area of the triangle through (x0, y0), (x1, y1), (x2, y2), with x0 <= x1 <= x2, taken as
  // its bounding box minus three right triangles; the corner triangles are chosen from how
  // y1 and y0 lie against y2. Intermediates in double, result rounded to float.
  static float TriangleArea(float x0, float y0, float x1, float y1, float x2, float y2);

 private:
  struct Extreme {
    std::int32_t position;
    float value;
  };

  void OnTrough(float v) {
    switch (mode) {
      case 0:
        lastTrough = v;
        output = lastPeak;
        break;
      case 1:
        lastTrough = v;
        output = static_cast<float>(static_cast<double>(v) - lastPeak);
        break;
      case 2:
        output = Interpolate(v);
        break;
      case 3:
        lastTrough = v;
        output = static_cast<float>(std::fabs(static_cast<double>(v)) *
                                    (static_cast<double>(v) - lastPeak));
        break;
      default:
        break;
    }
  }

  void OnPeak(float v) {
    switch (mode) {
      case 0:
        lastPeak = v;
        output = lastTrough;
        break;
      case 1:
        lastPeak = v;
        output = static_cast<float>(static_cast<double>(v) - lastTrough);
        break;
      case 2:
        output = Interpolate(v);
        break;
      case 3:
        lastPeak = v;
        output = static_cast<float>(std::fabs(static_cast<double>(v)) *
                                    (static_cast<double>(v) - lastTrough));
        break;
      default:
        break;
    }
  }

  // Mode 2 rule at a turning point of value v: records it, then, once three turning points
  // are known, interpolates between the oldest two by the area they span with the newest.
  float Interpolate(float v);

  // Appends a turning point to the three-entry list (oldest first) and unwraps the positions
  // so that they increase. False while fewer than three points are known.
  bool AddExtreme(std::int32_t position, float value);

  std::uint8_t mode;
  std::int32_t counter = 0;  // 0 .. kCounterLength - 1, advanced before each sample
  float x1 = 0.0f;           // previous input
  float x2 = 0.0f;           // input before that
  float lastTrough = 0.0f;   // latest local minimum (modes 0, 1, 3)
  float lastPeak = 0.0f;     // latest local maximum (modes 0, 1, 3)
  float output = 0.0f;       // the held output
  bool started = false;      // false until the first sample after construction or Reset
  std::array<Extreme, 3> extremes{{{-1, 0.0f}, {-1, 0.0f}, {-1, 0.0f}}};  // mode 2
  bool acceptFlat = true;
};
