// `ddxhost live`: an effect played in real time through JACK and set from the accessible
// console.
#pragma once

#include <string>
#include <vector>

struct LiveOptions {
  std::string plugin;
  std::string preset;                  // loaded before the stream starts, if set
  std::string savePreset;              // the file `s` and `save` write, if set
  int channels = 0;                    // 1 or 2; 0 for the effect's default
  bool connect = false;                // connect to the system ports where --in or --out names none
  std::vector<std::string> ins, outs;  // ports to take input from and send output to
};

// Opens the JACK client, runs the console until it closes and closes the client. Returns the
// exit status; throws HostError for a user's mistake (no server, an unknown port).
int RunLive(const LiveOptions& options);

// What `live --help` adds: the connections, and the keys and words of the console.
std::string LiveHelpText();
