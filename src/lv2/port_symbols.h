// The LV2 port symbols of an effect's controls, made from the names the editor announces, so
// that saved sessions and presets, which name ports by symbol, keep their settings.
#pragma once

#include <string>
#include <vector>

#include "framework/effect_model.h"

// The port symbol of a control announced as label, "Pre EQ, Treble" → "pre_eq_treble": lower
// case, every run of anything but letters and digits one underscore, none at either end, and
// an underscore before a leading digit, so that the result is always a valid LV2 symbol.
std::string SymbolFor(const std::string& label);

// The symbol of every control, in the model's order. Throws std::runtime_error when two
// controls share one or a control takes the symbol of the latency or an audio port.
std::vector<std::string> ControlSymbols(const TEffectModel& model);
