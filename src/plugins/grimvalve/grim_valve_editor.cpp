/*
 * Describes the amplifier's edit window as constant tables and hands them to the shared form
 * class. The entry lists feed the control table, which ties each list to one engine parameter and
 * a place on the form; the form layout then joins that table with the headings and the engine's
 * defaults. Constants in one file are initialised from top to bottom, so the lists must stay above
 * the table and the tables above the layout.
 */
#include "plugins/grimvalve/grim_valve_editor.h"

#include "plugins/grimvalve/grim_valve.h"

namespace {

using enum tGrimValve::TParameter;
using Items = TBlindItems;

// Steps of 2 dB from -20 to +20, so the middle entry, the eleventh, is 0 dB. Both tone stacks and
// the gain adjustment share this list; an edit here changes seven controls.
const Items kDecibels21 = {"-20db", "-18db", "-16db", "-14db", "-12db", "-10db", "-8db",
                           "-6db",  "-4db",  "-2db",  "0db",   "+2db",  "+4db",  "+6db",
                           "+8db",  "+10db", "+12db", "+14db", "+16db", "+18db", "+20db"};
// Every second entry doubles (200, 400, 800 and so on), which makes four octaves in eight steps.
const Items kMidFreq9 = {"200 Hz",   "320 Hz",  "400 Hz",   "640 Hz", "800 Hz",
                         "1.28 KHz", "1.6 KHz", "2.56 KHz", "3.2 KHz"};
const Items kSlew11 = {"0 - Off", "1", "2", "3", "4", "5 - Medium", "6", "7", "8", "9", "10 - Max"};
// Off takes the place where -60 dB would stand in the 5 dB steps.
const Items kDefect13 = {"Off",    "-55 db", "-50 db", "-45 db", "-40 db", "-35 db", "-30 db",
                         "-25 db", "-20 db", "-15 db", "-10 db", "-5 db",  "0 db"};
// Runs from slow to fast, so a later entry means a shorter time: ten steps from 5 sec to 0.5 sec.
const Items kRailTime11 = {"5 sec",   "4 sec", "3 sec",   "2.2 sec", "2 sec",  "1.6 sec",
                           "1.2 sec", "1 sec", "0.8 sec", "0.7 sec", "0.5 sec"};
// The steps are uneven: about 1.5 dB up to -6 dB, then 3 dB, then 13 dB before Total.
const Items kRailDecay9 = {"Off",   "-1.6 db", "-3 db",  "-4.5 db", "-6 db",
                           "-9 db", "-12 db",  "-25 db", "Total"};
const Items kDrive9 = {"0 db",  "10 db", "20 db", "30 db", "40 db",
                       "50 db", "60 db", "70 db", "80 db"};
const Items kCabinet11 = {"0 - small", "1", "2", "3", "4",         "5 - medium",
                          "6",         "7", "8", "9", "10 - large"};
// The mid frequency list with 100 and 160 Hz put in front, so it starts one octave lower.
const Items kResoFreq11 = {"100 Hz", "160 Hz",   "200 Hz",  "320 Hz",   "400 Hz", "640 Hz",
                           "800 Hz", "1.28 KHz", "1.6 KHz", "2.56 KHz", "3.2 KHz"};
const Items kResoAmount9 = {"0 db",     "+2.5 db", "+5 db",    "+7.5 db", "+10 db",
                            "+12.5 db", "+15 db",  "+17.5 db", "+20 db"};
const Items kBuzz9 = {"Off",    "-50 db", "-40 db", "-30 db", "-20 db",
                      "-10 db", "0 db",   "+10 db", "+20 db"};

// Five columns of four lists under their headings; the tab order is the parameter index + 1,
// so the keyboard runs down each column in turn. Both tone stacks use the same captions; their
// group headings tell them apart.
const std::vector<TBlindHeadingLayout> kHeadings = {
    {"Label21", 52, 32, "Pre EQ", {pPreTreble, pPreMidFreq, pPreMid, pPreBass}},
    {"Label22", 217, 32, "Defects", {pNoise, pHum, pRailDecayTime, pRailDecay}},
    {"Label23", 376, 32, "Distortion", {pPreClipSlew, pClipDrive, pPostClipSlew, pGainAdjust}},
    {"Label24", 532, 32, "Cabinet", {pCabinetSize, pResoFreq, pResoAmount, pBuzz}},
    {"Label25", 661, 32, "Post EQ", {pPostTreble, pPostMidFreq, pPostMid, pPostBass}},
};

// The second field ties a row to its parameter; the caption cannot, as Treble and Mid Freq appear
// twice. Lists in a column share their left edge, and the rows lie 24 apart, from 54 to 126.
const std::vector<TBlindControlLayout> kControls = {
    // list, parameter, left, top, label, caption, label left, entries
    {"cbPreTreble", pPreTreble, 52, 54, "Label3", "Treble", 8, kDecibels21},
    {"cbPreMidFreq", pPreMidFreq, 52, 78, "Label4", "Mid Freq", 8, kMidFreq9},
    {"cbPreMid", pPreMid, 52, 102, "Label5", "Mids", 8, kDecibels21},
    {"cbPreBass", pPreBass, 52, 126, "Label6", "Bass", 8, kDecibels21},
    {"cbNoise", pNoise, 217, 54, "Label1", "Noise", 144, kDefect13},
    {"cbHum", pHum, 217, 78, "Label2", "Hum", 144, kDefect13},
    {"cbRailDecayTime", pRailDecayTime, 217, 102, "Label7", "Rail Dec. Time", 144, kRailTime11},
    {"cbRailDecay", pRailDecay, 217, 126, "Label8", "Rail Decay", 144, kRailDecay9},
    {"cbPreClipSlew", pPreClipSlew, 376, 54, "Label9", "Pre Slew Lim", 304, kSlew11},
    {"cbClipDrive", pClipDrive, 376, 78, "Label10", "Clipping Drive", 304, kDrive9},
    {"cbPostClipSlew", pPostClipSlew, 376, 102, "Label11", "Post Slew Lim", 304, kSlew11},
    {"cbGainAdjust", pGainAdjust, 376, 126, "Label12", "Gain Adjust", 304, kDecibels21},
    {"cbCabinetSize", pCabinetSize, 532, 54, "Label13", "Cabinet Size", 464, kCabinet11},
    {"cbResoFreq", pResoFreq, 532, 78, "Label14", "Reso Freq", 464, kResoFreq11},
    {"cbResoAmount", pResoAmount, 532, 102, "Label15", "Reso Amount", 464, kResoAmount9},
    {"cbBuzz", pBuzz, 532, 126, "Label16", "Buz", 464, kBuzz9},
    {"cbPostTreble", pPostTreble, 661, 54, "Label17", "Treble", 616, kDecibels21},
    {"cbPostMidFreq", pPostMidFreq, 661, 78, "Label18", "Mid Freq", 616, kMidFreq9},
    {"cbPostMid", pPostMid, 661, 102, "Label19", "Mids", 616, kDecibels21},
    {"cbPostBass", pPostBass, 661, 126, "Label20", "Bass", 616, kDecibels21},
};

// Designated initialisers must follow the order in which the struct declares its fields; one left
// out, such as listWidth, takes its default.
const TBlindFormLayout kForm = {
    .formName = "GrimValveEditForm",
    .caption = "Grim Valve",
    .title = "Grim Valve V1.1 (edition for the blind)",
    .clientWidth = 748,
    .clientHeight = 155,
    .titleWidth = 470,
    .headings = kHeadings,
    .controls = kControls,
    .firstTabOrder = 1,
    // The form starts on the engine's defaults; EditorConnected replaces them.
    .startValues = tGrimValve::kDefaults,
};

}  // namespace

TGrimValveEditForm::TGrimValveEditForm() : TBlindEditForm(kForm) {}
