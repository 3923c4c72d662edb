/*
 * Routes each message to the installed sink, or to the platform's default output when the sink is
 * empty. One mutex covers both replacing the sink and running it.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <mutex>
#include <string>

#if defined(_WIN32)
#include "platform/win32/message_dialog.h"
#endif

namespace {
std::mutex sinkLock;
std::function<void(std::string_view)>& Sink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}
}  // namespace

void ShowMessage(std::string_view text) {
  std::lock_guard<std::mutex> guard(sinkLock);
  if (Sink()) {
    // Runs with sinkLock held, so a sink must not call ShowMessage or SetMessageSink itself: the
    // mutex is not recursive.
    Sink()(text);
    return;
  }
#if defined(_WIN32)
  ShowMessageDialog(text);
#else
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
#endif
}

void SetMessageSink(std::function<void(std::string_view)> sink) {
  std::lock_guard<std::mutex> guard(sinkLock);
  Sink() = std::move(sink);
}
