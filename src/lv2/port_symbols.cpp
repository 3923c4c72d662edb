/*
 * Turns control labels into port symbols and refuses a set in which two ports would collide.
 */
#include "lv2/port_symbols.h"

#include <cctype>
#include <set>
#include <stdexcept>

namespace {

// The symbols of the ports that are not controls: the latency output and the audio ports.
const std::set<std::string> kOtherPortSymbols = {"latency", "in",    "out",  "in_l",
                                                 "in_r",    "out_l", "out_r"};

}  // namespace

std::string SymbolFor(const std::string& label) {
  std::string out = Slug(label, '_');
  // An empty slug becomes a lone underscore; testing for it first keeps out[0] valid.
  if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out = "_" + out;
  return out;
}

std::vector<std::string> ControlSymbols(const TEffectModel& model) {
  std::vector<std::string> symbols;
  // Starting from the fixed symbols makes a control labelled "Latency" throw just as a duplicate
  // does.
  std::set<std::string> taken = kOtherPortSymbols;
  for (const TEffectControl& c : model.controls) {
    const std::string symbol = SymbolFor(c.name);
    if (!taken.insert(symbol).second)
      throw std::runtime_error("two ports share the symbol " + symbol);
    symbols.push_back(symbol);
  }
  return symbols;
}
