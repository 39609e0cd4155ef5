// Runs the built tool as a separate process, as a user would, and collects
// what it wrote and its exit status.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace diduriza::testing {

struct ToolResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// env: variables to set for the tool (in place of the caller's); the tool's own variables of the
// caller's environment are left out so that a developer's settings do not
// leak in. directory: the tool's current directory ("" = the caller's).
// err_device: a terminal for the tool's stderr (the caller reads it there).
inline ToolResult RunTool(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env = {},
                          const std::string& directory = "", const std::string& err_device = "") {
    TempDir io;
    const std::string out_path = io.file("out"), err_path = io.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // No terminal to answer a question on: the tool takes its cautious answers.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (err_device.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, err_device.c_str(), O_WRONLY | O_NOCTTY, 0);
    }
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    const std::string program = BinDir() + "/diduriza";
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string variable(*e);
        const bool given = env.count(variable.substr(0, variable.find('='))) > 0;
        if (variable.rfind("DIDURIZA_", 0) != 0 && !given) variables.push_back(variable);
    }
    for (const auto& [name, value] : env) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    ToolResult result;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadBytes(out_path);
    if (err_device.empty()) result.err = ReadBytes(err_path);
    return result;
}

// What the tool wrote to a pseudo-terminal as its stderr.
inline std::string OnTerminal(const std::vector<std::string>& args, ToolResult* result,
                              const std::map<std::string, std::string>& env = {}) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return std::string();
    *result = RunTool(args, env, "", ptsname(master));
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(master);
    return text;
}

}  // namespace diduriza::testing
