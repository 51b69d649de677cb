#pragma once
// An object that exists exactly while the program runs and that other
// programs may probe: an abstract Unix socket named
// "udps_install_uninstall_mutex". Failing to make it is ignored.

namespace velconfig {

class InstanceMarker {
 public:
  InstanceMarker();
  ~InstanceMarker();
  InstanceMarker(const InstanceMarker&) = delete;
  InstanceMarker& operator=(const InstanceMarker&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace velconfig
