// Runs of the playback blocks' biquads over a stretch of samples. A loop over a stretch that
// calls tFilter::Tick keeps every filter's coefficients and history in memory, since the sample
// arrays might alias them, and picks the response anew for each sample; a run holds them in
// registers and fixes the response once, so that the recursions of several filters in one loop
// overlap instead of waiting for each other's stores.
#pragma once

#include <cstdint>

#include "dsp/iir.h"

namespace filter_run {

// Low-pass, high-pass and notch share one sum in tFilter::Tick, so one run serves all three.
inline bool SharesTheLowPassSum(const tFilter& f) {
  return f.filterType == ftLowPass || f.filterType == ftHighPass || f.filterType == ftNotch;
}

// Stands in for a run where a filter has another response: Tick is the filter's own.
struct tTickThrough {
  explicit tTickThrough(tFilter& f) : filter(f) {}
  float Tick(float x) { return filter.Tick(x); }
  void StoreHistory(tFilter&) const {}
  tFilter& filter;
};

// Calls body with one run per filter, in the order given, and hands the history back to the
// filters afterwards. Each run's Tick gives exactly the filter's Tick, so body may run the
// filters over a stretch in any interleaving that keeps each filter's own order of samples.
template <class Body, class... Filters>
void With(Body&& body, Filters&... filters) {
  if ((SharesTheLowPassSum(filters) && ...)) {
    [&](auto... run) {
      body(run...);
      (run.StoreHistory(filters), ...);
    }(tBiquadRun<ftLowPass>(filters)...);
  } else {
    [&](auto... run) { body(run...); }(tTickThrough(filters)...);
  }
}

}  // namespace filter_run
