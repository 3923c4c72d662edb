// The Grim Valve editor form: layout, starting state, and the exchange with a connected engine.
#include "plugins/grimvalve/grim_valve_editor.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "plugins/grimvalve/grim_valve.h"
#include "plugins/grimvalve/grim_valve_test_support.h"
#include "support/blind_form_check.h"

namespace {

// Taken from the engine, so the arrays sized by it follow the parameter list: a surplus entry no
// longer compiles, while a missing one leaves a null pointer.
constexpr int kCount = tGrimValve::kParameterCount;

// Ordered by parameter index, which is also the tab order expected of the form.
const std::array<const char*, kCount> kListNames = {
    "cbPreTreble",    "cbPreMidFreq",    "cbPreMid",      "cbPreBass",     "cbNoise",
    "cbHum",          "cbRailDecayTime", "cbRailDecay",   "cbPreClipSlew", "cbClipDrive",
    "cbPostClipSlew", "cbGainAdjust",    "cbCabinetSize", "cbResoFreq",    "cbResoAmount",
    "cbBuzz",         "cbPostTreble",    "cbPostMidFreq", "cbPostMid",     "cbPostBass"};

// FormCreate is called by hand after construction, so tests start from a created form that is not
// yet connected to an engine.
std::unique_ptr<TGrimValveEditForm> NewForm() {
  auto form = std::make_unique<TGrimValveEditForm>();
  form->FormCreate();
  return form;
}

// Expects the index of a parameter shown in a combo box. For any other kind of control the cast
// gives null.
TComboBox* List(const TGrimValveEditForm& form, int parameter) {
  return dynamic_cast<TComboBox*>(form.ParameterControl(parameter));
}

// The text a user would see. An empty string stands for no selection, where the index is negative,
// or for an index past the end of the list.
std::string Shown(const TGrimValveEditForm& form, int parameter) {
  const TComboBox* list = List(form, parameter);
  const int i = list->ItemIndex();
  return i >= 0 && i < static_cast<int>(list->Items.size()) ? list->Items[i] : std::string();
}

// ---------------------------------------------------------------------------------------------
// Layout and starting state

using Items = std::vector<std::string>;
// Positions map evenly onto values from 0 to 1, so entry p of n stands for p / (n - 1). Here that
// is 2 dB per entry: position 10 is the value 0.5 and 0 dB, position 12 is 0.6 and +4 dB.
const Items kL21 = {"-20db", "-18db", "-16db", "-14db", "-12db", "-10db", "-8db",
                    "-6db",  "-4db",  "-2db",  "0db",   "+2db",  "+4db",  "+6db",
                    "+8db",  "+10db", "+12db", "+14db", "+16db", "+18db", "+20db"};
// Nine entries lie 0.125 apart in value, so the default of 0.5 falls on position 4, 800 Hz.
const Items kF9 = {"200 Hz",   "320 Hz",  "400 Hz",   "640 Hz", "800 Hz",
                   "1.28 KHz", "1.6 KHz", "2.56 KHz", "3.2 KHz"};
// Steps of 0.1, so a slew default of 0.1 shows as "1".
const Items kS11 = {"0 - Off", "1", "2", "3", "4", "5 - Medium", "6", "7", "8", "9", "10 - Max"};
// "Off" takes the place of a level at position 0, and the twelve levels follow in steps of 1/12.
// The default of 0.1 gives 1.2, which rounds to position 1, "-55 db".
const Items kDefect = {"Off",    "-55 db", "-50 db", "-45 db", "-40 db", "-35 db", "-30 db",
                       "-25 db", "-20 db", "-15 db", "-10 db", "-5 db",  "0 db"};
// The times fall as the value rises, in uneven steps. The default of 0.5 is position 5, "1.6 sec".
const Items kRailTime = {"5 sec",   "4 sec", "3 sec",   "2.2 sec", "2 sec",  "1.6 sec",
                         "1.2 sec", "1 sec", "0.8 sec", "0.7 sec", "0.5 sec"};
// The default of 0.15 lies between entries: 0.15 · 8 = 1.2 rounds to position 1, "-1.6 db", whose
// own value is 0.125.
const Items kRailDecay = {"Off",   "-1.6 db", "-3 db",  "-4.5 db", "-6 db",
                          "-9 db", "-12 db",  "-25 db", "Total"};
// 10 dB per entry, so position 3 is the value 0.375 and 30 dB.
const Items kDrive = {"0 db",  "10 db", "20 db", "30 db", "40 db",
                      "50 db", "60 db", "70 db", "80 db"};
const Items kCabinet = {"0 - small", "1", "2", "3", "4",         "5 - medium",
                        "6",         "7", "8", "9", "10 - large"};
// Eleven entries, unlike the nine of the mid frequency lists, so 0.5 is position 5 and shows 640
// Hz here but 800 Hz there.
const Items kResoFreq = {"100 Hz", "160 Hz",   "200 Hz",  "320 Hz",   "400 Hz", "640 Hz",
                         "800 Hz", "1.28 KHz", "1.6 KHz", "2.56 KHz", "3.2 KHz"};
// 2.5 dB per entry. The default of 0.2 gives 1.6, which rounds up to position 2, "+5 db".
const Items kResoAmount = {"0 db",     "+2.5 db", "+5 db",    "+7.5 db", "+10 db",
                           "+12.5 db", "+15 db",  "+17.5 db", "+20 db"};
// The default of 0.1 gives 0.8, which rounds up to position 1, so the list starts at "-50 db" and
// not at "Off".
const Items kBuzz = {"Off",    "-50 db", "-40 db", "-30 db", "-20 db",
                     "-10 db", "0 db",   "+10 db", "+20 db"};

// Five columns of four lists under their headings; the tab order is the parameter index + 1.
const test_support::TExpectedForm kExpected = {
    .name = "GrimValveEditForm",
    .caption = "Grim Valve",
    .title = "Grim Valve V1.1 (edition for the blind)",
    .clientWidth = 748,
    .clientHeight = 155,
    .titleWidth = 470,
    .headings =
        {
            {"Label21", 52, 32, "Pre EQ", {0, 1, 2, 3}},
            {"Label22", 217, 32, "Defects", {4, 5, 6, 7}},
            {"Label23", 376, 32, "Distortion", {8, 9, 10, 11}},
            {"Label24", 532, 32, "Cabinet", {12, 13, 14, 15}},
            {"Label25", 661, 32, "Post EQ", {16, 17, 18, 19}},
        },
    .controls =
        {
            {"cbPreTreble", 0, 52, 54, "Label3", "Treble", 8, 56, kL21},
            {"cbPreMidFreq", 1, 52, 78, "Label4", "Mid Freq", 8, 80, kF9},
            {"cbPreMid", 2, 52, 102, "Label5", "Mids", 8, 104, kL21},
            {"cbPreBass", 3, 52, 126, "Label6", "Bass", 8, 128, kL21},
            {"cbNoise", 4, 217, 54, "Label1", "Noise", 144, 56, kDefect},
            {"cbHum", 5, 217, 78, "Label2", "Hum", 144, 80, kDefect},
            {"cbRailDecayTime", 6, 217, 102, "Label7", "Rail Dec. Time", 144, 104, kRailTime},
            {"cbRailDecay", 7, 217, 126, "Label8", "Rail Decay", 144, 128, kRailDecay},
            {"cbPreClipSlew", 8, 376, 54, "Label9", "Pre Slew Lim", 304, 56, kS11},
            {"cbClipDrive", 9, 376, 78, "Label10", "Clipping Drive", 304, 80, kDrive},
            {"cbPostClipSlew", 10, 376, 102, "Label11", "Post Slew Lim", 304, 104, kS11},
            {"cbGainAdjust", 11, 376, 126, "Label12", "Gain Adjust", 304, 128, kL21},
            {"cbCabinetSize", 12, 532, 54, "Label13", "Cabinet Size", 464, 56, kCabinet},
            {"cbResoFreq", 13, 532, 78, "Label14", "Reso Freq", 464, 80, kResoFreq},
            {"cbResoAmount", 14, 532, 102, "Label15", "Reso Amount", 464, 104, kResoAmount},
            {"cbBuzz", 15, 532, 126, "Label16", "Buz", 464, 128, kBuzz},
            {"cbPostTreble", 16, 661, 54, "Label17", "Treble", 616, 56, kL21},
            {"cbPostMidFreq", 17, 661, 78, "Label18", "Mid Freq", 616, 80, kF9},
            {"cbPostMid", 18, 661, 102, "Label19", "Mids", 616, 104, kL21},
            {"cbPostBass", 19, 661, 126, "Label20", "Bass", 616, 128, kL21},
        },
    .tabOrder = {kListNames.begin(), kListNames.end()},
    .firstTabOrder = 1,
    // The engine's defaults, written out.
    .startValues = {0.5f, 0.5f, 0.5f, 0.5f, 0.1f, 0.1f, 0.5f, 0.15f, 0.1f, 0.5f,
                    0.1f, 0.5f, 0.5f, 0.5f, 0.2f, 0.1f, 0.5f, 0.5f,  0.5f, 0.5f},
    .startShown = {"0db",     "800 Hz", "0db",   "0db",    "-55 db", "-55 db",     "1.6 sec",
                   "-1.6 db", "1",      "40 db", "1",      "0db",    "5 - medium", "640 Hz",
                   "+5 db",   "-50 db", "0db",   "800 Hz", "0db",    "0db"},
};

TEST(GrimValveEditorLayout, FormMatchesItsTable) {
  auto form = NewForm();
  test_support::ExpectFormMatches(*form, kExpected);
}

// Treble, Mid Freq, Mids and Bass each occur in both EQ groups and would sound alike to a screen
// reader, so they carry their heading. Captions that occur once are spoken as they stand.
TEST(GrimValveEditorLayout, ScreenReaderNamesCarryTheGroupWhereCaptionsRepeat) {
  auto form = NewForm();
  const std::array<const char*, kCount> names = {"Pre EQ, Treble",  "Pre EQ, Mid Freq",
                                                 "Pre EQ, Mids",    "Pre EQ, Bass",
                                                 "Noise",           "Hum",
                                                 "Rail Dec. Time",  "Rail Decay",
                                                 "Pre Slew Lim",    "Clipping Drive",
                                                 "Post Slew Lim",   "Gain Adjust",
                                                 "Cabinet Size",    "Reso Freq",
                                                 "Reso Amount",     "Buz",
                                                 "Post EQ, Treble", "Post EQ, Mid Freq",
                                                 "Post EQ, Mids",   "Post EQ, Bass"};
  for (int p = 0; p < kCount; ++p)
    EXPECT_EQ(form->AccessibleName(form->ParameterControl(p)), names[p]) << p;
}

// ---------------------------------------------------------------------------------------------
// Exchange with the engine

class GrimValveEditorConnected : public ::testing::Test {
 protected:
  // The order is the point: the engine gets its values before the form exists, so the form can
  // only learn them by connecting.
  void SetUp() override {
    const WaveFormatEx f = grimtest::FloatFormat(2, 44100);
    engine.SetInputFormat(&f);
    // Set by the host while no editor is connected.
    engine.SetParameter(tGrimValve::pResoAmount, 0.15f);
    // Both values lie between list positions. Writing back a position would turn 0.15 into 0.125
    // and 0.51 into 0.5, so exact comparisons in the tests reveal it.
    engine.SetParameter(tGrimValve::pPreMid, 0.51f);
    form = NewForm();
    engine.ConnectEditor(form.get());
    // Cleared last, so a nonzero flag found later comes from the test's own steps.
    engine.SetParamsDirty(0);
  }
  // Runs before the members are destroyed. The form goes first, being declared last, and the
  // engine must not be left holding a pointer to it.
  void TearDown() override { engine.ConnectEditor(nullptr); }

  tGrimValve engine;
  std::unique_ptr<TGrimValveEditForm> form;
};

TEST_F(GrimValveEditorConnected, ConnectingShowsTheEngineValuesWithoutWritingBack) {
  EXPECT_EQ(form->Engine(), &engine);
  EXPECT_EQ(form->Value(tGrimValve::pResoAmount), 0.15f);
  EXPECT_EQ(Shown(*form, tGrimValve::pResoAmount), "+2.5 db");  // 1.2 rounds to 1
  EXPECT_EQ(Shown(*form, tGrimValve::pPreMid), "0db");          // 10.2 rounds to 10
  // Covers the parameters still at their defaults as well as the two set in SetUp.
  for (int p = 0; p < kCount; ++p) EXPECT_EQ(form->Value(p), engine.GetParameter(p)) << p;
  EXPECT_EQ(engine.GetParameter(tGrimValve::pResoAmount), 0.15f);
  EXPECT_EQ(engine.GetParamsDirty(), 0);
}

TEST_F(GrimValveEditorConnected, HostValuesAreShownAndKeptExactly) {
  // 0.49 · 20 = 9.8 and 0.51 · 20 = 10.2 both round to position 10, so the text stays the same
  // while the stored values differ.
  engine.SetParameter(tGrimValve::pPreTreble, 0.49f);
  EXPECT_EQ(Shown(*form, tGrimValve::pPreTreble), "0db");
  EXPECT_EQ(engine.GetParameter(tGrimValve::pPreTreble), 0.49f);
  engine.SetParameter(tGrimValve::pPreTreble, 0.51f);
  EXPECT_EQ(Shown(*form, tGrimValve::pPreTreble), "0db");
  EXPECT_EQ(engine.GetParameter(tGrimValve::pPreTreble), 0.51f);
  // The filter gain must come from the exact 0.51 and not from the 0.5 that the shown position
  // stands for.
  EXPECT_EQ(grimtest::State(engine).preTreble[0].gainDb, grimtest::StackDb(0.51f));
}

TEST_F(GrimValveEditorConnected, AHostChangeRefreshesEveryList) {
  // A value stored behind the form's back shows up with the next host change to any index.
  engine.StoreParam(tGrimValve::pRailDecay, 1.0f);
  // Changes a different parameter from the one stored above, so the rail decay list can only be
  // right if the whole form is refreshed. 0.25 · 20 = 5 is the entry "-10db".
  engine.SetParameter(tGrimValve::pPreTreble, 0.25f);
  EXPECT_EQ(Shown(*form, tGrimValve::pRailDecay), "Total");
  EXPECT_EQ(form->Value(tGrimValve::pRailDecay), 1.0f);
  EXPECT_EQ(Shown(*form, tGrimValve::pPreTreble), "-10db");
  // Nothing was written back from the form.
  EXPECT_EQ(grimtest::State(engine).rail.depth, 0.15f);
}

// Works in the opposite direction to the host tests: the form's values replace the engine's,
// including those of lists the user did not touch.
TEST_F(GrimValveEditorConnected, AUserChoiceStoresEveryFormValueAndRecomputesAll) {
  engine.StoreParam(tGrimValve::pHum, 0.9f);  // not in the form: overwritten by the choice
  // Selects the entry as a user would, which starts the write to the engine. Setting a parameter
  // from the host does not take this path.
  ASSERT_TRUE(List(*form, tGrimValve::pNoise)->UserSelect(0));  // "Off"
  EXPECT_EQ(engine.GetParameter(tGrimValve::pNoise), 0.0f);
  EXPECT_FALSE(grimtest::State(engine).noiseOn);
  // The choice sets the flag to -1, from the 0 that SetUp left.
  EXPECT_EQ(engine.GetParamsDirty(), -1);
  // The engine's 0.9 is gone, because the form still held the default of 0.1 and wrote it along
  // with the choice.
  EXPECT_EQ(engine.GetParameter(tGrimValve::pHum), 0.1f);
  // Untouched lists send the exact value they were given, not the one of their shown position,
  // which would be 0.125 here.
  EXPECT_EQ(engine.GetParameter(tGrimValve::pResoAmount), 0.15f);
  EXPECT_EQ(engine.GetParameter(tGrimValve::pPreMid), 0.51f);
  EXPECT_EQ(grimtest::State(engine).preMid[0].gainDb, grimtest::StackDb(0.51f));

  // stored is position / (entries - 1), the value expected in both the engine and the form.
  struct Choice {
    int parameter;
    int position;
    float stored;
  };
  // The divisor follows the list: 1 / 12 for the thirteen noise entries, and eighths for the
  // others, as in 3 / 8 = 0.375. Rail decay is chosen twice, so the second choice has to replace
  // the first.
  const Choice choices[] = {{tGrimValve::pNoise, 1, 1.0f / 12.0f},
                            {tGrimValve::pRailDecay, 8, 1.0f},
                            {tGrimValve::pRailDecay, 1, 0.125f},
                            {tGrimValve::pClipDrive, 3, 0.375f},
                            {tGrimValve::pResoAmount, 4, 0.5f}};
  for (const Choice& c : choices) {
    ASSERT_TRUE(List(*form, c.parameter)->UserSelect(c.position));
    // Compared exactly, so the form has to divide in float as the table does. A value rounded from
    // double could differ in the last bit.
    EXPECT_EQ(engine.GetParameter(c.parameter), c.stored) << c.parameter;
    EXPECT_EQ(form->Value(c.parameter), c.stored) << c.parameter;
  }
  // The first choice of this test switched noise off, so this shows it coming back on. The checks
  // after it read the engine's computed state, where the values above were only the stored ones.
  EXPECT_TRUE(grimtest::State(engine).noiseOn);
  EXPECT_EQ(grimtest::State(engine).rail.depth, 0.125f);
  EXPECT_EQ(grimtest::State(engine).driveGain, grimtest::DriveGain(0.375f));
  EXPECT_EQ(grimtest::State(engine).reso[0].gainDb, grimtest::ResoDb(0.5f));
}

TEST_F(GrimValveEditorConnected, AChoiceRestartsTheHumAndClearsTheCabinet) {
  std::vector<float> block(2 * 2000);
  // Fills the cabinet buffers and moves the hum on, so that zeros found after the choice can only
  // come from a reset.
  for (int i = 0; i < 2000; ++i) {
    block[2 * i] = grimtest::Signal(i, 0);
    block[2 * i + 1] = grimtest::Signal(i, 1);
  }
  engine.TransformInPlace(block.data(), 2000);
  ASSERT_NE(grimtest::State(engine).humPhase, 0.0f);
  // The chosen list has nothing to do with hum or cabinet size, so the reset must follow from the
  // recomputation that any choice causes.
  ASSERT_TRUE(List(*form, tGrimValve::pPostMid)->UserSelect(12));
  EXPECT_EQ(grimtest::State(engine).humPhase, 0.0f);
  for (float v : grimtest::State(engine).cabinet[1].buffer) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(grimtest::State(engine).postMid[0].gainDb, grimtest::StackDb(PositionToValue(12, 21)));
  // Position 12 of 21 is 12 / 20 = 0.6, which is +4 dB. The margin is needed because 0.6 has no
  // exact float. This also ties the helper used above to a plain number.
  EXPECT_NEAR(grimtest::State(engine).postMid[0].gainDb, 4.0, 1e-5);
}

}  // namespace
