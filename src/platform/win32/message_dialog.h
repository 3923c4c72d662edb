// The system's message box.
#pragma once

#include <string_view>

// Shows text in a modal message box captioned with this library's file name (without its
// folder and extension) and waits for the user's OK. Any thread.
void ShowMessageDialog(std::string_view text);
