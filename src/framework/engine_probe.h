// TEngineProbe: the one way tests reach into an engine. An engine keeps its blocks and
// settings private, in a state struct it derives from privately (its TState); the probe, a
// friend of every engine and of TEngineBase, hands that state out, runs the engine's chain as
// its reference, and stands in for a block running on another thread. Nothing in the plug-ins
// calls it.
#pragma once

#include "dsp/buffers.h"
#include "framework/engine_base.h"

class TEngineProbe {
 public:
  // The engine's state: its blocks and settings, as the update routines and the chain leave
  // them. Any thread that owns the engine; not while a block runs elsewhere.
  template <class E>
  static typename E::TState& State(E& engine) {
    return engine;
  }
  template <class E>
  static const typename E::TState& State(const E& engine) {
    return engine;
  }

  // The working buffer the last block was processed in.
  static const tSmartBuffer& Buffer(const TEngineBase& engine) { return engine.buffer; }

  // Runs the engine's chain from now on as the reference (framework/chain.h): frame by frame,
  // at double, each channel on its own; or again at full speed.
  static void UseReferenceChain(TEngineBase& engine, bool reference) {
    engine.referenceChain = reference;
  }

  // Marks a block as running on the engine (as one on another thread would), or as done: a
  // block entered meanwhile passes untouched.
  static void SetBusy(TEngineBase& engine, bool busy) { engine.busy = busy; }
};
