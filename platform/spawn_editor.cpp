/*
 * Reaps launchers started by earlier calls, rejects a path that does not begin with '/', then
 * starts the program through a PATH search with stdin from /dev/null and the path as its only
 * argument, remembering the child's pid for the next call.
 */
#include "platform/spawn_editor.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

bool SpawnEditorLauncher::Open(const std::string& absolutePath)
{
    for (size_t i = 0; i < m_running.size();) {
        // waitpid gives the pid once the child has ended and -1 on error, and either drops the
        // entry; 0 means it still runs, and only then does i advance.
        if (::waitpid(m_running[i], nullptr, WNOHANG) != 0) {
            m_running.erase(m_running.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    if (absolutePath.empty() || absolutePath[0] != '/') return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::string program = m_program;
    std::string path = absolutePath;
    // argv needs writable char pointers, hence the copies.
    char* argv[] = {program.data(), path.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    m_running.push_back(pid);
    return true;
}
