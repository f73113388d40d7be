// Opens a folder in the file browser or a web address in the browser, for
// texts that come from skins and menus.
//
// The text is never handed to a shell: the desktop's opener ("xdg-open") is
// started with posix_spawnp and the text as its one argument. Only folders
// that exist (passed as their absolute, resolved path) and http or https
// addresses are opened; anything else is refused and logged. Finished
// openers are reaped without blocking at the next call.
#pragma once

#include <string>
#include <vector>

namespace QV_ShellOpen {

// False (logged) when the text is refused or the opener cannot be started.
bool openFolder(const std::string& nativePath);
bool openUrl(const std::string& url);

// Whether the text would be accepted: the resolved folder, or the address.
bool checkFolder(const std::string& nativePath, std::string& resolved);
bool checkUrl(const std::string& url);

// Starts a program with argv (argv[0] is the program, found on PATH); tests
// install one that records instead. Null restores the spawning one.
using Launcher = bool (*)(const std::vector<std::string>& argv);
void setLauncher(Launcher launcher);

// Collects openers that have finished (never waits).
void reapChildren();

} // namespace QV_ShellOpen
