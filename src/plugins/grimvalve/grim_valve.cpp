// tGrimValve: construction, the parameter groups and how each value becomes a block setting,
// the editor exchange and the library registration. The per-sample chain is in
// grim_valve_chain.cpp.
#include "plugins/grimvalve/grim_valve.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/vector_shaping.h"
#include "platform/fpu.h"
#include "plugins/grimvalve/grim_valve_editor.h"

namespace {

// Settings are worked out in double and stored as float.
using lanes::FloatOf;

// Tone stack gain for a value v (0 to 1): (v − 0.5)·40 dB, from −20 to +20 dB.
float StackGainDb(float v) {
  return FloatOf((static_cast<double>(v) - 0.5) * 40.0);
}

// Mid centre for a value v (0 to 1): 400·2^(3v) Hz, from 400 to 3200 Hz.
float MidFrequencyHz(float v) {
  return FloatOf(400.0 * std::pow(2.0, 3.0 * v));
}

// A level of 60·v − 60 dB (−60 to 0 dB), linear.
double DefectLevel(float v) {
  return std::pow(10.0, (60.0 * v - 60.0) / 20.0);
}

const TEffectDeclaration<tGrimValve, TGrimValveEditForm> kDeclaration({
    .name = "Grim Valve",
    .description = "Vacuum Tube amplifier construction kit",
    .helpFile = "GrimValve.htm",
    .propertiesName = "GrimValve_Settings",
    .effectCLSID = "{C5583001-EBC6-4DCE-8F34-C9C5B4010203}",
    .propertiesCLSID = "{AB500D00-F9C6-4570-A9B8-216384968549}",
});

using G = tGrimValve;

// The parameters' groups and what each recomputes, in the order UpdateAll runs them.
constexpr TParameterGroup<G> kGroups[] = {
    {GroupOf(G::pPreTreble, G::pPreMidFreq, G::pPreMid, G::pPreBass), &G::UpdatePreEq},
    {GroupOf(G::pNoise, G::pHum), &G::UpdateDefects},
    {GroupOf(G::pRailDecayTime, G::pRailDecay), &G::UpdateRail},
    {GroupOf(G::pPreClipSlew, G::pPostClipSlew), &G::UpdateSlew},
    {GroupOf(G::pClipDrive, G::pGainAdjust), &G::UpdateDrive},
    {GroupOf(G::pCabinetSize, G::pResoFreq, G::pResoAmount, G::pBuzz), &G::UpdateCabinet},
    {GroupOf(G::pPostTreble, G::pPostMidFreq, G::pPostMid, G::pPostBass), &G::UpdatePostEq},
};

}  // namespace

tGrimValve::tGrimValve() : TEngineBase(kDefaults) {
  // SampleRate is still 0: the rate-dependent settings stay degenerate (an infinite hum step,
  // slew limiters that hold 0) until the host sets the format.
  UpdateAll();
}

tGrimValve::~tGrimValve() = default;

void tGrimValve::ParameterChanged(std::int32_t index, float) {
  UpdateGroupsOf(*this, kGroups, index);
}

void tGrimValve::ParameterToEditor(std::int32_t, float) {
  TBlindEditForm* form = Form();
  if (!form) return;
  MaskFloatingPointExceptions();
  TEditorUpdate update(*this);
  for (std::int32_t i = 0; i < kParameterCount; ++i) PushToEditor(*form, i);
}

void tGrimValve::SetToneStack(tFilter (&treble)[2], tFilter (&mid)[2], tFilter (&bass)[2],
                              float trebleValue, float midFrequencyValue, float midValue,
                              float bassValue) {
  const float trebleDb = StackGainDb(trebleValue);
  const float trebleHz = BelowHalfRate(5000.0f, SampleRate);
  const float midHz = BelowHalfRate(MidFrequencyHz(midFrequencyValue), SampleRate);
  const float midDb = StackGainDb(midValue);
  const float bassDb = StackGainDb(bassValue);
  const float bassHz = BelowHalfRate(150.0f, SampleRate);
  for (int ch = 0; ch < 2; ++ch) {
    treble[ch].Design(SampleRate, ftHighShelf, trebleHz, 1.0f, trebleDb);
    mid[ch].Design(SampleRate, ftPeaking, midHz, 0.5f, midDb);
    bass[ch].Design(SampleRate, ftLowShelf, bassHz, 1.0f, bassDb);
  }
}

void tGrimValve::UpdatePreEq() {
  MaskFloatingPointExceptions();
  SetToneStack(preTreble, preMid, preBass, SettingValue(pPreTreble), SettingValue(pPreMidFreq),
               SettingValue(pPreMid), SettingValue(pPreBass));
}

void tGrimValve::UpdatePostEq() {
  MaskFloatingPointExceptions();
  SetToneStack(postTreble, postMid, postBass, SettingValue(pPostTreble), SettingValue(pPostMidFreq),
               SettingValue(pPostMid), SettingValue(pPostBass));
}

void tGrimValve::UpdateDefects() {
  MaskFloatingPointExceptions();
  const float noise = SettingValue(pNoise);
  const float hum = SettingValue(pHum);
  noiseOn = StageOn(noise);
  // Draws are uniform in [0, 1) minus 0.5, so the noise spans ±noiseLevel/2.
  noiseLevel = FloatOf(2.0 * DefectLevel(noise));
  humOn = StageOn(hum);
  humLevel = FloatOf(DefectLevel(hum));
  humPhase = 0.0f;
  // 2π per 1/50 s. At rate 0 this is infinite; the phase then wraps to 0 on every sample.
  humStep = FloatOf(2.0 * std::numbers::pi / (static_cast<double>(SampleRate) / 50.0));
  PrepareHumCycle();
}

float tGrimValve::SoftClip(float x) {
  return vector_shaping::SoftClip(static_cast<double>(x));
}

float tGrimValve::HumAt(float phase) const {
  return FloatOf(SoftClip(FloatOf(2.0 * std::sin(static_cast<double>(phase)))) *
                 static_cast<double>(humLevel));
}

void tGrimValve::PrepareHumCycle() {
  humIndex = 0;
  humCyclePhase.clear();
  humCycleValue.clear();
  if (!humOn) return;
  // One 50 Hz cycle. A step that does not wrap within the limit (a rate beyond about 3 MHz)
  // leaves the cycle empty, and the chain computes every value itself.
  float phase = 0.0f;
  bool wrapped = false;
  do {
    if (humCyclePhase.size() == kHumCycleLimit) {
      humCyclePhase.clear();
      humCycleValue.clear();
      return;
    }
    humCyclePhase.push_back(phase);
    humCycleValue.push_back(HumAt(phase));
    phase = NextHumPhase(phase, humStep, wrapped);
  } while (!wrapped);
}

void tGrimValve::UpdateRail() {
  MaskFloatingPointExceptions();
  rail.SetSampleRate(SampleRate);
  rail.SetDecayTime(SettingValue(pRailDecayTime));
  rail.depth = SettingValue(pRailDecay);
}

void tGrimValve::UpdateSlew() {
  MaskFloatingPointExceptions();
  const float pre = SettingValue(pPreClipSlew);
  const float post = SettingValue(pPostClipSlew);
  for (tSlewLimiter& s : preSlew) {
    s.SetSampleRate(SampleRate);
    s.SetAmount(pre);
  }
  preSlewOn = StageOn(pre);
  postSlewOn = StageOn(post);
  for (tSlewLimiter& s : postSlew) {
    s.SetSampleRate(SampleRate);
    s.SetAmount(post);
  }
  const float dcHz = BelowHalfRate(15.0f, SampleRate);
  for (tFilter& f : dcBlock) f.Design(SampleRate, ftHighPass, dcHz, 0.85f, 0.0f);
}

void tGrimValve::UpdateDrive() {
  MaskFloatingPointExceptions();
  // 0 to 80 dB into the clipper; −20 to +20 dB after the clipping stage.
  driveGain = FloatOf(std::pow(10.0, 80.0 * SettingValue(pClipDrive) / 20.0));
  outputGain = FloatOf(std::pow(10.0, (SettingValue(pGainAdjust) - 0.5) * 40.0 / 20.0));
}

void tGrimValve::UpdateCabinet() {
  MaskFloatingPointExceptions();
  const float size = SettingValue(pCabinetSize);
  const float amount = SettingValue(pResoAmount);
  // 12.5 ms for the largest cabinet down to 0.195 ms for the smallest.
  const float delayMs = FloatOf(1000.0 / (80.0 * std::pow(2.0, 6.0 * (1.0 - size))));
  const float feedback = FloatOf(0.5 * amount);
  for (tCombFilter& c : cabinet) c.SetDelay(SampleRate, delayMs, feedback);
  // 50 to 3200 Hz; the peak's gain argument runs from 1 to 10 dB.
  const float resoHz =
      BelowHalfRate(FloatOf(50.0 * std::pow(2.0, 6.0 * SettingValue(pResoFreq))), SampleRate);
  const float resoDb = FloatOf(std::pow(10.0, static_cast<double>(amount)));
  for (tFilter& f : reso) f.Design(SampleRate, ftPeaking, resoHz, 0.65f, resoDb);
  const float buzzHz = BelowHalfRate(120.0f, SampleRate);
  for (tFilter& f : buzzLowPass) f.Design(SampleRate, ftLowPass, buzzHz, 0.75f, 0.0f);
  const float buzz = SettingValue(pBuzz);
  buzzLevel = FloatOf(std::pow(10.0, (80.0 * buzz - 60.0) / 20.0));
  buzzOn = StageOn(buzz);
}

void tGrimValve::UpdateAll() {
  MaskFloatingPointExceptions();
  for (const TParameterGroup<G>& g : kGroups) (this->*g.update)();
}
