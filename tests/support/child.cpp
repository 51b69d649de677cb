/*
 * Starts a program whose standard output goes to a pipe that a reader thread splits into lines.
 * The lines, a taken flag for each line and an ended flag are shared under mutex_, and every
 * change to them is signalled on changed_. wait_line blocks on that signal until a matching
 * untaken line appears, the output closes or the timeout passes. stop closes the input, sends
 * SIGTERM and calls wait, which reaps the process and joins the reader.
 */
#include "child.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "pipe.h"
#include "start_program.h"

namespace velotest {

Child::Child(std::vector<std::string> argv, std::vector<std::string> environment, bool takes_input) {
  // A child that has ended must not take the test down with SIGPIPE when written to.
  if (takes_input) std::signal(SIGPIPE, SIG_IGN);
  Pipe out;
  std::optional<Pipe> in;
  if (takes_input) in.emplace();
  // When the child gets no input pipe, -1 makes start_program give it /dev/null as standard input.
  pid_ = start_program(argv, environment, in ? in->read_end : -1, out.write_end, -1);
  if (pid_ < 0) throw std::runtime_error("cannot start " + (argv.empty() ? std::string("(nothing)") : argv[0]));
  // The write end is kept for write(). The read end stays in `in`, and the child's end is closed
  // when `in` is destroyed at the end of the constructor.
  if (in) to_child_ = Pipe::release(in->write_end);
  // The write end of out is closed when out goes out of scope here. After that the reader reaches
  // end-of-file as soon as the child's copy closes.
  reader_ = std::thread([this, fd = Pipe::release(out.read_end)] { read_lines(fd); });
}

Child::~Child() { stop(); }

void Child::read_lines(int fd) {
  std::string partial;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    partial.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    std::lock_guard lock(mutex_);
    // For example, partial "ab\ncd" stores "ab" and keeps "cd" for the next read. Text after the
    // last newline at end-of-file is not stored as a line.
    for (std::size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1) {
      lines_.push_back(partial.substr(start, end - start));
      taken_.push_back(false);
    }
    partial.erase(0, start);
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

std::optional<std::string> Child::wait_line(const Match& match, std::size_t from, std::chrono::milliseconds timeout,
                                            bool take) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  // The predicate runs with mutex_ held, so match must not call line_count or lines. An ended
  // child makes the wait return with found still empty.
  changed_.wait_for(lock, timeout, [&] {
    for (std::size_t i = from; i < lines_.size(); ++i) {
      if (taken_[i] || !match(lines_[i])) continue;
      found = lines_[i];
      // With take false this stores false, so nothing changes.
      taken_[i] = take;
      return true;
    }
    return ended_;
  });
  return found;
}

std::size_t Child::line_count() {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

std::vector<std::string> Child::lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

void Child::write(std::string_view text) {
  while (!text.empty()) {
    // SIGPIPE is ignored, so writing to a child that has exited fails here and throws instead of
    // killing the test.
    const ssize_t n = to_child_ < 0 ? -1 : ::write(to_child_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the child takes no input");
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

int Child::stop() {
  // Pipe::close sets to_child_ to -1, so any later write throws.
  Pipe::close(to_child_);
  if (pid_ > 0) ::kill(pid_, SIGTERM);
  return wait();
}

int Child::wait() {
  if (pid_ > 0) {
    exit_code_ = wait_exit_code(pid_);
    // pid_ becomes -1, so a later stop sends no signal and later calls return the stored exit
    // code.
    pid_ = -1;
  }
  if (reader_.joinable()) reader_.join();
  return exit_code_;
}

}  // namespace velotest
