/*
 * Builds a port model of the registered effect by operating its own editor form. BuildEffectModel
 * connects a scratch engine and form, walks the controls in tab order, selects every entry of each
 * and records the parameter value the engine holds afterwards. Labels become port symbols, and
 * clashing symbols or parameters stop the build with an exception. EntryFor later maps a port
 * value back to an entry, and EffectModel caches the finished model.
 */
#include "lv2/effect_model.h"

#include <cctype>
#include <cmath>
#include <memory>
#include <set>
#include <stdexcept>

#include "framework/blind_editor.h"
#include "framework/plugin_base.h"
#include "framework/registration.h"
#include "platform/fpu.h"
#include "platform/widgets.h"

namespace {

// The symbols of the ports that are not controls: the latency output and the audio ports.
const std::set<std::string> kOtherPortSymbols = {"latency", "in",    "out",  "in_l",
                                                 "in_r",    "out_l", "out_r"};

std::string Lower(const std::string& s) {
  std::string out = s;
  // The cast to unsigned char matters: std::tolower is undefined for negative char values other
  // than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The scratch engine and form the model is read from; freed in the order the host frees them
// (the form first, after cutting its link back to the engine).
struct TScratchEditor {
  std::unique_ptr<TDelphiDirectXPluginBase> engine;
  // Deleted in the destructor body, hence before the engine member is released.
  TForm* form = nullptr;

  TScratchEditor() {
    const TEffectRegistration& r = EffectRegistration();
    if (!EffectRegistered() || !r.EffectClass || !r.EditorClass)
      throw std::runtime_error("no effect is registered in this library");
    engine.reset(r.EffectClass());
    form = r.EditorClass();
    engine->ConnectEditor(form);
  }
  ~TScratchEditor() {
    engine->ConnectEditor(nullptr);
    if (auto* blind = dynamic_cast<TBlindEditForm*>(form)) blind->SetEngine(nullptr);
    delete form;
  }
  TScratchEditor(const TScratchEditor&) = delete;
  TScratchEditor& operator=(const TScratchEditor&) = delete;
};

// Fills values in step with entries, so values[i] is what the engine stores once entry i is
// selected. The list is left on its last entry.
TLv2Control DescribeList(TScratchEditor& scratch, TComboBox& list, bool flag) {
  TLv2Control c;
  c.toggle = flag;
  c.entries = list.Items;
  // Taken before the loop below, which moves the selection; no selection counts as entry 0.
  c.defaultEntry = list.ItemIndex() >= 0 ? list.ItemIndex() : 0;
  for (int i = 0; i < static_cast<int>(list.Items.size()); ++i) {
    list.UserSelect(i);
    c.values.push_back(scratch.engine->GetParameter(list.Tag));
  }
  return c;
}

TLv2Control DescribeCheckBox(TScratchEditor& scratch, TCheckBox& box) {
  TLv2Control c;
  c.toggle = true;
  c.checkBox = true;
  c.entries = {"not checked", "checked"};
  c.defaultEntry = box.Checked() ? 1 : 0;
  // Unchecked first, so that values[0] and values[1] line up with the two entries above.
  for (bool state : {false, true}) {
    box.SetChecked(state);
    c.values.push_back(scratch.engine->GetParameter(box.Tag));
  }
  return c;
}

}  // namespace

// Maps a port value to an entry index. With four entries, 1.8 rounds to 2, 7.0 is limited to 3 and
// -2.0 gives 0; a toggle is on for anything above 0.
int TLv2Control::EntryFor(float portValue) const {
  if (toggle) return portValue > 0.0f ? 1 : 0;
  const double nearest = std::nearbyint(static_cast<double>(portValue));
  // Written as a negation so that NaN, which fails every comparison, also ends at entry 0.
  if (!(nearest >= 0.0)) return 0;
  const double last = static_cast<double>(entries.size()) - 1.0;
  // Limited while still a double, because converting an infinite or huge value to int is
  // undefined.
  return static_cast<int>(nearest > last ? last : nearest);
}

// Ignores case and returns the first match, or null. The pointer refers into controls and lasts
// only while that vector is unchanged.
const TLv2Control* TLv2EffectModel::FindControl(const std::string& label) const {
  const std::string wanted = Lower(label);
  for (const TLv2Control& c : controls)
    if (Lower(c.name) == wanted) return &c;
  return nullptr;
}

// Lower-cases letters and digits and folds each run of other characters into one underscore,
// dropping it at either end: "Wet/Dry Mix (%)" gives "wet_dry_mix".
std::string SymbolFor(const std::string& label) {
  std::string out;
  for (char ch : label) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c))
      out += static_cast<char>(std::tolower(c));
    else if (!out.empty() && out.back() != '_')
      out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  // A symbol must not be empty or start with a digit: "2nd Gain" gives "_2nd_gain", and a label
  // without letters or digits gives "_".
  if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out = "_" + out;
  return out;
}

TLv2EffectModel BuildEffectModel() {
  MaskFloatingPointExceptions();
  TScratchEditor scratch;
  // Constructed after scratch, so it unlocks before the engine and its mutex go away.
  std::lock_guard<std::recursive_mutex> guard(scratch.engine->EngineLock());
  TLv2EffectModel model;
  model.name = EffectRegistration().Name;
  model.description = EffectRegistration().Description;
  // Must precede the loop, which changes the engine's settings as it tries the entries.
  model.latency = scratch.engine->LatencyFrames() > 0;
  std::set<std::string> symbols;
  std::set<int> parameters;
  for (TControl* control : scratch.form->TabOrderList()) {
    TLv2Control c;
    if (auto* list = dynamic_cast<TComboBox*>(control)) {
      const auto* blind = dynamic_cast<TBlindEditForm*>(scratch.form);
      const bool flag = blind && blind->Kind(list->Tag) == TBlindKind::FlagList;
      c = DescribeList(scratch, *list, flag);
    } else if (auto* box = dynamic_cast<TCheckBox*>(control)) {
      c = DescribeCheckBox(scratch, *box);
    } else {
      throw std::runtime_error("control " + control->Name() + " is neither a list nor a box");
    }
    // EntryFor relies on this: with no entries its upper limit would be -1.
    if (c.entries.empty())
      throw std::runtime_error("control " + control->Name() + " offers no entry");
    c.objectName = control->Name();
    c.name = scratch.form->AccessibleName(control);
    c.symbol = SymbolFor(c.name);
    c.group = control->Heading ? control->Heading->Caption : "";
    c.parameter = control->Tag;
    // Different labels can still collide, as "Mix" and "mix!" both give "mix", and a label such as
    // "In L" would meet the audio port in_l.
    if (!symbols.insert(c.symbol).second || kOtherPortSymbols.count(c.symbol))
      throw std::runtime_error("two ports share the symbol " + c.symbol);
    if (!parameters.insert(c.parameter).second)
      throw std::runtime_error("two controls set parameter " + std::to_string(c.parameter));
    model.controls.push_back(std::move(c));
  }
  return model;
}

const TLv2EffectModel& EffectModel() {
  static const TLv2EffectModel model = BuildEffectModel();
  return model;
}
