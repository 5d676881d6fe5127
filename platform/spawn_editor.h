// Starts the desktop's text editor through xdg-open, with the file's
// absolute path as the only argument: an argv spawn, never a shell, so no
// character of the path can change what runs.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/services.h"

class SpawnEditorLauncher : public EditorLauncher {
public:
    explicit SpawnEditorLauncher(std::string program = "xdg-open") : m_program(std::move(program)) {}
    // False when the path is not absolute or the program cannot be started.
    // The launcher never waits for the editor (xdg-open may stay running
    // while the editor is open); finished launchers are reaped at the next
    // call.
    bool Open(const std::string& absolutePath) override;

private:
    std::string m_program;
    std::vector<pid_t> m_running;
};
