/*
 * Tests the socket helpers. It checks the option kinds of socket_set_option on a TCP socket and on
 * descriptor -1, and the poll waits socket_wait and socket_wait_passes on a local socket pair.
 * This includes a waiting thread that ends inside the wait when its running flag is 0. It also
 * checks socket_resolve for a literal address, localhost, and empty or null names.
 */
#include "socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "thread.h"

namespace {

// Reads an int socket option; if getsockopt fails, 0 is returned.
int option(int fd, int level, int name) {
  int value = 0;
  socklen_t size = sizeof value;
  getsockopt(fd, level, name, &value, &size);
  return value;
}

TEST(Socket, OptionKinds) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  for (int kind = 0; kind <= 6; ++kind) EXPECT_EQ(vel::socket_set_option(fd, kind), 0) << kind;
  EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_NODELAY), 1);
  EXPECT_EQ(option(fd, SOL_SOCKET, SO_REUSEADDR), 1);
  EXPECT_GT(option(fd, SOL_SOCKET, SO_SNDBUF), 212992);  // above the system default
  linger lin{};
  socklen_t size = sizeof lin;
  // On, with 0 seconds: closing the socket drops unsent data instead of lingering.
  getsockopt(fd, SOL_SOCKET, SO_LINGER, &lin, &size);
  EXPECT_EQ(lin.l_onoff, 1);
  EXPECT_EQ(lin.l_linger, 0);
  vel::socket_close(fd);

  // A refused option reports -1; kinds that do nothing still succeed.
  for (int kind : {0, 1, 2, 3, 5}) EXPECT_EQ(vel::socket_set_option(-1, kind), -1) << kind;
  // Kinds 4 and 6, and an unknown kind such as 99, report 0 even for descriptor -1. So their
  // success says nothing about the descriptor.
  for (int kind : {4, 6, 99}) EXPECT_EQ(vel::socket_set_option(-1, kind), 0) << kind;
}

class SocketWait : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0); }
  void TearDown() override {
    close(pair[0]);
    close(pair[1]);
  }
  int pair[2];
};

TEST_F(SocketWait, ReportsReadinessOrGivesUp) {
  std::atomic<int> running = 1;
  pollfd fds[] = {{pair[0], POLLIN, 0}};
  // Nothing has been written yet, so both passes end without readiness and the call returns -1.
  EXPECT_EQ(vel::socket_wait_passes(fds, 2, &running, 10), -1);
  ASSERT_EQ(write(pair[1], "x", 1), 1);
  // After one byte is written, a single pass finds the socket readable and returns 0 with revents
  // set to POLLIN.
  EXPECT_EQ(vel::socket_wait(fds, 1, &running), 0);
  EXPECT_EQ(fds[0].revents, POLLIN);
  // A null running flag is accepted. The byte is still unread, so readiness is reported again.
  EXPECT_EQ(vel::socket_wait(fds, 1, nullptr), 0);
  EXPECT_EQ(vel::socket_wait_passes(fds, 0, &running, 10), -1);  // no attempt at all
}

// The thread body captures nothing, so it reaches its flag, result and descriptor through these
// globals.
std::atomic<int> engine_running = 0;
std::atomic<int> wait_returned = 0;
int wait_fd = -1;

TEST_F(SocketWait, StoppedEngineEndsWaitingThread) {
  // The running flag is 0 from the start, and the other end of the pair never writes, so only the
  // flag can end this wait of up to 1000 passes.
  engine_running = 0;
  wait_returned = 0;
  wait_fd = pair[0];
  vel::ThreadHandle handle = vel::thread_create([] {
    pollfd fds[] = {{wait_fd, POLLIN, 0}};
    vel::socket_wait_passes(fds, 1000, &engine_running, 10);
    wait_returned = 1;
  });
  ASSERT_NE(handle, nullptr);
  // thread_join is retried until it reports success.
  while (vel::thread_join(handle) != 0) {
  }
  EXPECT_EQ(wait_returned, 0);  // the thread ended inside the wait
}

TEST(Socket, Resolve) {
  char out[16] = "unchanged";
  // 16 bytes fit the longest dotted IPv4 text, 15 characters, plus its terminator.
  EXPECT_EQ(vel::socket_resolve("127.0.0.1", out), 0);
  EXPECT_STREQ(out, "127.0.0.1");
  EXPECT_EQ(vel::socket_resolve("localhost", out), 0);
  EXPECT_STREQ(out, "127.0.0.1");
  EXPECT_EQ(vel::socket_resolve("", out), -1);
  EXPECT_EQ(vel::socket_resolve(nullptr, out), -1);
}

}  // namespace
