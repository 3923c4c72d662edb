// TGrowlFiendEditForm: three labelled lists, one per growl parameter.
#pragma once

#include "framework/blind_editor.h"

class TGrowlFiendEditForm : public TBlindEditForm {
 public:
  TGrowlFiendEditForm();
};
