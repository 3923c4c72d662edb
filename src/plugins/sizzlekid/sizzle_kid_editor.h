// TSizzleKidEditForm: eight labelled lists, one per exciter parameter; the mode list carries a
// flag ("Clip" / "Squiggle") rather than a fraction.
#pragma once

#include "framework/blind_editor.h"

class TSizzleKidEditForm : public TBlindEditForm {
 public:
  TSizzleKidEditForm();

  // Values 0 … 1, as stored in the engine; the flag selects "Squiggle" when true.
  void SetBassCutoff(float value) { SetValue(0, value); }
  void SetBassDrive(float value) { SetValue(1, value); }
  void SetBassMix(float value) { SetValue(2, value); }
  void SetTrebleCutoff(float value) { SetValue(3, value); }
  void SetTrebleDrive(float value) { SetValue(4, value); }
  void SetTrebleMix(float value) { SetValue(5, value); }
  void SetSquiggle(bool squiggle) { SetFlag(6, squiggle); }
  void SetGain(float value) { SetValue(7, value); }
};
