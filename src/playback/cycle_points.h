// Memory of the newest cycle boundaries in an owner's circular sample buffer.
#pragma once

#include <array>
#include <cstdint>

// Slots of the cycle-point ring.
inline constexpr std::int32_t CyclePointSlots = 4;

// The last four cycle points, as ring positions. Two points make a complete cycle, which is
// what lets an owner's heads start.
class tCircBuffCyclePoints {
 public:
  tCircBuffCyclePoints() { Reset(); }

  // Forgets every point: all four 0, nothing added.
  void Reset() {
    points.fill(0);
    writeIndex = 0;
    ready = false;
  }
  // position: ring index of the new point. The fifth point overwrites the oldest.
  void Add(std::int32_t position) {
    if (writeIndex == 1) ready = true;
    points[writeIndex] = position;
    writeIndex = (writeIndex + 1) & (CyclePointSlots - 1);
  }
  // At least one point since Reset.
  bool HasPoints() const { return ready || writeIndex == 1; }
  // The newest point.
  std::int32_t Last() const { return points[(writeIndex + 3) & (CyclePointSlots - 1)]; }
  // The point before the newest.
  std::int32_t SecondLast() const { return points[(writeIndex + 2) & (CyclePointSlots - 1)]; }
  // position: ring index; ringLength: ring size, samples. Samples from Last forward to
  // position, 0 to ringLength - 1.
  std::int32_t DistanceFromLast(std::int32_t position, std::int32_t ringLength) const {
    const std::int32_t d = position - Last();
    return d < 0 ? d + ringLength : d;
  }

  std::array<std::int32_t, CyclePointSlots> points{};
  std::int32_t writeIndex = 0;  // slot of the next point, 0 to 3
  bool ready = false;           // two or more points since Reset
};
