// A small Type=notify service for tests: it reports ready and ends on SIGTERM or SIGINT. With
// --linger SECONDS it keeps running that long after the stop request, like a service slow to stop.
#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  unsigned linger = 0;
  if (argc == 3 && std::strcmp(argv[1], "--linger") == 0) {
    linger = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--linger SECONDS]\n", argv[0]);
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  sd_notify(0, "READY=1");
  int signal = 0;
  sigwait(&stop, &signal);
  sd_notify(0, "STOPPING=1");
  // Further stop requests stay blocked, so the lingering ends only when the time is up.
  for (unsigned left = linger; left > 0;) left = ::sleep(left);
  return 0;
}
