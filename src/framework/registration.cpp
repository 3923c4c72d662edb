/*
 * Keeps the library's single effect record, which RegisterEffect fills and EffectRegistration
 * hands out by reference. A separate flag tells a filled record from the empty one that a first
 * access creates, and CheckEffectRegistered ends the process while the flag is unset.
 */
#include "framework/registration.h"

#include <cstdlib>

#include "platform/message_box.h"

namespace {
// Constant-initialised, so a registration made by another unit's static initialiser is not reset
// later.
bool effectRegistered = false;
}  // namespace

TEffectRegistration& EffectRegistration() {
  static TEffectRegistration record;
  return record;
}

bool EffectRegistered() {
  return effectRegistered;
}

void RegisterEffect(const std::string& name, const std::string& description,
                    const std::string& helpFile, const std::string& propertiesName,
                    const std::string& effectCLSID, const std::string& propertiesCLSID,
                    TEffectClass effectClass, TEditorClass editorClass) {
  TEffectRegistration& r = EffectRegistration();
  r.Name = name;
  r.Description = description;
  r.HelpFile = helpFile;
  r.PropertiesName = propertiesName;
  r.EffectCLSID = effectCLSID;
  r.PropertiesCLSID = propertiesCLSID;
  r.EffectClass = effectClass;
  r.EditorClass = editorClass;
  effectRegistered = true;
}

void CheckEffectRegistered() {
  if (effectRegistered) return;
  ShowMessage("You have not called RegisterEffect");
  std::exit(1);
}
