// Running the built quendal, a peer tool or a shell command in a directory,
// and the console texts the program prints.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "examples/question_table.h"
#include "model/question_fields.h"
#include "tests/test_support.h"

namespace e2e {

struct RunResult {
    std::string out;  // everything written to standard output
    std::string err;  // and to standard error, where quendal writes nothing
    int status = -1;  // exit status, when the process exited
    int signal = 0;   // the signal that ended it, or 0
};

// Runs program with args in cwd (stdin from /dev/null) and waits for it.
inline RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                             const std::filesystem::path& cwd) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0) return {};
    if (pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult result;
    // Both pipes are drained together so that neither can fill up and stall
    // the child.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    char buffer[65536];
    while (open_pipes > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    return result;
}

inline RunResult run_quendal(const std::filesystem::path& cwd,
                             const std::vector<std::string>& args) {
    return run_program(QUENDAL_BIN, args, cwd);
}

// A command for /bin/sh, run in cwd (by default the test's own directory).
inline RunResult run_shell(const std::string& command,
                           const std::filesystem::path& cwd = std::filesystem::current_path()) {
    return run_program("/bin/sh", {"-c", command}, cwd);
}

// Runs command (its program looked up on PATH) as the unprivileged user
// nobody: through setpriv when this process is root, which reads and writes
// any file whatever its permissions; as it is for anyone else.
inline RunResult run_unprivileged(std::vector<std::string> command,
                                  const std::filesystem::path& cwd) {
    if (geteuid() == 0)
        command.insert(command.begin(),
                       {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
    const std::string program = command.front();
    command.erase(command.begin());
    return run_program(program, command, cwd);
}

// A copy of program in dir that any user may run: the build tree may lie
// where only its owner may enter (a clone in root's home, say).
inline std::string runnable_copy(const std::string& program, const std::filesystem::path& dir) {
    const std::filesystem::path copy = dir / std::filesystem::path(program).filename();
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(
        copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
    return copy.string();
}

// s as one word for the shell.
inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline bool on_path(const std::string& tool) {
    return run_shell("command -v " + tool + " >/dev/null 2>&1").status == 0;
}

inline const std::string& banner() {
    static const std::string text =
        std::string() + "   \n       --------------------------------------------------------- " +
        "   \n       |               QUENDAL                                 | " +
        "   \n       |                   version 1.01                        | " +
        "   \n       --------------------------------------------------------- \n" +
        // The notice: what the program is, and that it is free software.
        "   \n       quendal turns a dBASE III question bank into test items." +
        "   \n       It is free software, released under the MIT licence:" +
        "   \n       you may use, copy, change and share it freely." +
        "   \n       It comes with no warranty of any kind.\n" +
        "   \n       ---------------------------------------------------------  " +
        "   \n       |                                                       |  " +
        "   \n       |       This program reads a DBASE3 or DBASE3+ file.    |  " +
        "   \n       |       Output is a file of formatted multiple choice   | " +
        "   \n       |       items which can be edited on a word processor.  |  " +
        "   \n       |       To run the program type the program name        |  " +
        "   \n       |       the input dbase file and the output file        |  " +
        "   \n       |       as in this example:                             |  " +
        "   \n       |                                                       |  " +
        "   \n       |                quendal myitems.dbf b:out1             |   " +
        "   \n       |                                                       |  " +
        "   \n       --------------------------------------------------------- \n";
    return text;
}

inline const std::string kUsage =
    "\nYou made an error in calling the program.\n"
    "Should be QUENDAL myinput.dbf myoutput.\n"
    "Incorrect or non-existent file could also cause this.\n";

inline std::string closing(const std::string& output) {
    return "\n\n       ===>   Program is ended.  If successful, output is on  \n              "
           "file " +
           output + "  \n\n";
}
inline std::string cant_open(const std::string& name) {
    return "\nError opening file: Can not open file " + name + ".\n";
}
inline std::string not_dbase(const std::string& name) {
    return "\nError opening file: File " + name + " is not a dBASE III file.\n";
}
inline std::string ends_before(const std::string& name, unsigned long record) {
    return "\nError reading file: File " + name + " ends before record " + std::to_string(record) +
           ".\n";
}

// A question table laid out as quendal reads it: stem, options a) to e),
// the selection mark, the answer.
struct Question {
    std::string stem, a, b, c, d, e;
    std::string mark = "T";
    std::string answer = "a";
    char flag = ' ';
};

inline test_support::TableLayout question_table(const std::vector<Question>& questions,
                                                std::uint8_t mark_width = 1,
                                                std::uint8_t answer_width = 1) {
    // The example's structure, with the mark as a character field and the
    // mark and answer as wide as the test asks.
    test_support::TableLayout s;
    for (const question_bank::Column& c : question_bank::kColumns)
        s.fields.push_back({c.name, 'C', c.width});
    s.fields[question_fields::kMark - 1].length = mark_width;
    s.fields[question_fields::kAnswer - 1].length = answer_width;
    for (const Question& q : questions) {
        std::vector<std::string> values(s.fields.size());
        values[question_fields::kStem - 1] = q.stem;
        const std::string* options[] = {&q.a, &q.b, &q.c, &q.d, &q.e};
        for (int o = 1; o <= question_fields::kOptionCount; ++o)
            values[static_cast<std::size_t>(question_fields::option_field(o) - 1)] =
                *options[o - 1];
        values[question_fields::kMark - 1] = q.mark;
        values[question_fields::kAnswer - 1] = q.answer;
        s.records.push_back(s.record(values, q.flag));
    }
    return s;
}

}  // namespace e2e
