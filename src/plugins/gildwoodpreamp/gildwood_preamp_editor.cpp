/*
 * Describes the preamp's editor purely as data: entry texts feed the control rows, the rows feed
 * one form layout, and the constructor hands that layout to the base form.
 */
#include "plugins/gildwoodpreamp/gildwood_preamp_editor.h"

#include "plugins/gildwoodpreamp/gildwood_preamp.h"

namespace {

using enum tGildwoodPreamp::TParameter;

// Shared by all three gain lists. With entry i as value i/20, a step is 2 dB in BandGain: entry 8
// is 0.4, so 40·(0.4 − 0.5) = −4 dB.
const TBlindItems kGain = {"-20db", "-18db", "-16db", "-14db", "-12db", "-10db", "-8db",
                           "-6db",  "-4db",  "-2db",  "0db",   "+2db",  "+4db",  "+6db",
                           "+8db",  "+10db", "+12db", "+14db", "+16db", "+18db", "+20db"};
const TBlindItems kCentre = {"200 Hz",   "320 Hz",  "400 Hz",   "640 Hz", "800 Hz",
                             "1.28 KHz", "1.6 KHz", "2.56 KHz", "3.2 KHz"};
const TBlindItems kWidth = {"1 Oct",   "1.5 Oct", "2 Oct",   "2.5 Oct", "3 Oct",
                            "3.5 Oct", "4 Oct",   "4.5 Oct", "5 Oct",   "5.5 Oct",
                            "6 Oct",   "6.5 Oct", "7 Oct"};
// With entry i as value i/10, "Off" (0) skips the saturation, "1" and "2" blend it with the clean
// mids, and from "3" on the mids are fully saturated. Each step also adds 4 dB of drive and moves
// two of the crossover filters.
const TBlindItems kDrive = {"Off", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};

// The form's own starting values, shown until an engine is connected.
constexpr float kStart[tGildwoodPreamp::kParameterCount] = {0.5f, 0.5f, 0.5f, 0.25f, 0.4f, 0.45f};

// Rows follow the parameter indices, 24 units apart. They stand below the lists they use because
// initialisation within a file runs top to bottom.
const std::vector<TBlindControlLayout> kControls = {
    // list, parameter, left, top, label, caption, label left, entries
    {"cbBass", pBassGain, 204, 30, "Label6", "Bass Gain", 120, kGain},
    {"cbCentreFreq", pCentreFreq, 204, 54, "Label4", "Mids Centre Freq", 120, kCentre},
    {"cbWidthX", pWidth, 204, 78, "Label5", "Mids Width", 120, kWidth},
    {"cbDrive", pDrive, 204, 102, "labLeftDrive", "Mids Drive", 120, kDrive},
    {"cbGain", pMidGain, 204, 126, "Label12", "Mids Gain", 120, kGain},
    {"cbTreble", pTrebleGain, 204, 150, "Label3", "Treble Gain", 120, kGain},
};

// The tab order names parameters, not rows, and holds each of the six once.
const TBlindFormLayout kForm = {
    .formName = "GildwoodPreampEditForm",
    .caption = "Gildwood Preamp",
    .title = "Gildwood Preamp V1.0 (edition for the blind)",
    .clientWidth = 483,
    .clientHeight = 186,
    .titleWidth = 470,
    .controls = kControls,
    // The treble list at the bottom comes before drive and mids gain.
    .tabOrder = {pBassGain, pCentreFreq, pWidth, pTrebleGain, pDrive, pMidGain},
    .startValues = kStart,
};

}  // namespace

// kForm has static lifetime, so it outlives any form built from it after start-up.
TGildwoodPreampEditForm::TGildwoodPreampEditForm() : TBlindEditForm(kForm) {}
