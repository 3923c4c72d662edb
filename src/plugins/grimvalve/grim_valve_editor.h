// TGrimValveEditForm: twenty labelled lists in five columns (pre EQ, defects, distortion,
// cabinet, post EQ), one per amplifier parameter; each value is 0 to 1 (see tGrimValve for the
// mappings).
#pragma once

#include "framework/blind_editor.h"

class TGrimValveEditForm : public TBlindEditForm {
 public:
  TGrimValveEditForm();
};
