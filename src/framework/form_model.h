// The model of the effect registered in this library, read off its own editor form: what a
// plug-in format's wrapper and the generators of descriptions and help pages read.
#pragma once

#include "framework/effect_model.h"

class TDelphiDirectXPluginBase;
class TForm;

// An editor form connected to an engine, read through the widget layer: besides what a host
// sees, which lists carry a flag.
class TFormView : public TEditorView {
 public:
  TFormView(TDelphiDirectXPluginBase& engine, TForm& form);
  int ControlCount() const override;
  TEffectControl Describe(int control) const override;
  bool Choose(int control, int entry) override;
  float Parameter(int index) const override;

 private:
  TDelphiDirectXPluginBase& engine;
  TForm& form;
};

// Builds the model of the effect registered in this library from a scratch engine and form.
// Allocates; not for the audio thread. Throws std::runtime_error when nothing is registered or
// the form offers a control the model cannot describe.
TEffectModel BuildEffectModel();

// The model, built once on first use; any thread (the first call may take a millisecond or
// two). Throws as BuildEffectModel does.
const TEffectModel& EffectModel();
