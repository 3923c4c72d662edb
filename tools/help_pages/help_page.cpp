/*
 * Builds an effect's help page from a parsed template and the effect's model. Parsing sorts the
 * template's lines into a summary, an intro and parts, where each control name has a note at the
 * same index. Writing first checks template and model against each other in both directions, and
 * only then puts out the HTML. Names, headings, entries and the summary are plain text and get
 * escaped; intro, part text, notes and the keys text are HTML already and go in unchanged. Anchors
 * come from Slug, so a contents link and its heading agree as long as both use the same text.
 */
#include "help_page.h"

#include <set>
#include <sstream>
#include <stdexcept>

#include "ddx_version.h"
#include "framework/effect_model.h"

namespace {

// The text after "key:" on a line that starts with it, or nothing.
bool After(const std::string& line, const std::string& key, std::string& rest) {
  // A line shorter than the key compares unequal, so no length test is needed.
  if (line.compare(0, key.size(), key) != 0) return false;
  rest = line.substr(key.size());
  // Only leading spaces go; trailing ones stay in the text and would make a control's name differ
  // from the model's.
  const std::size_t start = rest.find_first_not_of(' ');
  rest = start == std::string::npos ? "" : rest.substr(start);
  return true;
}

void WriteControl(std::ostream& o, const TEffectControl& c, const std::string& note,
                  std::size_t tabPlace, std::size_t controlCount) {
  const std::string id = Slug(c.name);
  o << "<h3 id=\"" << id << "\">" << EscapeHtml(c.name) << "</h3>\n" << note;
  // The default entry must be a valid index into the entries, since it is used here without a
  // test.
  o << "<p>Default: <strong>" << EscapeHtml(c.entries[static_cast<std::size_t>(c.defaultEntry)])
    << "</strong>. Place in the Tab order: " << tabPlace << " of " << controlCount
    << ". Host parameter " << c.parameter << ".</p>\n";
  // A check box ends here, as its two states need no list. A toggle that is not a check box goes
  // on and is announced as a list of two entries.
  if (c.checkBox) {
    o << "<p>A check box: Space ticks it or clears it.</p>\n";
    return;
  }
  o << "<p id=\"" << id << "-entries\">" << (c.toggle ? "A list of two entries" : "Its entries")
    << ", from first to last:</p>\n"
    << "<ol aria-labelledby=\"" << id << "-entries\">\n";
  for (std::size_t i = 0; i < c.entries.size(); ++i)
    o << "<li>" << EscapeHtml(c.entries[i])
      << (static_cast<int>(i) == c.defaultEntry ? " (default)" : "") << "</li>\n";
  o << "</ol>\n";
}

}  // namespace

std::string EscapeHtml(const std::string& text) {
  std::string out;
  // Each source character is looked at once, so the ampersand of a reference just added is not
  // escaped again.
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

THelpTemplate ParseHelpTemplate(const std::string& text) {
  THelpTemplate page;
  // This points into the page's own vectors. Adding a part or a note may move the elements, so
  // each branch that adds one sets the pointer again straight after.
  std::string* html = nullptr;  // where the next line of HTML goes
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::string rest;
    const auto fail = [&](const std::string& why) {
      throw std::runtime_error("template line " + std::to_string(number) + ": " + why);
    };
    // Applies within a part's HTML as well, so no line of it can begin with #.
    if (!line.empty() && line[0] == '#') continue;
    if (After(line, "summary:", rest)) {
      page.summary = rest;
      // The summary is a single line: with no target set, text below it fails until another part
      // starts.
      html = nullptr;
    } else if (After(line, "intro:", rest)) {
      html = &page.intro;
    } else if (After(line, "group:", rest) || After(line, "section:", rest)) {
      if (rest.empty()) fail("a heading needs a text");
      THelpPart part;
      part.heading = rest;
      // Both keys share this branch, and the first letter tells "group:" from "section:".
      part.group = line[0] == 'g';
      page.parts.push_back(part);
      html = &page.parts.back().html;
    } else if (After(line, "control:", rest)) {
      if (page.parts.empty() || !page.parts.back().group) fail("a control outside a group");
      page.parts.back().controls.push_back(rest);
      // An empty note is added with each name, which keeps the two lists equally long even when
      // nothing is written below the control.
      page.parts.back().notes.emplace_back();
      html = &page.parts.back().notes.back();
    } else if (html) {
      // Empty lines are dropped; the others get back the line end that getline removed.
      if (!line.empty()) *html += line + "\n";
    } else if (!line.empty()) {
      fail("text outside any part");
    }
  }
  if (page.summary.empty()) throw std::runtime_error("the template has no summary");
  return page;
}

std::string WriteHelpPage(const TEffectModel& model, const THelpTemplate& page,
                          const std::string& keysHtml, const std::string& version) {
  // Every control once, under the editor's own heading where it has one.
  std::set<std::string> named, ids;
  const auto newId = [&](const std::string& text) {
    const std::string id = Slug(text);
    // Different texts can share a slug, and a link to a repeated anchor would not reach the second
    // heading.
    if (!ids.insert(id).second)
      throw std::runtime_error("two headings share the anchor \"" + id + "\"");
  };
  // Reserved first, because the page adds its own Keys section under this anchor.
  newId("keys");
  for (const THelpPart& part : page.parts) {
    newId(part.heading);
    for (const std::string& name : part.controls) {
      const TEffectControl* c = model.FindControl(name);
      // The name must equal the model's to the letter, whatever else FindControl may accept.
      if (!c || c->name != name)
        throw std::runtime_error(model.name + " has no control \"" + name + "\"");
      if (!named.insert(name).second)
        throw std::runtime_error("control \"" + name + "\" is described twice");
      // A control without a group in the editor may stand under any group of the template.
      if (!c->group.empty() && c->group != part.heading)
        throw std::runtime_error("control \"" + name + "\" belongs under \"" + c->group +
                                 "\", not \"" + part.heading + "\"");
      newId(name);
    }
  }
  // The other direction: the loop above proves that each described control exists, this one that
  // no control is left undescribed.
  for (const TEffectControl& c : model.controls)
    if (!named.count(c.name))
      throw std::runtime_error("the template leaves out control \"" + c.name + "\"");

  std::ostringstream o;
  const std::string name = EscapeHtml(model.name);
  o << "<!DOCTYPE html>\n"
    << "<html lang=\"en\">\n"
    << "<head>\n"
    << "<meta charset=\"utf-8\">\n"
    << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    << "<title>" << name << " help</title>\n"
    << "<style>\n"
    << "body { font-family: sans-serif; line-height: 1.5; max-width: 46em; margin: 0 auto; "
       "padding: 0 1em; }\n"
    << "</style>\n"
    << "</head>\n"
    << "<body>\n"
    << "<main>\n"
    << "<h1>" << name << "</h1>\n"
    << "<p>" << EscapeHtml(page.summary) << "</p>\n"
    << page.intro << "<nav aria-label=\"Contents\">\n<ul>\n";
  for (const THelpPart& part : page.parts)
    o << "<li><a href=\"#" << Slug(part.heading) << "\">" << EscapeHtml(part.heading)
      << "</a></li>\n";
  o << "<li><a href=\"#keys\">Keys</a></li>\n</ul>\n</nav>\n";
  for (const THelpPart& part : page.parts) {
    o << "<h2 id=\"" << Slug(part.heading) << "\">" << EscapeHtml(part.heading) << "</h2>\n"
      << part.html;
    for (std::size_t i = 0; i < part.controls.size(); ++i) {
      // Cannot be null here, as the checks above have found each of these names in the same model.
      const TEffectControl* c = model.FindControl(part.controls[i]);
      // The distance from the first control gives the place, so FindControl must return an element
      // of this vector, not a copy. The first control has distance 0 and place 1.
      const std::size_t tabPlace = static_cast<std::size_t>(c - model.controls.data()) + 1;
      WriteControl(o, *c, part.notes[i], tabPlace, model.controls.size());
    }
  }
  o << "<h2 id=\"keys\">Keys</h2>\n"
    << keysHtml << "</main>\n"
    << "<footer>\n"
    << "<p>" << name << " is part of the ddx effects, version " << EscapeHtml(version)
    << ", published by " << EscapeHtml(DDX_MAINTAINER_NAME) << " under the MIT licence.</p>\n"
    << "</footer>\n"
    << "</body>\n"
    << "</html>\n";
  return o.str();
}
