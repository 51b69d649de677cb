// Starting a program from a test and collecting how it ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velotest {

// Starts argv[0] (looked up in PATH) with `environment` ("NAME=value", these
// win over the test's own variables of the same name). Its standard input
// comes from in_fd (/dev/null when -1); its output goes to out_fd and err_fd
// (the test's own when -1). Returns the pid, or -1 when it cannot be started.
pid_t start_program(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int in_fd,
                    int out_fd, int err_fd);

// Waits for the child to end: its exit code, or -1 when a signal ended it.
int wait_exit_code(pid_t pid);

}  // namespace velotest
