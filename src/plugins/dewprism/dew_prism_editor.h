// TDewPrismEditForm: seven labelled lists and one check box, one control per Dew Prism
// parameter. The Mode list ("Cut" / "Reduce") and the Residuals box carry flags rather than
// fractions; the granularity list shows index/5 of granularity index 0 … 5.
#pragma once

#include "framework/blind_editor.h"

class TDewPrismEditForm : public TBlindEditForm {
 public:
  TDewPrismEditForm();
};
