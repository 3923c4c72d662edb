// `ddxhost edit`: the effect's editor presented as a console for a screen reader.
#pragma once

#include <string>

// The keys and words the console understands, as `edit --help` shows them.
std::string EditHelpText();
