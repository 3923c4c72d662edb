#include "plugins/sizzlekid/sizzle_kid_editor.h"

namespace {

const std::vector<std::string> kLevelItems = {"0", "1", "2", "3", "4", "5",
                                              "6", "7", "8", "9", "10"};

// Bass column, treble column, then mode and gain; the keyboard runs down each column in turn.
const TBlindFormLayout kForm = {
    "SizzleKidEditForm",
    "Sizzle Kid",
    "Sizzle Kid V1.1 (edition for the blind)",
    489,
    136,
    474,
    73,
    {},
    {
        // name, parameter, kind, left, top, tab, label, caption, label left, label top, items
        {"cbBassCutoff",
         0,
         TBlindKind::List,
         80,
         54,
         1,
         "Label3",
         "Bass Cutoff",
         16,
         56,
         {"50 Hz", "80 Hz", "100 Hz", "160 Hz", "200 Hz", "320 Hz", "400 Hz", "640 Hz", "800 Hz"}},
        {"cbBassDrive", 1, TBlindKind::List, 80, 78, 2, "Label4", "Bass Drive", 16, 80,
         kLevelItems},
        {"cbBassMix", 2, TBlindKind::List, 80, 102, 3, "Label5", "Bass Mix", 16, 104, kLevelItems},
        {"cbTrebleCutoff",
         3,
         TBlindKind::List,
         240,
         54,
         4,
         "Label1",
         "Treble Cutoff",
         176,
         56,
         {"1 KHz", "1.5 KHz", "2 KHz", "3 KHz", "4 KHz", "6 KHz", "8 KHz", "12 KHz", "16 KHz"}},
        {"cbTrebleDrive", 4, TBlindKind::List, 240, 78, 5, "Label2", "Treble Drive", 176, 80,
         kLevelItems},
        {"cbTrebleMix", 5, TBlindKind::List, 240, 102, 6, "Label6", "Treble Mix", 176, 104,
         kLevelItems},
        // The mode caption has no name of its own.
        {"cbSquiggle",
         6,
         TBlindKind::FlagList,
         400,
         54,
         7,
         "",
         "Mode",
         336,
         56,
         {"Clip", "Squiggle"}},
        {"cbGain",
         7,
         TBlindKind::List,
         400,
         78,
         8,
         "Label8",
         "Gain",
         336,
         80,
         {"-10 db", "-8 db", "-6 db", "-4 db", "-2 db", "0 db", "2 db", "4 db", "6 db", "8 db",
          "10 db"}},
    },
    // The engine's defaults; the mode starts on "Clip".
    {0.4f, 0.3f, 0.4f, 0.6f, 0.3f, 0.4f, 0.0f, 0.4f},
};

}  // namespace

TSizzleKidEditForm::TSizzleKidEditForm() : TBlindEditForm(kForm) {}
