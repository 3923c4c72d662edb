// The message box of a desktop toolkit, as a line on stderr.
#pragma once

#include <functional>
#include <string_view>

// Shows text to the user: by default one line on stderr. Any thread.
void ShowMessage(std::string_view text);

// Replaces where messages go (tests capture them); an empty function restores stderr.
void SetMessageSink(std::function<void(std::string_view)> sink);
