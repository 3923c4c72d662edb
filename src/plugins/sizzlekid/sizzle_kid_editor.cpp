#include "plugins/sizzlekid/sizzle_kid_editor.h"

#include "plugins/sizzlekid/sizzle_kid.h"

namespace {

using enum tSizzleKid::TParameter;

const TBlindItems kBassCutoff = {"50 Hz",  "80 Hz",  "100 Hz", "160 Hz", "200 Hz",
                                 "320 Hz", "400 Hz", "640 Hz", "800 Hz"};
const TBlindItems kTrebleCutoff = {"1 KHz", "1.5 KHz", "2 KHz",  "3 KHz", "4 KHz",
                                   "6 KHz", "8 KHz",   "12 KHz", "16 KHz"};
const TBlindItems kLevel = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
const TBlindItems kMode = {"Clip", "Squiggle"};
const TBlindItems kGain = {"-10 db", "-8 db", "-6 db", "-4 db", "-2 db", "0 db",
                           "2 db",   "4 db",  "6 db",  "8 db",  "10 db"};

// Bass column, treble column, then mode and gain; the keyboard runs down each column in turn.
// The mode caption has no name of its own. The mode starts on "Clip".
const std::vector<TBlindControlLayout> kControls = {
    // list, parameter, left, top, label, caption, label left, entries, kind
    {"cbBassCutoff", pBassCutoff, 80, 54, "Label3", "Bass Cutoff", 16, kBassCutoff},
    {"cbBassDrive", pBassDrive, 80, 78, "Label4", "Bass Drive", 16, kLevel},
    {"cbBassMix", pBassMix, 80, 102, "Label5", "Bass Mix", 16, kLevel},
    {"cbTrebleCutoff", pTrebleCutoff, 240, 54, "Label1", "Treble Cutoff", 176, kTrebleCutoff},
    {"cbTrebleDrive", pTrebleDrive, 240, 78, "Label2", "Treble Drive", 176, kLevel},
    {"cbTrebleMix", pTrebleMix, 240, 102, "Label6", "Treble Mix", 176, kLevel},
    {"cbSquiggle", pMode, 400, 54, "", "Mode", 336, kMode, TBlindKind::FlagList},
    {"cbGain", pGain, 400, 78, "Label8", "Gain", 336, kGain},
};

const TBlindFormLayout kForm = {
    .formName = "SizzleKidEditForm",
    .caption = "Sizzle Kid",
    .title = "Sizzle Kid V1.1 (edition for the blind)",
    .clientWidth = 489,
    .clientHeight = 136,
    .titleWidth = 474,
    .controls = kControls,
    .firstTabOrder = 1,
    .startValues = tSizzleKid::kDefaults,
};

}  // namespace

TSizzleKidEditForm::TSizzleKidEditForm() : TBlindEditForm(kForm) {}
