// ddxhost live's process callback while the console is kept busy with changes: it allocates
// nothing and shares no lock with another thread (counted by a preloaded wrapper around the
// callback), and, in the ThreadSanitizer build, nothing races.
#include "tools/live_harness.h"

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define DDX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define DDX_SANITIZED 1
#endif
#endif

namespace {

using namespace ddxtest;

class LiveConcurrency : public HostTest {
 protected:
  void SetUp() override {
    host = DDX_HOST_PATH;
    HostTest::SetUp();
  }
};

// Words that move through every control and change each, again and again, with the reads of
// status and values between them.
std::string BusyWords(int rounds) {
  std::string words;
  for (int i = 0; i < rounds; ++i)
    words += i % 3 == 0 ? "down\nspace\nstatus\ntab\n" : i % 3 == 1 ? "up\nvalues\ntab\n" : "end\n";
  return words;
}

TEST_F(LiveConcurrency, ProcessCallbackNeverWaitsOnABusyConsole) {
  const struct {
    const char* effect;
    int channels;
  } cases[] = {{"dewprism", 2}, {"growlfiend", 1}, {"grimvalve", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.effect);
    JackServer server(dir, 48000, 256);
    ASSERT_TRUE(server.WaitUntilReady());
    const fs::path report = dir / "report.txt";
    fs::remove(report);
    std::map<std::string, std::string> env = server.Env();
    env["DDX_ALLOC_REPORT"] = report.string();
#ifdef DDX_SANITIZED
    // A sanitizer's runtime must come first; its own reports are what this run checks.
    const std::string preload;
#else
    const std::string preload = DDX_ALLOC_COUNT;
#endif
    PipedChild live({host, "live", c.effect, "--connect"}, env, dir, dir / "host.err", preload);
    ASSERT_TRUE(live.WaitForLine("Words: ")) << ReadFile(dir / "host.err");
    // Rounds of changes while the stream runs: the console busy for most of a second.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(800)) {
      live.Write(BusyWords(30));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    live.Write("quit\ndiscard\n");
    live.CloseInput();
    EXPECT_EQ(live.Wait(60), 0);
    const std::string err = ReadFile(dir / "host.err");
    EXPECT_EQ(err, "");
#ifndef DDX_SANITIZED
    const std::string counts = ReadFile(report);
    long cycles = -1, allocations = -1, shared = -1;
    ASSERT_EQ(std::sscanf(counts.c_str(), "cycles %ld allocations %ld shared-locks %ld", &cycles,
                          &allocations, &shared),
              3)
        << counts;
    EXPECT_GT(cycles, 50);  // the stream ran while the console was busy
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(shared, 0);
#endif
  }
}

}  // namespace
