/*
 * Builds the table of an editor's controls and looks entries up in it. ReadControls fills the
 * table by choosing each entry and reading the parameter back, so values[e] belongs to entries[e].
 * EntryFor and FindEntry then turn a host's number or text into such an index.
 */
#include "framework/effect_model.h"

#include <cctype>
#include <cmath>
#include <set>
#include <stdexcept>

namespace {

std::string LowerCase(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

int TEffectControl::EntryFor(float value) const {
  if (toggle) return value > 0.0f ? 1 : 0;
  // Ties go to the even entry in the default rounding mode: with five entries 2.5 gives 2, 3.5
  // gives 4, and 9 is cut to 4.
  const double nearest = std::nearbyint(static_cast<double>(value));
  // The negated comparison also catches NaN, which would pass a plain test for values below zero.
  if (!(nearest >= 0.0)) return 0;
  const double last = static_cast<double>(entries.size()) - 1.0;
  return static_cast<int>(nearest > last ? last : nearest);
}

int TEffectControl::FindEntry(const std::string& text) const {
  const std::string wanted = LowerCase(text);
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (LowerCase(entries[i]) == wanted) return static_cast<int>(i);
  return -1;
}

const TEffectControl* TEffectModel::FindControl(const std::string& label) const {
  const std::string wanted = LowerCase(label);
  for (const TEffectControl& c : controls)
    if (LowerCase(c.name) == wanted) return &c;
  return nullptr;
}

std::vector<TEffectControl> ReadControls(TEditorView& editor) {
  std::vector<TEffectControl> controls;
  std::set<int> parameters;
  for (int i = 0; i < editor.ControlCount(); ++i) {
    // Must come before the first Choose on this control, because Describe reports the entry shown
    // now as defaultEntry.
    TEffectControl c = editor.Describe(i);
    if (c.entries.empty()) throw std::runtime_error("control " + c.objectName + " offers no entry");
    if (!parameters.insert(c.parameter).second)
      throw std::runtime_error("two controls set parameter " + std::to_string(c.parameter));
    for (int e = 0; e < static_cast<int>(c.entries.size()); ++e) {
      if (!editor.Choose(i, e))
        throw std::runtime_error("control " + c.objectName + " refuses entry " + std::to_string(e));
      c.values.push_back(editor.Parameter(c.parameter));
    }
    controls.push_back(std::move(c));
  }
  return controls;
}

// Other characters add a separator only after a kept one, and a trailing separator is popped:
// "(Pre) EQ!" gives "pre-eq".
std::string Slug(const std::string& text, char separator) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c))
      out += static_cast<char>(std::tolower(c));
    else if (!out.empty() && out.back() != separator)
      out += separator;
  }
  while (!out.empty() && out.back() == separator) out.pop_back();
  return out;
}
