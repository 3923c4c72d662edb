// TGildwoodPreampEditForm: six labelled lists, one per preamp parameter.
#pragma once

#include "framework/blind_editor.h"

class TGildwoodPreampEditForm : public TBlindEditForm {
 public:
  TGildwoodPreampEditForm();

  void SetBass(float value) { SetValue(0, value); }
  void SetCentreFreq(float value) { SetValue(1, value); }
  void SetWidthX(float value) { SetValue(2, value); }
  void SetDrive(float value) { SetValue(3, value); }
  void SetGain(float value) { SetValue(4, value); }
  void SetTreble(float value) { SetValue(5, value); }
};
