// ddxhost: a command-line host for the effect libraries. It loads a library, drives it only
// through its exported entry points, renders audio files and presents the editor as an
// accessible console.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "ddx_version.h"
#include "edit_console.h"
#include "host_error.h"
#include "interrupt.h"
#include "live.h"
#include "plugin_library.h"

namespace {

// Prints a message that ends the run as one line, whatever bytes it quotes.
void Report(const std::string& message) {
  // The message is an argument and not the format string, so a percent sign in a quoted file name
  // prints as it is.
  std::fprintf(stderr, "ddxhost: %s\n", Printable(message).c_str());
}

std::vector<CLI::App*> Commands(CLI::App& app) {
  // Without a filter CLI11 returns only the commands that were parsed; a filter that accepts each
  // one returns all that are registered, which also works before parsing.
  return app.get_subcommands([](CLI::App*) { return true; });
}

// The command of that name, or null.
CLI::App* FindCommand(CLI::App& app, const std::string& name) {
  // check_name applies CLI11's own matching rules, so this lookup agrees with what the parser will
  // accept as a command.
  for (CLI::App* command : Commands(app))
    if (command->check_name(name)) return command;
  return nullptr;
}

// The names of the commands, for messages: "info, render, edit, demo, help".
std::string CommandNames(CLI::App& app) {
  std::string names;
  for (const CLI::App* command : Commands(app))
    names += (names.empty() ? "" : ", ") + command->get_name();
  return names;
}

// `ddxhost help [COMMAND]`: the help of the program or of one command, on stdout.
int RunHelp(CLI::App& app, const std::string& command) {
  // An empty name means that `help` was given no argument.
  if (command.empty()) {
    // The program's own help, not that of the help command that was chosen.
    std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
    return 0;
  }
  // The program's name is passed on so that the usage line shows it in front of the command's.
  if (CLI::App* c = FindCommand(app, command)) {
    std::cout << c->help(app.get_name());
    return 0;
  }
  // Status 2 marks a mistake in the command line, as it does in main; failures while a command
  // runs return 1.
  Report("unknown command '" + Echo(command) + "'; the commands are " + CommandNames(app));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"ddxhost: loads an effect library and renders audio through it"};
  app.name("ddxhost");
  // Exactly one command per run. The variables bound below can therefore be shared between
  // commands, as `plugin` is by info and edit.
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", "ddxhost " DDX_VERSION, "print the version and exit");
  app.footer(
      "Run `ddxhost help COMMAND` or `ddxhost COMMAND --help` for the options of a command. A "
      "plug-in is named by its short name (" +
      ShortNames() + ") or its full name, in any case, or by a path to a library.");

  // CLI11 keeps references to the variables bound to options and writes to them during parse, so
  // they must live in main until parsing is over.
  std::string plugin;
  auto* info = app.add_subcommand("info", "show what a library registers and its parameters");
  info->add_option("plugin", plugin, "short name or path of the library")->required();

  RenderOptions render;
  // These two hold the words as typed; they are turned into the fields of `render` after parsing,
  // once the membership checks have passed.
  std::string stream = "float", progress = "auto";
  auto* renderCmd = app.add_subcommand("render", "render an audio file through an effect");
  renderCmd->add_option("plugin", render.plugin, "short name or path of the library")->required();
  renderCmd->add_option("input", render.input, "input audio file")->required();
  renderCmd->add_option("output", render.output, "output file (.wav, .flac, .aiff, .ogg)")
      ->required();
  renderCmd->add_option("--set", render.settings,
                        "INDEX=VALUE (0 to 1) or \"LABEL=ENTRY\" (any unambiguous start of the "
                        "entry); repeatable");
  renderCmd->add_option("--block", render.block, "frames per block (default 512)");
  renderCmd->add_option("--stream", stream, "sample format handed to the effect: float|pcm16")
      ->check(CLI::IsMember({"float", "pcm16"}));
  renderCmd
      ->add_option("--bits", render.bits,
                   "output samples: 16, 24 or 32f (float); default: as the input, 8-bit as 16")
      ->check(CLI::IsMember({"16", "24", "32f"}));
  renderCmd->add_option("--tail", render.tailSeconds,
                        "seconds of silence fed after the input, so a delayed end comes out");
  renderCmd
      ->add_option("--progress", progress,
                   "none|bar|lines; default: a bar when stderr is a terminal, else none")
      ->check(CLI::IsMember({"auto", "none", "bar", "lines"}));
  renderCmd->add_flag("-q,--quiet", render.quiet, "no closing line");
  renderCmd->add_option("--preset", render.preset, "load parameter values first");
  renderCmd->add_option("--save-preset", render.savePreset, "write parameter values after");

  std::string editPreset, editSave;
  auto* edit = app.add_subcommand("edit", "open the effect's editor as an accessible console");
  edit->add_option("plugin", plugin, "short name or path of the library")->required();
  edit->add_option("--preset", editPreset, "load parameter values first");
  edit->add_option("--save-preset", editSave, "file that `s` / `save` writes");
  edit->footer(EditHelpText());

  LiveOptions liveOptions;
  auto* live = app.add_subcommand("live", "play live through JACK, set from the console");
  live->add_option("plugin", liveOptions.plugin, "short name or path of the library")->required();
  // Names the effects that default to one channel; when there are none, the help text below leaves
  // that clause out.
  const std::string mono = MonoInsideNames();
  // The check runs only on a value that was given, so 0 cannot be typed and remains the sign that
  // the option was left out.
  live->add_option(
          "--channels", liveOptions.channels,
          mono.empty() ? "1 or 2 (default: 2)" : "1 or 2 (default: 1 for " + mono + ", else 2)")
      ->check(CLI::IsMember({1, 2}));
  live->add_flag("--connect", liveOptions.connect,
                 "connect to the system's capture and playback ports");
  live->add_option("--in", liveOptions.ins, "JACK port to play in from (once, or per channel)")
      ->allow_extra_args(false);
  live->add_option("--out", liveOptions.outs, "JACK port to play out to (once, or per channel)");
  live->add_option("--preset", liveOptions.preset, "load parameter values first");
  live->add_option("--save-preset", liveOptions.savePreset, "file that `s` / `save` writes");
  live->footer(LiveHelpText());

  std::string outDir = "out";
  auto* demo = app.add_subcommand("demo", "render a built-in signal through every built effect");
  demo->add_option("--out", outDir, "output folder (default out)");

  std::string helpTopic;
  auto* help = app.add_subcommand("help", "print this help, or the options of one command");
  help->add_option("command", helpTopic, "the command to explain");

  // With no arguments at all the help is shown, but the status is 2 because nothing was asked for.
  // Returning here also guarantees that argv[1] exists for the test below.
  if (argc <= 1) {
    std::cout << app.help();
    return 2;
  }
  // A first word that is not an option must name a command.
  if (argv[1][0] != '-' && !FindCommand(app, argv[1])) {
    // Caught before parsing so that the message can list the commands. An empty first word ends up
    // here too, since its first character is not a dash.
    Report("unknown command '" + Echo(argv[1]) + "'; the commands are " + CommandNames(app));
    return 2;
  }
  try {
    // CLI11 signals help and version requests by exceptions that derive from ParseError. Their
    // handlers must come before the general one, or `--help` would be reported as an error with
    // status 2; app.exit prints the text and gives status 0.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    Report(e.what());
    return 2;
  }
  // Help is answered before the interrupt handling is set up and outside the try block, as it
  // loads no library.
  if (*help) return RunHelp(app, helpTopic);

  // Must follow the parse, since parsed() is what tells the two console commands from those that
  // run unattended.
  CatchInterrupts(/*interactive=*/edit->parsed() || live->parsed());
  try {
    // A command converts to true when it was the one parsed, so one branch is taken.
    if (*info) return RunInfo(plugin);
    if (*renderCmd) {
      render.pcm16 = stream == "pcm16";
      // The check on the option leaves only "auto" for the last case.
      render.progress = progress == "none"    ? Progress::None
                        : progress == "bar"   ? Progress::Bar
                        : progress == "lines" ? Progress::Lines
                                              : Progress::Automatic;
      RunRender(render);
      return 0;
    }
    if (*edit) return RunEdit(plugin, editPreset, editSave);
    if (*live) return RunLive(liveOptions);
    if (*demo) return RunDemo(outDir);
  } catch (const Interrupted& e) {
    Report(e.what());
    // The shell's convention for a run ended by a signal: SIGINT is 2, which gives 130.
    return 128 + e.Signal();
  } catch (const std::exception& e) {
    // Whatever else a command throws ends here as a one-line message and status 1, so exceptions
    // that derive from std::exception do not escape main.
    Report(e.what());
    return 1;
  }
  return 0;
}
