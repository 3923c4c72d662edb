#include "platform/message_box.h"

#include <cstdio>
#include <mutex>
#include <string>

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
    Sink()(text);
    return;
  }
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void SetMessageSink(std::function<void(std::string_view)> sink) {
  std::lock_guard<std::mutex> guard(sinkLock);
  Sink() = std::move(sink);
}
