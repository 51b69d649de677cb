// The device component's state machine: one device, one outstanding
// operation at a time, each operation one call of the XML access API.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "sdk_error.h"
#include "velxml.h"

namespace veloapi {

struct TZuDuvCallbacks;

// Operation kinds, as carried by error events.
enum TZuDuvKind : int32_t {
  kOpen = 0,
  kClose = 1,
  kValues = 2,
  kSetup = 3,
  kSendSetup = 4,
  kBinaryOutput = 5,
  kSensorLimits = 6,
  kName = 7,
  kCalibration = 8,
};

// States: 0 closed, 1 ready, 2 values requested, 3 setup requested, 4 setup
// document being sent, 5-8 a set operation of the same kind being sent.
enum TZuDuvState : int32_t { kClosed = 0, kReady = 1 };

class TZuDuvCustom {
 public:
  // Results besides 0 and -1 (the API refused; its error record tells why).
  static constexpr int32_t kWrongState = -2;
  static constexpr int32_t kNotStarted = -3;  // the module did not run within 2 seconds
  static constexpr int32_t kFileOpen = -5;
  static constexpr int32_t kNoMemory = -6;
  static constexpr int32_t kFileRead = -7;
  static constexpr int32_t kBadStructure = -8;

  TZuDuvCustom();
  virtual ~TZuDuvCustom();
  TZuDuvCustom(const TZuDuvCustom&) = delete;
  TZuDuvCustom& operator=(const TZuDuvCustom&) = delete;

  std::string Host = "192.168.1.99";
  int32_t Port = 80;
  std::string User;
  std::string Password;

  virtual int32_t Open();
  virtual int32_t Close();
  virtual int32_t GetValues();
  virtual int32_t GetSetup();
  virtual int32_t SendSetupText(const char* document, int32_t length);
  int32_t LoadValues(const char* document, int32_t length);
  int32_t SetBinaryOutput(uint32_t id, uint32_t value);
  int32_t SetSensorLimits(uint32_t id, double minimum, double maximum);
  int32_t SetName(uint32_t id, const std::string& name);
  int32_t SetCalibration(uint32_t id, double value);

  int32_t State() const { return state_; }
  int32_t Module() const { return module_; }
  // From the module's error record, or the library's (slot 0) when `library_wide`.
  void LastError(TSdkError& target, bool library_wide) const;
  int32_t SaveSetupToFile(const std::string& path);
  // Sends a setup file; with `filter` the device's setup must be cached and
  // sensor entries the device does not have are left out.
  int32_t SendSetupFile(const std::string& path, bool filter);

 protected:
  // Called on the API's worker thread; the records are null when the action failed.
  virtual void DoConnected();
  virtual void DoValues(const velxml_values* values, const velxml_values_counts* counts);
  virtual void DoSetup(const velxml_setup* setup, const velxml_setup_counts* counts);
  virtual void DoSetupSent(const velxml_setup* setup, const velxml_setup_counts* counts);

  void SetState(int32_t state) { state_ = state; }
  // Closes the module so that no further callback arrives.
  void CloseModule();

 private:
  friend struct TZuDuvCallbacks;
  int32_t SendSet(int32_t state, const std::string& document);
  // Moves from ready to `state` and makes the request; back to ready when it is refused.
  int32_t Start(int32_t state, const std::function<int32_t()>& request);

  int32_t module_ = -1;
  std::atomic<int32_t> state_{kClosed};
};

}  // namespace veloapi
