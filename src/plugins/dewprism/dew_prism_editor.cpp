/*
 * Describes the effect's settings window as constant tables and hands them to the generic form
 * class, which is given everything specific to this effect through its constructor. Each control
 * row ties an entry list to a parameter index of the engine. List order therefore carries meaning:
 * it has to agree with how the engine reads that parameter.
 */
#include "plugins/dewprism/dew_prism_editor.h"

#include "plugins/dewprism/dew_prism.h"

namespace {

using enum TDewPrism::TParameter;
constexpr TBlindKind kFlag = TBlindKind::FlagList;

const TBlindItems kLevel = {"Off", "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",       "10",
                            "11",  "12", "13", "14", "15", "16", "17", "18", "19", "20 (max)"};
// Cut comes first because the engine stores 0.0 for it and takes values above 0.5 as Reduce.
const TBlindItems kMode = {"Cut", "Reduce"};
// Entries follow granularity index 0 … 5, each doubling the frame: index 0 gives 4096 >> 5 = 128
// samples, about 3 ms at 44100 Hz.
const TBlindItems kGranularity = {"3 ms", "6 ms", "12 ms", "24 ms", "48 ms", "96 ms"};
// At depth 0 the threshold is a fixed 1e-10 with no slope, so the contour has no effect.
const TBlindItems kDepth = {"0 (min)", "1",  "2",  "3",  "4",  "5",  "6",
                            "7",       "8",  "9",  "10", "11", "12", "13",
                            "14",      "15", "16", "17", "18", "19", "20 (max)"};
// The middle value 0.5 gives equal thresholds in every bin; 0 runs from 1.95 down to 0.05 times
// the level, gating the bass hardest.
const TBlindItems kContour = {"0 (bass)", "1", "2", "3", "4",          "5 (flat)",
                              "6",        "7", "8", "9", "10 (treble)"};
const TBlindItems kGain = {"-50 db", "-45 db", "-40 db", "-35 db", "-30 db", "-25 db", "-20 db",
                           "-15 db", "-10 db", "-5 db",  "0 db",   "+5 db",  "+10 db", "+15 db",
                           "+20 db", "+25 db", "+30 db", "+35 db", "+40 db", "+45 db", "+50 db"};

// Two columns of lists, the mode column in the middle; the Residuals box carries its own
// caption (drawn to the left of the box) and needs no label.
const std::vector<TBlindControlLayout> kControls = {
    // control, parameter, left, top, label, caption, label left, entries, kind, size
    {"cbNoise", pNoise, 56, 38, "Label1", "Noise", 8, kLevel},
    {"cbDistortion", pDistortion, 56, 62, "Label2", "Distortion", 8, kLevel},
    {"cbMode", pMode, 224, 38, "Label3", "Mode", 168, kMode, kFlag},
    {"cbGranularity", pGranularity, 224, 62, "Label4", "Granularity", 168, kGranularity},
    {"cbDepth", pDepth, 224, 86, "Label5", "Depth", 168, kDepth},
    {"cbContour", pContour, 224, 110, "Label6", "Contour", 168, kContour},
    {"cbResiduals", pResiduals, 320, 39, nullptr, "Residuals", 0, {}, TBlindKind::CheckBox, 69, 17},
    {"cbGain", pGain, 376, 62, "Label8", "Gain", 320, kGain},
};

// The start values are the engine's own defaults, so both begin from one array.
const TBlindFormLayout kForm = {
    .formName = "DewPrismEditForm",
    .caption = "Dew Prism",
    .title = "Dew Prism V2.3 (edition for the blind)",
    .clientWidth = 489,
    .clientHeight = 144,
    .titleWidth = 468,
    .controls = kControls,
    .startValues = TDewPrism::kDefaults,
};

}  // namespace

TDewPrismEditForm::TDewPrismEditForm() : TBlindEditForm(kForm) {}
