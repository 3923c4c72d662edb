/*
 * Moves blocks, parameters and editor choices between the host, the parameter store and an
 * engine's own processing. A block is loaded into the working buffer, run by the engine and
 * written back; a parameter is stored before the settings that depend on it are recomputed. The
 * store fills a form when it connects, and ApplyEditorValues copies the whole form back.
 */
#include "framework/engine_base.h"

#include <mutex>

#include "platform/fpu.h"

TEngineBase::TEngineBase(std::span<const float> defaults) {
  MaskFloatingPointExceptions();
  SetAllowedChannels(SetBit(1) | SetBit(2));
  SetAllowedFormats(SetBit(sfFloat32) | SetBit(sfPcm16));
  const auto count = static_cast<std::int32_t>(defaults.size());
  for (std::int32_t i = 0; i < count; ++i) StoreParam(i, defaults[static_cast<std::size_t>(i)]);
  UseDefaults(defaults.data(), count);
}

std::int32_t TEngineBase::SetInputFormat(const WaveFormatEx* format) {
  MaskFloatingPointExceptions();
  TDelphiDirectXPluginBase::SetInputFormat(format);
  FormatChanged();
  return 0;
}

std::int32_t TEngineBase::SetParameter(std::int32_t index, float value) {
  MaskFloatingPointExceptions();
  // Must be read before the base call stores the new value, or ParameterChanged could not compare
  // the two.
  const float previous = ParamValue(index);
  TDelphiDirectXPluginBase::SetParameter(index, value);
  ParameterChanged(index, previous);
  return 0;
}

void TEngineBase::ParameterChanged(std::int32_t, float) {}

std::int32_t TEngineBase::TransformInPlace(void* data, std::int32_t frames) {
  MaskFloatingPointExceptions();
  TTransformScope scope(*this);
  if (!scope.Entered() || !StreamAccepted() || !ReadyForBlocks()) return 0;
  if (frames < 0) frames = 0;
  buffer.LoadInterleavedMasked(data, FormatKind, Channels, frames, true);
  ConditionInput(buffer);
  RunBlock(buffer);
  GuardOutput(buffer);
  buffer.StoreInterleavedMasked(data, FormatKind, Channels, frames);
  return 0;
}

void TEngineBase::ReserveBlocks(std::int32_t frames) {
  buffer.SetStereo(Channels == 2);
  buffer.SetCapacity(frames);
}

TBlindEditForm* TEngineBase::Form() const {
  return dynamic_cast<TBlindEditForm*>(Editor);
}

void TEngineBase::EditorConnected() {
  MaskFloatingPointExceptions();
  TBlindEditForm* form = Form();
  if (!form) return;
  // A form linked to another engine keeps that link, and this engine drops its own pointer
  // instead, so that ApplyEditorValues here finds no form to store from.
  if (TEngineBase* other = form->Engine(); other && other != this) {
    Editor = nullptr;
    return;
  }
  form->SetEngine(this);
  TEditorUpdate update(*this);
  for (int i = 0; i < form->ParameterCount(); ++i) PushToEditor(*form, i);
}

void TEngineBase::ParameterToEditor(std::int32_t index, float) {
  MaskFloatingPointExceptions();
  TBlindEditForm* form = Form();
  if (!form || index < 0 || index >= form->ParameterCount()) return;
  TEditorUpdate update(*this);
  PushToEditor(*form, index);
}

void TEngineBase::ApplyEditorValues() {
  MaskFloatingPointExceptions();
  std::lock_guard<std::recursive_mutex> guard(EngineLock());
  TBlindEditForm* form = Form();
  if (updatingEditor || !form) return;
  // Every value is stored before the single UpdateAll, so no setting is computed from a mix of old
  // and new choices.
  StoreEditorValues(*form);
  UpdateAll();
}

void TEngineBase::PushToEditor(TBlindEditForm& form, std::int32_t index) {
  if (form.Kind(index) == TBlindKind::List)
    form.SetValue(index, ParamValue(index));
  else
    form.SetFlag(index, ParamValue(index) > 0.5f);
}

void TEngineBase::StoreEditorValues(const TBlindEditForm& form) {
  for (int i = 0; i < form.ParameterCount(); ++i) StoreEditorValue(form, i);
}

void TEngineBase::StoreEditorValue(const TBlindEditForm& form, std::int32_t index) {
  if (form.Kind(index) == TBlindKind::List)
    StoreParam(index, form.Value(index));
  else
    StoreParam(index, form.Flag(index) ? 1.0f : 0.0f);
}
