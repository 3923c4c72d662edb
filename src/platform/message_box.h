// The message box of a desktop toolkit: the system's own on Windows, a line on stderr
// elsewhere.
#pragma once

#include <functional>
#include <string_view>

// Shows text to the user: by default a native message box on Windows (waiting for the user's
// OK) and one line on stderr elsewhere. Any thread.
void ShowMessage(std::string_view text);

// Replaces where messages go (tests capture them); an empty function restores stderr.
void SetMessageSink(std::function<void(std::string_view)> sink);
