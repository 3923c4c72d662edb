#include "platform/instruction_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool PortableRequestedHere() {
  const char* value = std::getenv("DDX_SIMD");
  return value != nullptr && std::strcmp(value, "portable") == 0;
}

// The kernel's own account of the processor, independent of the compiler's detection.
TEST(InstructionSetTest, DetectionAgreesWithTheKernel) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  if (!cpuinfo) GTEST_SKIP() << "no /proc/cpuinfo";
  std::string line;
  bool listed = false;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream flags(line.substr(line.find(':') + 1));
    std::string flag;
    while (flags >> flag) listed = listed || flag == "avx2";
    break;
  }
  EXPECT_EQ(instruction_set::ProcessorHasAvx2(), DDX_HAVE_AVX2 && listed);
}

// Every test runs once as it is and once with DDX_SIMD=portable; in the second run nothing may
// pick AVX2, and a change of the variable after load changes nothing.
TEST(InstructionSetTest, FollowsTheEnvironmentReadAtLoad) {
  const bool expected = instruction_set::ProcessorHasAvx2() && !PortableRequestedHere();
  EXPECT_EQ(instruction_set::UseAvx2(), expected);
  const char* before = std::getenv("DDX_SIMD");
  const std::string saved = before != nullptr ? before : "";
  setenv("DDX_SIMD", PortableRequestedHere() ? "avx2" : "portable", 1);
  EXPECT_EQ(instruction_set::UseAvx2(), expected);
  if (before != nullptr) {
    setenv("DDX_SIMD", saved.c_str(), 1);
  } else {
    unsetenv("DDX_SIMD");
  }
}

TEST(InstructionSetTest, AllowAvx2OnlyNarrows) {
  const bool available = instruction_set::UseAvx2();
  instruction_set::AllowAvx2(false);
  EXPECT_FALSE(instruction_set::UseAvx2());
  instruction_set::AllowAvx2(true);
  EXPECT_EQ(instruction_set::UseAvx2(), available);
}

}  // namespace
