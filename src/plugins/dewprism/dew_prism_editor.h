// TDewPrismEditForm: seven labelled lists and one check box, one control per Dew Prism
// parameter. The Mode list ("Cut" / "Reduce") and the Residuals box carry flags rather than
// fractions.
#pragma once

#include "framework/blind_editor.h"

class TDewPrismEditForm : public TBlindEditForm {
 public:
  TDewPrismEditForm();

  // Values 0 … 1, as stored in the engine; the flags as true or false.
  void SetNoise(float value) { SetValue(0, value); }
  void SetDistortion(float value) { SetValue(1, value); }
  // true selects "Reduce".
  void SetMode(bool reduce) { SetFlag(2, reduce); }
  // index/5 for granularity index 0 … 5.
  void SetGranularity(float value) { SetValue(3, value); }
  void SetDepth(float value) { SetValue(4, value); }
  void SetContour(float value) { SetValue(5, value); }
  // Ticks the box; the tick reports a click like a user's, which runs this setter once more.
  void SetResiduals(bool on) { SetFlag(6, on); }
  void SetGain(float value) { SetValue(7, value); }
};
