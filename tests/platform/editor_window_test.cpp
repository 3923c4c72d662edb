// A form takes a parent handle as its host window only when the handle points at a readable
// record of the window protocol, tag and version both right; anything else a host might call
// a window is refused without being read as a record, and a small object is not read past the
// first byte that rules a record out.
#include "platform/editor_window.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/widgets.h"
#include "support/small_object.h"

namespace {

int reports = 0;
void Count(DdxHostWindow*, std::int32_t) {
  ++reports;
}

// A form with one list, reporting to whatever host window it adopted.
class OneListForm : public TForm {
 public:
  OneListForm() : TForm("OneListForm") {
    list = Add<TComboBox>("cbLevel");
    list->Items = {"a", "b", "c"};
    list->TabOrder = 0;
  }
  TComboBox* list;
};

// Something else a host might pass: a toolkit object that begins with a pointer.
struct ForeignWidget {
  void* klass;
  std::uint32_t flags;
};

TEST(AdoptHostWindowTest, OnlyAReadableRecordOfThisProtocolIsAdopted) {
  DdxHostWindow good{DDX_WINDOW_PROTOCOL_VERSION, nullptr, &Count};
  DdxHostWindow untagged{1u, nullptr, &Count};  // a bare version number, no tag
  DdxHostWindow newer{DDX_WINDOW_PROTOCOL_TAG | 2u, nullptr, &Count};
  ForeignWidget widget{&widget, DDX_WINDOW_PROTOCOL_VERSION};
  alignas(DdxHostWindow) unsigned char bytes[2 * sizeof(DdxHostWindow)] = {};

  const long pageSize = sysconf(_SC_PAGESIZE);
  void* guarded = mmap(nullptr, static_cast<std::size_t>(pageSize), PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(guarded, MAP_FAILED);
  void* unmapped = mmap(nullptr, static_cast<std::size_t>(pageSize), PROT_READ,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(unmapped, MAP_FAILED);
  ASSERT_EQ(munmap(unmapped, static_cast<std::size_t>(pageSize)), 0);
  // A record whose first word is right but which ends in an unreadable page.
  void* straddling = mmap(nullptr, 2 * static_cast<std::size_t>(pageSize), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(straddling, MAP_FAILED);
  auto* tail = static_cast<unsigned char*>(straddling) + pageSize - sizeof(std::uint32_t) * 2;
  const std::uint32_t word = DDX_WINDOW_PROTOCOL_VERSION;
  std::memcpy(tail, &word, sizeof word);
  ASSERT_EQ(mprotect(static_cast<unsigned char*>(straddling) + pageSize,
                     static_cast<std::size_t>(pageSize), PROT_NONE),
            0);

  // Objects smaller than the protocol's first word, holding its first bytes as far as they go,
  // or other bytes, with nothing after them that completes the word (see SmallObject).
  const std::uint32_t tag = DDX_WINDOW_PROTOCOL_VERSION;
  unsigned char start[sizeof tag];
  std::memcpy(start, &tag, sizeof tag);
  const unsigned char other[sizeof tag] = {0xA5, 0xA5, 0xA5, 0xA5};
  std::vector<std::unique_ptr<test_support::SmallObject>> small;
  const auto object = [&](std::size_t n, bool tagged) {
    small.push_back(std::make_unique<test_support::SmallObject>(tagged ? start : other, n));
    return small.back()->Address();
  };
  const auto number = [](std::uintptr_t n) { return reinterpret_cast<void*>(n); };

  struct Case {
    const char* what;
    void* handle;
    bool adopted;
  };
  const std::vector<Case> cases = {
      {"a record of this protocol", &good, true},
      {"none", nullptr, false},
      {"a record without the tag", &untagged, false},
      {"a record of another version", &newer, false},
      {"a foreign object", &widget, false},
      {"a misaligned pointer", bytes + 1, false},
      {"an unreadable page", guarded, false},
      {"an unmapped page", unmapped, false},
      {"a record running into an unreadable page", tail, false},
      {"a 1-byte object", object(1, false), false},
      {"a 1-byte object holding the tag's first byte", object(1, true), false},
      {"a 2-byte object holding the tag's start", object(2, true), false},
      {"a 3-byte object holding the tag's start", object(3, true), false},
      {"the number 0x4", number(0x4), false},
      {"the number 0xFFFC", number(0xFFFC), false},
      {"the number 0xDEADBEE0", number(0xDEADBEE0u), false},
      {"an address beyond user space", number(~std::uintptr_t{0} - 0xF), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdoptHostWindow(c.handle), c.adopted ? c.handle : nullptr) << c.what;
    // The form follows the same rule, and a refused handle is never called.
    OneListForm form;
    form.SetParentWindow(c.handle);
    EXPECT_EQ(form.ParentWindow(), c.adopted ? c.handle : nullptr) << c.what;
    reports = 0;
    form.list->SetItemIndex(2);
    EXPECT_EQ(reports, c.adopted ? 1 : 0) << c.what;
  }
  munmap(guarded, static_cast<std::size_t>(pageSize));
  munmap(straddling, 2 * static_cast<std::size_t>(pageSize));
}

}  // namespace
