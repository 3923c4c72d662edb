#include "plugins/growlfiend/growl_fiend_editor.h"

namespace {

const TBlindFormLayout kForm = {
    "GrowlFiendEditForm",
    "Growl Fiend",
    "Growl Fiend V1.1 (edition for the blind)",
    489,
    119,
    468,
    97,
    {},
    {
        // name, parameter, kind, left, top, tab, label, caption, label left, label top, items
        {"cbBalls",
         0,
         TBlindKind::List,
         204,
         38,
         0,
         "Label3",
         "Balls",
         144,
         40,
         {"0 - Natural", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10 - Intimidating"}},
        {"cbThroat",
         1,
         TBlindKind::List,
         204,
         62,
         1,
         "Label4",
         "Throat",
         144,
         64,
         {"0 - Clear", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10 - Ragged"}},
        {"cbMuffling",
         2,
         TBlindKind::List,
         204,
         86,
         2,
         "Label5",
         "Muffling",
         144,
         88,
         {"0 - Gritty", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10 - Foggy"}},
    },
    // The engine's defaults.
    {0.7f, 0.5f, 0.2f},
};

}  // namespace

TGrowlFiendEditForm::TGrowlFiendEditForm() : TBlindEditForm(kForm) {}
