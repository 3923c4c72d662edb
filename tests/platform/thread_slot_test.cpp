// The per-thread slot: each thread sees only the pointer it set there, and a slot gives its key
// back to the system, so that slots come and go, as with a library loaded and unloaded again
// and again, far more often than the system has keys, each new one starting empty.
#include "platform/thread_slot.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ThreadSlot, EachThreadSeesOnlyThePointerItSet) {
  TThreadSlot slot;
  TThreadSlot other;
  int mine = 0, theirs = 0, elsewhere = 0;
  EXPECT_EQ(slot.Get(), nullptr);
  ASSERT_TRUE(slot.Set(&mine));
  ASSERT_TRUE(other.Set(&elsewhere));
  void* seen = &mine;
  void* seenAfterSet = nullptr;
  std::thread([&] {
    seen = slot.Get();
    slot.Set(&theirs);
    seenAfterSet = slot.Get();
  }).join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(seenAfterSet, &theirs);
  EXPECT_EQ(slot.Get(), &mine);
  EXPECT_EQ(other.Get(), &elsewhere);
  EXPECT_TRUE(slot.Set(nullptr));
  EXPECT_EQ(slot.Get(), nullptr);
  other.Set(nullptr);
}

// Each slot is left holding a pointer when it goes: the next one, perhaps on the same key,
// still starts empty.
TEST(ThreadSlot, MoreSlotsComeAndGoThanTheSystemHasKeys) {
  int value = 0;
  for (int i = 0; i < 5000; ++i) {
    TThreadSlot slot;
    ASSERT_EQ(slot.Get(), nullptr) << "slot " << i;
    ASSERT_TRUE(slot.Set(&value)) << "slot " << i;
    ASSERT_EQ(slot.Get(), &value) << "slot " << i;
  }
}

}  // namespace
