// TGrowlFiendEditForm: three labelled lists, one per growl parameter.
#pragma once

#include "framework/blind_editor.h"

class TGrowlFiendEditForm : public TBlindEditForm {
 public:
  TGrowlFiendEditForm();

  // value: 0 … 1, item round(value·10). Form thread, or a thread holding the engine lock.
  void SetBalls(float value) { SetValue(0, value); }
  // value: 0 … 1, item round(value·10).
  void SetThroat(float value) { SetValue(1, value); }
  // value: 0 … 1, item round(value·10).
  void SetMuffling(float value) { SetValue(2, value); }
};
