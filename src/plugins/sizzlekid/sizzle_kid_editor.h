// TSizzleKidEditForm: eight labelled lists, one per exciter parameter; the mode list carries a
// flag ("Clip" / "Squiggle") rather than a fraction.
#pragma once

#include "framework/blind_editor.h"

class TSizzleKidEditForm : public TBlindEditForm {
 public:
  TSizzleKidEditForm();
};
