// The per-library effect registration: what the library carries and how to make it.
#pragma once

#include <string>

class TDelphiDirectXPluginBase;
class TForm;

// Virtual constructors of the registered classes.
using TEffectClass = TDelphiDirectXPluginBase* (*)();
using TEditorClass = TForm* (*)();

struct TEffectRegistration {
  std::string Name;             // display name
  std::string Description;      // one-line description
  std::string HelpFile;         // file name of the help page
  std::string PropertiesName;   // name of the settings
  std::string EffectCLSID;      // braced class identifier of the effect
  std::string PropertiesCLSID;  // braced class identifier of the property page
  TEffectClass EffectClass = nullptr;
  TEditorClass EditorClass = nullptr;
};

// The library's record. Built on first use, so an engine's static initialiser can register
// regardless of the order in which the library's units initialise.
TEffectRegistration& EffectRegistration();
bool EffectRegistered();

// Fills the record; called once by the engine unit when the library loads.
void RegisterEffect(const std::string& name, const std::string& description,
                    const std::string& helpFile, const std::string& propertiesName,
                    const std::string& effectCLSID, const std::string& propertiesCLSID,
                    TEffectClass effectClass, TEditorClass editorClass);

// Ends the process with exit code 1, after a message, when nothing has been registered.
void CheckEffectRegistered();
