// TEngineBase: the base of every engine. It owns what the engines share: the float working
// buffer, the transform frame around the engine's processing routine, the defaults table, when
// settings are recomputed, and the engine side of the exchange with a blind editor form. An
// engine file then holds only what is its own: its parameters and defaults, its set-up
// (UpdateAll, and what one parameter change recomputes) and its ProcessBuffer.
#pragma once

#include <cstdint>
#include <span>

#include "dsp/buffers.h"
#include "framework/blind_editor.h"
#include "framework/chain.h"
#include "framework/plugin_base.h"
#include "framework/registration.h"

class TEngineBase : public TDelphiDirectXPluginBase {
 public:
  // Masks floating-point exceptions, takes mono and stereo streams of 32-bit float or 16-bit
  // samples and stores every default (so a new engine's store is dirty). defaults: one value per
  // parameter, in index order; a static table, since SettingValue reads it for the engine's life.
  // The engine's own constructor then builds its blocks and computes its settings (UpdateAll).
  explicit TEngineBase(std::span<const float> defaults = {});

  // Host thread, under the effect lock: records the format, then FormatChanged recomputes the
  // settings that depend on it. Returns 0.
  std::int32_t SetInputFormat(const WaveFormatEx* format) override;
  // Host thread, under the effect lock: stores the value (indices outside 0..31 are ignored),
  // shows it in a connected editor, then ParameterChanged recomputes what depends on it. Any
  // index the host sends reaches ParameterChanged. Returns 0.
  std::int32_t SetParameter(std::int32_t index, float value) override;
  // Audio thread: the transform frame. A block entered while another runs on this object, in a
  // format CheckInputFormat refuses, or before the engine is ReadyForBlocks passes untouched.
  // Otherwise, holding the effect lock: load the block into the working buffer, limit bad input
  // samples, RunBlock, silence a non-finite result (clearing the history) and store it back.
  // The floating-point convention is applied once, on entry; nothing in the block changes a
  // control register, so the load and the store do not apply it again. Allocates only for a
  // block longer than any before. Returns 0.
  std::int32_t TransformInPlace(void* data, std::int32_t frames) override;
  // Host thread, under the effect lock: gives the working buffer the stream's channel layout
  // and room for frames frames. May allocate.
  void ReserveBlocks(std::int32_t frames) override;

  // Links the form and fills it from the parameter store. A form still linked to another
  // engine is refused (the engine keeps no editor): a form belongs to one engine at a time.
  void EditorConnected() override;
  // Shows the stored value of one parameter in the form.
  void ParameterToEditor(std::int32_t index, float value) override;
  // Called by the form after a user's choice: copies every form value into the store and
  // recomputes all settings. Takes the engine lock; any thread.
  void ApplyEditorValues();

  // Recomputes every setting from the store and SampleRate. Under the effect lock.
  virtual void UpdateAll() = 0;
  // The engine's processing routine: runs the effect over the float block it is handed, in
  // place, and over nothing else (the working buffer only when that is the block). Audio thread,
  // inside the transform frame; allocates nothing once the buffers have grown to the block.
  virtual void ProcessBuffer(tSmartBuffer& block) = 0;

 protected:
  // After a new format: by default every setting is recomputed.
  virtual void FormatChanged() { UpdateAll(); }
  // After SetParameter stored a value at index (previous: the value stored before): recomputes
  // the settings that depend on it. By default nothing, for an engine that reads its parameters
  // at the start of every block.
  virtual void ParameterChanged(std::int32_t index, float previous);
  // False while the engine cannot serve a block in an accepted format (its blocks are not set
  // up); the block then passes untouched.
  virtual bool ReadyForBlocks() const { return true; }
  // How a loaded block is processed: by ProcessBuffer, at once. An engine that collects the
  // host's blocks into blocks of its own overrides this.
  virtual void RunBlock(tSmartBuffer& block) { ProcessBuffer(block); }

  // Runs the engine's chain over a block (framework/chain.h), or over its frames from … to − 1:
  // chunk by chunk at full speed, or, while a test has asked for it through TEngineProbe, the
  // reference run of the same chain. Audio thread, inside the transform frame.
  template <class Chain>
  void RunChain(tSmartBuffer& block, Chain&& chain) {
    RunChain(block, 0, block.Length, chain);
  }
  template <class Chain>
  void RunChain(tSmartBuffer& block, std::int32_t from, std::int32_t to, Chain&& chain) {
    if (referenceChain) [[unlikely]]
      chain::RunReference(block, chain, from, to);
    else
      chain::Run(block, chain, from, to);
  }

  TBlindEditForm* Form() const;
  // Shows parameter index in the form; flags as value > 0.5.
  virtual void PushToEditor(TBlindEditForm& form, std::int32_t index);
  // Copies the form's values into the store (StoreEditorValue for each parameter).
  virtual void StoreEditorValues(const TBlindEditForm& form);
  // Stores the form's value of one parameter; a flag as 1.0 or 0.0.
  void StoreEditorValue(const TBlindEditForm& form, std::int32_t index);

  // The working buffer every block is loaded into: two channels kept, mono or stereo like the
  // stream.
  tSmartBuffer buffer{true, 8192};

 private:
  friend class TEngineProbe;
  // RunChain runs the reference; set by tests only.
  bool referenceChain = false;
};

// A group of parameters whose settings are recomputed together, and the routine that does it.
template <class E>
struct TParameterGroup {
  std::uint32_t members;  // bit n for parameter n
  void (E::*update)();
};

// The member bits of a group, from its parameters' indices.
template <class... P>
constexpr std::uint32_t GroupOf(P... parameters) {
  return ((std::uint32_t{1} << parameters) | ...);
}

// Runs the update of every group that index belongs to; nothing for an index in no group.
template <class E, std::size_t N>
void UpdateGroupsOf(E& engine, const TParameterGroup<E> (&groups)[N], std::int32_t index) {
  if (index < 0 || index >= kParamCount) return;
  for (const TParameterGroup<E>& g : groups)
    if (g.members & (std::uint32_t{1} << index)) (engine.*g.update)();
}

// What the host wrapper reads of an effect before it makes one.
struct TEffectIdentity {
  const char* name;             // display name
  const char* description;      // one-line description
  const char* helpFile;         // file name of the help page
  const char* propertiesName;   // name of the settings
  const char* effectCLSID;      // braced class identifier of the effect
  const char* propertiesCLSID;  // braced class identifier of the property page
};

// The one declaration of an effect library: constructed at load as a namespace-scope object,
// it registers engine class E and editor form F under the identity.
template <class E, class F>
class TEffectDeclaration {
 public:
  explicit TEffectDeclaration(const TEffectIdentity& id) {
    RegisterEffect(id.name, id.description, id.helpFile, id.propertiesName, id.effectCLSID,
                   id.propertiesCLSID, &CreateEngine, &CreateBlindForm<F>);
  }

 private:
  static TDelphiDirectXPluginBase* CreateEngine() { return new E(); }
};
