#include "plugins/grimvalve/grim_valve_editor.h"

#include <iterator>

#include "plugins/grimvalve/grim_valve.h"

namespace {

using Items = std::vector<std::string>;

const Items kDecibels21 = {"-20db", "-18db", "-16db", "-14db", "-12db", "-10db", "-8db",
                           "-6db",  "-4db",  "-2db",  "0db",   "+2db",  "+4db",  "+6db",
                           "+8db",  "+10db", "+12db", "+14db", "+16db", "+18db", "+20db"};
const Items kMidFreq9 = {"200 Hz",   "320 Hz",  "400 Hz",   "640 Hz", "800 Hz",
                         "1.28 KHz", "1.6 KHz", "2.56 KHz", "3.2 KHz"};
const Items kSlew11 = {"0 - Off", "1", "2", "3", "4", "5 - Medium", "6", "7", "8", "9", "10 - Max"};
const Items kDefect13 = {"Off",    "-55 db", "-50 db", "-45 db", "-40 db", "-35 db", "-30 db",
                         "-25 db", "-20 db", "-15 db", "-10 db", "-5 db",  "0 db"};
const Items kRailTime11 = {"5 sec",   "4 sec", "3 sec",   "2.2 sec", "2 sec",  "1.6 sec",
                           "1.2 sec", "1 sec", "0.8 sec", "0.7 sec", "0.5 sec"};
const Items kRailDecay9 = {"Off",   "-1.6 db", "-3 db",  "-4.5 db", "-6 db",
                           "-9 db", "-12 db",  "-25 db", "Total"};
const Items kDrive9 = {"0 db",  "10 db", "20 db", "30 db", "40 db",
                       "50 db", "60 db", "70 db", "80 db"};
const Items kCabinet11 = {"0 - small", "1", "2", "3", "4",         "5 - medium",
                          "6",         "7", "8", "9", "10 - large"};
const Items kResoFreq11 = {"100 Hz", "160 Hz",   "200 Hz",  "320 Hz",   "400 Hz", "640 Hz",
                           "800 Hz", "1.28 KHz", "1.6 KHz", "2.56 KHz", "3.2 KHz"};
const Items kResoAmount9 = {"0 db",     "+2.5 db", "+5 db",    "+7.5 db", "+10 db",
                            "+12.5 db", "+15 db",  "+17.5 db", "+20 db"};
const Items kBuzz9 = {"Off",    "-50 db", "-40 db", "-30 db", "-20 db",
                      "-10 db", "0 db",   "+10 db", "+20 db"};

constexpr TBlindKind L = TBlindKind::List;

// Five columns of four lists; the tab order is the parameter index + 1, so the keyboard runs
// down each column in turn. Both tone stacks use the same captions; their group headings tell
// them apart.
const TBlindFormLayout kForm = {
    "GrimValveEditForm",
    "Grim Valve",
    "Grim Valve V1.1 (edition for the blind)",
    748,
    155,
    470,
    73,
    {
        {"Label21", 52, 32, "Pre EQ"},
        {"Label22", 217, 32, "Defects"},
        {"Label23", 376, 32, "Distortion"},
        {"Label24", 532, 32, "Cabinet"},
        {"Label25", 661, 32, "Post EQ"},
    },
    {
        // name, parameter, kind, left, top, tab, label, caption, label left, label top, items,
        // heading
        {"cbPreTreble", 0, L, 52, 54, 1, "Label3", "Treble", 8, 56, kDecibels21, "Label21"},
        {"cbPreMidFreq", 1, L, 52, 78, 2, "Label4", "Mid Freq", 8, 80, kMidFreq9, "Label21"},
        {"cbPreMid", 2, L, 52, 102, 3, "Label5", "Mids", 8, 104, kDecibels21, "Label21"},
        {"cbPreBass", 3, L, 52, 126, 4, "Label6", "Bass", 8, 128, kDecibels21, "Label21"},
        {"cbNoise", 4, L, 217, 54, 5, "Label1", "Noise", 144, 56, kDefect13, "Label22"},
        {"cbHum", 5, L, 217, 78, 6, "Label2", "Hum", 144, 80, kDefect13, "Label22"},
        {"cbRailDecayTime", 6, L, 217, 102, 7, "Label7", "Rail Dec. Time", 144, 104, kRailTime11,
         "Label22"},
        {"cbRailDecay", 7, L, 217, 126, 8, "Label8", "Rail Decay", 144, 128, kRailDecay9,
         "Label22"},
        {"cbPreClipSlew", 8, L, 376, 54, 9, "Label9", "Pre Slew Lim", 304, 56, kSlew11, "Label23"},
        {"cbClipDrive", 9, L, 376, 78, 10, "Label10", "Clipping Drive", 304, 80, kDrive9,
         "Label23"},
        {"cbPostClipSlew", 10, L, 376, 102, 11, "Label11", "Post Slew Lim", 304, 104, kSlew11,
         "Label23"},
        {"cbGainAdjust", 11, L, 376, 126, 12, "Label12", "Gain Adjust", 304, 128, kDecibels21,
         "Label23"},
        {"cbCabinetSize", 12, L, 532, 54, 13, "Label13", "Cabinet Size", 464, 56, kCabinet11,
         "Label24"},
        {"cbResoFreq", 13, L, 532, 78, 14, "Label14", "Reso Freq", 464, 80, kResoFreq11, "Label24"},
        {"cbResoAmount", 14, L, 532, 102, 15, "Label15", "Reso Amount", 464, 104, kResoAmount9,
         "Label24"},
        {"cbBuzz", 15, L, 532, 126, 16, "Label16", "Buz", 464, 128, kBuzz9, "Label24"},
        {"cbPostTreble", 16, L, 661, 54, 17, "Label17", "Treble", 616, 56, kDecibels21, "Label25"},
        {"cbPostMidFreq", 17, L, 661, 78, 18, "Label18", "Mid Freq", 616, 80, kMidFreq9, "Label25"},
        {"cbPostMid", 18, L, 661, 102, 19, "Label19", "Mids", 616, 104, kDecibels21, "Label25"},
        {"cbPostBass", 19, L, 661, 126, 20, "Label20", "Bass", 616, 128, kDecibels21, "Label25"},
    },
    // The form starts on the engine's defaults; EditorConnected replaces them.
    std::vector<float>(std::begin(tGrimValve::kDefaults), std::end(tGrimValve::kDefaults)),
};

}  // namespace

TGrimValveEditForm::TGrimValveEditForm() : TBlindEditForm(kForm) {}
