// The accessible console over an effect's editor, shared by `ddxhost edit` and `ddxhost live`:
// keys on a terminal, one word per line otherwise, and plain lines out that a screen reader
// reads as they come; nothing is redrawn or addressed by cursor.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class EffectSession;

// The longest line the console reads, in bytes; a longer one ends it with an error.
inline constexpr std::size_t kMaxConsoleLine = 4096;

// What the command that drives a console adds to it. Every call comes from the console's
// thread.
class ConsoleHost {
 public:
  virtual ~ConsoleHost() = default;
  // Lines read after the title and before the keys or words.
  virtual std::vector<std::string> Introduction() { return {}; }
  // Runs after every action, once its effect on the editor is done.
  virtual void ActionDone() {}
  // Whether the console offers `status` and `i`, and the line they read.
  virtual bool HasStatus() const { return false; }
  virtual std::string Status() { return ""; }
  // A descriptor that becomes readable when the host has to close the console (-1 for none),
  // and then the line that says why. The console closes without saving, with exit status 1.
  virtual int StopDescriptor() const { return -1; }
  virtual std::string StopReason() { return ""; }
};

// Runs the console over session's editor on stdin and stdout until it is closed. savePreset
// is the file `s` and `save` write (empty: asked for). Returns the exit status: 0, 1 after a
// failed save, piped words that end with unsaved changes or a stop by the host, 128 + the
// signal after Ctrl+C or SIGTERM. Throws HostError for a line longer than kMaxConsoleLine.
int RunConsole(EffectSession& session, const std::string& savePreset, ConsoleHost& host);

// The keys and words of the console, for a command's --help; status adds `status` and `i`.
std::string ConsoleHelpText(bool status);

// text cut into lines of at most width columns at spaces (a longer word stands alone).
std::vector<std::string> WrapWords(const std::string& text, std::size_t width);
