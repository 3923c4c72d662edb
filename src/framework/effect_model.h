// The effect as a host or a plug-in format presents it: one control per editor control, in the
// editor's tab order, with the entries the editor offers, the entry it shows on a new effect,
// the parameter value each entry stores and the group it sits in; the effect's names; whether
// it delays its signal.
//
// Nothing here is written down a second time: the model is read off a real editor connected
// to a new effect, and every entry's value is found by choosing that entry as a user does and
// reading the parameter back. So the controls a wrapper, a generated description, a help page
// or ddxhost show, and the values they send, always agree with the editor. The editor is read
// through a TEditorView: in the effect's own library over the form itself (form_model.h), in a
// host over the window protocol.
#pragma once

#include <string>
#include <vector>

struct TEffectControl {
  std::string objectName;            // the control's name in the form, "cbPreTreble"
  std::string name;                  // what a screen reader announces, "Pre EQ, Treble"
  std::string group;                 // caption of the control's group heading; empty for none
  int parameter = 0;                 // index in the engine's parameter store
  bool toggle = false;               // a two-state control carrying a flag
  bool checkBox = false;             // the two-state control is a check box (no entry texts)
  std::vector<std::string> entries;  // entry texts in the editor's order; a check box's are
                                     // "not checked" and "checked"
  std::vector<float> values;         // parameter value stored by choosing each entry
  int defaultEntry = 0;              // the entry shown when the editor opens on a new effect

  // Entry for a host's control value counted in entries: the nearest entry (ties to even),
  // limited to the list; for a toggle any value above 0 is entry 1. NaN gives entry 0.
  int EntryFor(float value) const;
  // The entry whose text is text, compared without regard to case, or -1.
  int FindEntry(const std::string& text) const;
};

struct TEffectModel {
  std::string name;                      // display name, "Gildwood Preamp"
  std::string description;               // one-line description
  std::vector<TEffectControl> controls;  // in tab order
  // The effect delays its signal (a new engine reports a latency). Only the effect's own
  // library fills it in: a host asks for the delay itself, through the editor window's
  // Latency, and reads false here.
  bool latency = false;

  // The control announced as label (compared without regard to case), or nullptr.
  const TEffectControl* FindControl(const std::string& label) const;
};

// An editor connected to a new effect, as the model is read from it: its focusable controls,
// numbered 0 … ControlCount() − 1 in tab order.
class TEditorView {
 public:
  virtual ~TEditorView() = default;
  virtual int ControlCount() const = 0;
  // What the control shows: every field of the model's control but the values, with the
  // entry it shows now as defaultEntry. Throws std::runtime_error for a control that is
  // neither a list nor a check box.
  virtual TEffectControl Describe(int control) const = 0;
  // Chooses an entry as a user does; false when the editor refuses it.
  virtual bool Choose(int control, int entry) = 0;
  // The effect's parameter value at index.
  virtual float Parameter(int index) const = 0;
};

// The controls of the editor, in tab order, each entry's value read by choosing it. Leaves the
// editor at the last entry of every control. Throws std::runtime_error when a control offers
// no entry, two controls set one parameter or an entry cannot be chosen.
std::vector<TEffectControl> ReadControls(TEditorView& editor);

// A word made of a text for names in URIs, documents and ports: lower case, every run of
// anything but letters and digits one separator, none at either end ("Pre EQ" → "pre-eq").
std::string Slug(const std::string& text, char separator = '-');
