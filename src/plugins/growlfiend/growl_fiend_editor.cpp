/*
 * Lays out the growl effect's edit window: three entry lists go into a control table, the table
 * goes into a form layout with the engine's defaults, and the constructor passes that layout to
 * the shared form class.
 */
#include "plugins/growlfiend/growl_fiend_editor.h"

#include "plugins/growlfiend/growl_fiend.h"

namespace {

using enum tGrowlFiend::TParameter;

const TBlindItems kBalls = {"0 - Natural",      "1", "2", "3", "4", "5", "6", "7", "8", "9",
                            "10 - Intimidating"};
const TBlindItems kThroat = {"0 - Clear", "1", "2", "3", "4",          "5",
                             "6",         "7", "8", "9", "10 - Ragged"};
const TBlindItems kMuffling = {"0 - Gritty", "1", "2", "3", "4",         "5",
                               "6",          "7", "8", "9", "10 - Foggy"};

// The lists must be defined above this table, since constants in a file are initialised in order.
const std::vector<TBlindControlLayout> kControls = {
    // list, parameter, left, top, label, caption, label left, entries
    {"cbBalls", pBalls, 204, 38, "Label3", "Balls", 144, kBalls},
    {"cbThroat", pThroat, 204, 62, "Label4", "Throat", 144, kThroat},
    {"cbMuffling", pMuffling, 204, 86, "Label5", "Muffling", 144, kMuffling},
};

// No headings or firstTabOrder are given, so these fields take their defaults.
const TBlindFormLayout kForm = {
    .formName = "GrowlFiendEditForm",
    .caption = "Growl Fiend",
    .title = "Growl Fiend V1.1 (edition for the blind)",
    .clientWidth = 489,
    .clientHeight = 119,
    .titleWidth = 468,
    .listWidth = 97,
    .controls = kControls,
    .startValues = tGrowlFiend::kDefaults,
};

}  // namespace

TGrowlFiendEditForm::TGrowlFiendEditForm() : TBlindEditForm(kForm) {}
