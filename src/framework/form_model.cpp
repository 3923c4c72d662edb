/*
 * Describes the registered effect by creating a throw-away engine and editor form, connecting them
 * and reading the form's controls in tab order. BuildEffectModel holds the engine lock while it
 * hands a TFormView to ReadControls; through that view a control can be moved with Choose and the
 * value the engine then stores read back with Parameter. EffectModel keeps one such result for the
 * life of the process.
 */
#include "framework/form_model.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "framework/blind_editor.h"
#include "framework/plugin_base.h"
#include "framework/registration.h"
#include "platform/fpu.h"
#include "platform/widgets.h"

namespace {

// The scratch engine and form the model is read from; freed in the order the host frees them
// (the form first, after cutting its link back to the engine).
struct TScratchEditor {
  std::unique_ptr<TDelphiDirectXPluginBase> engine;
  // Owned here and deleted by hand, since the engine member is released only after the destructor
  // body has run.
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

}  // namespace

TFormView::TFormView(TDelphiDirectXPluginBase& engine, TForm& form) : engine(engine), form(form) {}

int TFormView::ControlCount() const {
  return static_cast<int>(form.TabOrderList().size());
}

TEffectControl TFormView::Describe(int control) const {
  // at() throws std::out_of_range for a bad index; a negative one becomes a huge size_t and is
  // refused the same way.
  TControl* c = form.TabOrderList().at(static_cast<std::size_t>(control));
  TEffectControl d;
  if (auto* list = dynamic_cast<TComboBox*>(c)) {
    const auto* blind = dynamic_cast<const TBlindEditForm*>(&form);
    d.toggle = blind && blind->Kind(list->Tag) == TBlindKind::FlagList;
    d.entries = list->Items;
    // A list with nothing selected reports a negative index; entry 0 then stands as the default.
    d.defaultEntry = list->ItemIndex() >= 0 ? list->ItemIndex() : 0;
  } else if (auto* box = dynamic_cast<TCheckBox*>(c)) {
    d.toggle = true;
    d.checkBox = true;
    d.entries = {"not checked", "checked"};
    d.defaultEntry = box->Checked() ? 1 : 0;
  } else {
    throw std::runtime_error("control " + c->Name() + " is neither a list nor a box");
  }
  d.objectName = c->Name();
  d.name = form.AccessibleName(c);
  d.group = c->Heading ? c->Heading->Caption : "";
  d.parameter = c->Tag;
  return d;
}

bool TFormView::Choose(int control, int entry) {
  return form.TabOrderList().at(static_cast<std::size_t>(control))->UserSelect(entry);
}

float TFormView::Parameter(int index) const {
  return engine.GetParameter(index);
}

TEffectModel BuildEffectModel() {
  MaskFloatingPointExceptions();
  TScratchEditor scratch;
  // Declared after scratch, so the lock is released before the engine that holds the mutex is
  // destroyed.
  std::lock_guard<std::recursive_mutex> guard(scratch.engine->EngineLock());
  TEffectModel model;
  model.name = EffectRegistration().Name;
  model.description = EffectRegistration().Description;
  // Read before ReadControls gets the view, because Choose can change the settings the latency
  // depends on.
  model.latency = scratch.engine->LatencyFrames() > 0;
  TFormView view(*scratch.engine, *scratch.form);
  model.controls = ReadControls(view);
  return model;
}

const TEffectModel& EffectModel() {
  // Initialisation of a local static is thread-safe; if the build throws, the next call tries
  // again.
  static const TEffectModel model = BuildEffectModel();
  return model;
}
