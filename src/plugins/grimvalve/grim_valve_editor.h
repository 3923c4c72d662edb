// TGrimValveEditForm: twenty labelled lists in five columns (pre EQ, defects, distortion,
// cabinet, post EQ), one per amplifier parameter.
#pragma once

#include "framework/blind_editor.h"

class TGrimValveEditForm : public TBlindEditForm {
 public:
  TGrimValveEditForm();

  // Value setters, one per list; each value is 0 to 1 (see tGrimValve for the mappings).
  void SetPreTreble(float value) { SetValue(0, value); }
  void SetPreMidFreq(float value) { SetValue(1, value); }
  void SetPreMid(float value) { SetValue(2, value); }
  void SetPreBass(float value) { SetValue(3, value); }
  void SetNoise(float value) { SetValue(4, value); }
  void SetHum(float value) { SetValue(5, value); }
  void SetRailDecayTime(float value) { SetValue(6, value); }
  void SetRailDecay(float value) { SetValue(7, value); }
  void SetPreClipSlew(float value) { SetValue(8, value); }
  void SetClipDrive(float value) { SetValue(9, value); }
  void SetPostClipSlew(float value) { SetValue(10, value); }
  void SetGainAdjust(float value) { SetValue(11, value); }
  void SetCabinetSize(float value) { SetValue(12, value); }
  void SetResoFreq(float value) { SetValue(13, value); }
  void SetResoAmount(float value) { SetValue(14, value); }
  void SetBuzz(float value) { SetValue(15, value); }
  void SetPostTreble(float value) { SetValue(16, value); }
  void SetPostMidFreq(float value) { SetValue(17, value); }
  void SetPostMid(float value) { SetValue(18, value); }
  void SetPostBass(float value) { SetValue(19, value); }
};
