// The effect as an LV2 plug-in sees it: one control per editor control, in the editor's tab
// order, with the entries the editor offers and the parameter value each entry stores.
//
// Nothing here is written down a second time: the model is read off a real editor form
// connected to a fresh engine, through the widget layer's controls, and every entry's value is
// found by choosing that entry as a user does and reading the parameter back. The description
// generator and the plug-in wrapper both use it, so the ports a host sees and the values the
// wrapper sends always agree with the editor.
#pragma once

#include <string>
#include <vector>

struct TLv2Control {
  std::string objectName;            // the control's name in the form, "cbPreTreble"
  std::string symbol;                // LV2 port symbol made from the name, "pre_eq_treble"
  std::string name;                  // what a screen reader announces, "Pre EQ, Treble"
  std::string group;                 // caption of the control's group heading; empty for none
  int parameter = 0;                 // index in the engine's parameter store
  bool toggle = false;               // a two-state control carrying a flag
  bool checkBox = false;             // the two-state control is a check box (no entry texts)
  std::vector<std::string> entries;  // entry texts in the editor's order
  std::vector<float> values;         // parameter value stored by choosing each entry
  int defaultEntry = 0;              // the entry shown when the editor opens on a new effect

  // Entry for a port value: the nearest entry (ties to even), limited to the list; for a
  // toggle any value above 0 is entry 1. NaN gives entry 0.
  int EntryFor(float portValue) const;
};

struct TLv2EffectModel {
  std::string name;                   // display name, "Gildwood Preamp"
  std::string description;            // one-line description
  std::vector<TLv2Control> controls;  // in tab order
  // The effect delays its signal (a new engine reports a latency), so the plug-in reports its
  // delay through a latency port.
  bool latency = false;

  // The control announced as label (compared without regard to case), or nullptr.
  const TLv2Control* FindControl(const std::string& label) const;
};

// Builds the model of the effect registered in this library. Allocates and creates a scratch
// engine and form; not for the audio thread. Throws std::runtime_error when nothing is
// registered or the form offers a control the model cannot describe.
TLv2EffectModel BuildEffectModel();

// The model, built once on first use; any thread (the first call may take a millisecond or
// two). Throws as BuildEffectModel does.
const TLv2EffectModel& EffectModel();

// The port symbol of a control announced as label, "Pre EQ, Treble" → "pre_eq_treble": lower
// case, every run of anything but letters and digits one underscore, none at either end, and
// an underscore before a leading digit, so that the result is always a valid LV2 symbol.
std::string SymbolFor(const std::string& label);
