// SPDX-License-Identifier: GPL-3.0-or-later
#include "childprocess.h"

#include <QFile>

#include <chrono>
#include <csignal>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program with its standard output on a pipe and measures its total time, the time to its
// first line and its peak memory. The parent reads the pipe until it closes or the limit passes,
// then reaps the child with wait4, which also supplies the memory figure. Passing the limit in
// either phase kills the child with SIGKILL and sets timedOut. If pipe or fork fails, the result
// is returned before started is set.
ChildProcess::Result ChildProcess::run(const QString &program, const QStringList &arguments,
                                       double timeoutSeconds)
{
    Result result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return result;
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    // The pointers are taken once storage has stopped growing, and storage must outlive the execv
    // call that reads them.
    std::vector<char *> argv;
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return result;
    }
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // While the parent held its own write end, read would never report end of file.
    close(pipeFds[1]);
    result.started = true;
    auto elapsed = [&start] { return std::chrono::duration<double>(Clock::now() - start).count(); };

    bool open = true;
    while (open) {
        const double left = timeoutSeconds - elapsed();
        if (left <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fd{pipeFds[0], POLLIN, 0};
        // The added millisecond keeps a remainder such as 0.0004 s from becoming a zero wait that
        // spins.
        if (poll(&fd, 1, int(left * 1000) + 1) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) {
            open = false;
            break;
        }
        if (!result.output.contains('\n') && QByteArray(buffer, got).contains('\n'))
            result.firstLineSeconds = elapsed();
        result.output.append(buffer, got);
    }
    close(pipeFds[0]);

    int status = 0;
    // WNOHANG returns 0 while the child runs; after a kill the call blocks until it is reaped.
    rusage usage{};
    // The output may have closed before the process ended; it still gets the rest of the limit.
    while (wait4(pid, &status, result.timedOut ? 0 : WNOHANG, &usage) == 0) {
        if (elapsed() > timeoutSeconds) {
            result.timedOut = true;
            kill(pid, SIGKILL);
        }
        usleep(2000);
    }
    result.seconds = elapsed();
    result.maxRssKb = usage.ru_maxrss;
    // A child ended by a signal has no exit status, so exitCode keeps its initial value.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}
