#include "plugins/gildwoodpreamp/gildwood_preamp_editor.h"

namespace {

const std::vector<std::string> kGainItems = {
    "-20db", "-18db", "-16db", "-14db", "-12db", "-10db", "-8db",  "-6db",  "-4db",  "-2db", "0db",
    "+2db",  "+4db",  "+6db",  "+8db",  "+10db", "+12db", "+14db", "+16db", "+18db", "+20db"};

// Parameter order; the lists' tab order puts the treble list before drive and mids gain.
const TBlindFormLayout kForm = {
    "GildwoodPreampEditForm",
    "Gildwood Preamp",
    "Gildwood Preamp V1.0 (edition for the blind)",
    483,
    186,
    470,
    73,
    {},
    {
        // name, parameter, kind, left, top, tab, label, caption, label left, label top, items
        {"cbBass", 0, TBlindKind::List, 204, 30, 0, "Label6", "Bass Gain", 120, 32, kGainItems},
        {"cbCentreFreq",
         1,
         TBlindKind::List,
         204,
         54,
         1,
         "Label4",
         "Mids Centre Freq",
         120,
         56,
         {"200 Hz", "320 Hz", "400 Hz", "640 Hz", "800 Hz", "1.28 KHz", "1.6 KHz", "2.56 KHz",
          "3.2 KHz"}},
        {"cbWidthX",
         2,
         TBlindKind::List,
         204,
         78,
         2,
         "Label5",
         "Mids Width",
         120,
         80,
         {"1 Oct", "1.5 Oct", "2 Oct", "2.5 Oct", "3 Oct", "3.5 Oct", "4 Oct", "4.5 Oct", "5 Oct",
          "5.5 Oct", "6 Oct", "6.5 Oct", "7 Oct"}},
        {"cbDrive",
         3,
         TBlindKind::List,
         204,
         102,
         4,
         "labLeftDrive",
         "Mids Drive",
         120,
         104,
         {"Off", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"cbGain", 4, TBlindKind::List, 204, 126, 5, "Label12", "Mids Gain", 120, 128, kGainItems},
        {"cbTreble", 5, TBlindKind::List, 204, 150, 3, "Label3", "Treble Gain", 120, 152,
         kGainItems},
    },
    // The form's own starting values, shown until an engine is connected.
    {0.5f, 0.5f, 0.5f, 0.25f, 0.4f, 0.45f},
};

}  // namespace

TGildwoodPreampEditForm::TGildwoodPreampEditForm() : TBlindEditForm(kForm) {}
