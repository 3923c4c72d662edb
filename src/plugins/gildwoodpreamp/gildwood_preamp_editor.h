// TGildwoodPreampEditForm: six labelled lists, one per preamp parameter.
#pragma once

#include "framework/blind_editor.h"

class TGildwoodPreampEditForm : public TBlindEditForm {
 public:
  TGildwoodPreampEditForm();
};
