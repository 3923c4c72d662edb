// The help page of an effect: accessible HTML written at build time from the effect's model
// (its controls, entries and defaults, read off the real editor) and a hand-written template
// that says what each control does to the sound.
#pragma once

#include <string>
#include <vector>

#include "framework/effect_model.h"

// One part of a template: a group heading with the controls under it, or a section of text.
struct THelpPart {
  std::string heading;                // the group's or section's heading
  bool group = false;                 // a group of controls, as opposed to a section of text
  std::string html;                   // text under the heading, before any control
  std::vector<std::string> controls;  // announced names of the controls, in the page's order
  std::vector<std::string> notes;     // what each control does, as HTML, one per control
};

struct THelpTemplate {
  std::string summary;  // one sentence on what the effect is, as plain text
  std::string intro;    // HTML after the summary
  std::vector<THelpPart> parts;
};

// Reads a template. Lines starting with "#" are comments; "summary: TEXT", "intro:",
// "group: HEADING", "section: HEADING" and "control: NAME" start the parts of the page, and
// every other line is HTML of the part last started. Throws std::runtime_error on a line that
// belongs to no part or a control outside a group.
THelpTemplate ParseHelpTemplate(const std::string& text);

// The page. keysHtml describes the editor's keys, the same on every page. Throws
// std::runtime_error when the template names a control the editor does not have, leaves one
// out or names it twice, or files it under another group than the editor's heading.
std::string WriteHelpPage(const TEffectModel& model, const THelpTemplate& page,
                          const std::string& keysHtml, const std::string& version);

// Text with the characters HTML gives a meaning (& < > ") written as references.
std::string EscapeHtml(const std::string& text);
