/*
 * Spawns a program with posix_spawnp. Its environment is built so that the caller's entries
 * replace inherited ones of the same name, and its standard streams are set through spawn file
 * actions. wait_exit_code reaps the process and decodes how it ended. The char* arrays point into
 * argv and env, which stay alive until posix_spawnp returns.
 */
#include "start_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

extern char** environ;

namespace velotest {

namespace {

// The name is the text before the first '='. An entry with no '=' is all name.
std::string_view variable_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Added entries come first. For example, added {"A=1"} and environ {"A=0", "B=2"} give {"A=1",
// "B=2"}.
std::vector<std::string> merged_environment(const std::vector<std::string>& added) {
  std::vector<std::string> result(added);
  for (char** e = environ; *e; ++e) {
    bool overridden = false;
    for (const auto& a : added) overridden = overridden || variable_name(a) == variable_name(*e);
    if (!overridden) result.emplace_back(*e);
  }
  return result;
}

}  // namespace

pid_t start_program(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int in_fd,
                    int out_fd, int err_fd) {
  if (argv.empty()) return -1;
  const auto env = merged_environment(environment);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Without in_fd the child reads /dev/null, never the test's own input.
  if (in_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawnp returns an error number rather than setting errno. Any nonzero result becomes -1.
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int wait_exit_code(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // EINTR retries the wait. Any other failure reports -1.
    if (errno != EINTR) return -1;
  }
  // A process ended by a signal gives -1, the same value as a failed wait.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velotest
