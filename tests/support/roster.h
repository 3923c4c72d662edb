// The build's list of effects as test parameters: a test over every effect takes the rows of
// kRoster and is named by their short names ("AllEffects/Suite.Case/gildwood").
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ddx_roster.h"

inline void PrintTo(const TRosterEffect& e, std::ostream* os) {
  *os << e.shortName;
}

// The name gtest gives a case of an effect: its short name.
struct RosterTestName {
  std::string operator()(const testing::TestParamInfo<TRosterEffect>& info) const {
    return info.param.shortName;
  }
};

// The path of an effect's built library.
inline std::string LibraryPath(const TRosterEffect& e) {
#if defined(_WIN32)
  return std::string("Z:" DDX_PLUGIN_DIR "/") + e.library + ".dll";
#else
  return std::string(DDX_PLUGIN_DIR "/") + e.library + ".so";
#endif
}
