// Call sequences the hostile host found breaking a promise, written out as plain host code so
// that each reads as what a host did. They run against every effect library.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "fuzz/host_sequence.h"
#include "platform/host_window.h"

namespace {

const DdxExports& Exports() {
  static const DdxExports exports = LinkedExports(DDX_FUZZ_EFFECT);
  return exports;
}

// A host whose window callback sets one parameter the first time any control changes.
struct CallbackHost {
  DdxHostWindow window{DDX_WINDOW_PROTOCOL_VERSION, this, &Changed};
  void* effect = nullptr;
  std::int32_t index = 0;
  float value = 0.0f;
  int calls = 0;

  static void Changed(DdxHostWindow* w, std::int32_t) {
    auto* host = static_cast<CallbackHost*>(w->context);
    if (host->calls++ == 0) Exports().setParameter(host->effect, host->index, host->value);
  }
};

// The parameter indices an effect's editor shows, in tab order.
std::vector<std::int32_t> EditorParameters(DdxEditorWindow* window) {
  std::vector<std::int32_t> tags;
  for (std::int32_t c = 0; c < window->ControlCount(window); ++c)
    tags.push_back(window->ControlTag(window, c));
  return tags;
}

// Connecting an editor shows every stored value in it; a host that answers the first change
// report by setting a parameter must not have the values not yet shown replaced by the form's
// own starting values.
TEST(HostileHostFindings, HostCallDuringConnectKeepsEveryStoredValue) {
  const DdxExports& x = Exports();
  CallbackHost host;
  host.effect = x.createEffect();
  void* window = nullptr;
  void* form = nullptr;
  x.createEditor(0, &host.window, &window, &form);
  ASSERT_NE(form, nullptr);
  const std::vector<std::int32_t> shown = EditorParameters(static_cast<DdxEditorWindow*>(window));
  ASSERT_GE(shown.size(), 2u);

  // Values no form starts with, so that showing each one changes its list.
  std::vector<float> set(32, 0.0f);
  for (std::size_t k = 0; k < shown.size(); ++k) {
    set[static_cast<std::size_t>(shown[k])] = 0.93f - 0.041f * static_cast<float>(k);
    x.setParameter(host.effect, shown[k], set[static_cast<std::size_t>(shown[k])]);
  }
  host.index = shown.front();
  host.value = 0.5f;
  set[static_cast<std::size_t>(host.index)] = host.value;

  x.connectEditor(host.effect, form);
  EXPECT_GE(host.calls, 1);
  for (std::int32_t i : shown)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(x.getParameter(host.effect, i)),
              std::bit_cast<std::uint32_t>(set[static_cast<std::size_t>(i)]))
        << "parameter " << i;

  x.destroyEditor(host.effect);
  x.freeEffect(host.effect);
}

}  // namespace
