// Replays every kept fuzz input of this effect (the seed corpus and the inputs that once broke
// a promise) through the hostile host, so that the ordinary suite, and its sanitizer run,
// catches a regression without a fuzzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/host_sequence.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> KeptInputs(const char* kind) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(DDX_FUZZ_DIR) / kind / DDX_FUZZ_EFFECT;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

void ReplayAll(const std::vector<fs::path>& files) {
  const DdxExports exports = LinkedExports(DDX_FUZZ_EFFECT);
  for (const fs::path& file : files) {
    std::ifstream stream(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(stream), {}};
    EXPECT_EQ(RunHostSequence(exports, bytes.data(), bytes.size()), "") << file;
  }
}

TEST(FuzzReplay, SeedCorpusKeepsEveryPromise) {
  const std::vector<fs::path> seeds = KeptInputs("corpus");
  ASSERT_FALSE(seeds.empty()) << "no seed corpus for " << DDX_FUZZ_EFFECT;
  ReplayAll(seeds);
}

TEST(FuzzReplay, FormerFindingsStayFixed) {
  ReplayAll(KeptInputs("regressions"));
}

}  // namespace
