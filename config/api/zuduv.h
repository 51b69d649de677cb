// The device component with its events: callbacks of the API's worker
// thread are posted to the owner's thread and raised there.
#pragma once

#include <memory>

#include "owner_thread.h"
#include "zuduv_custom.h"
#include "zuduv_events.h"

namespace veloapi {

class TZuDuv : public TZuDuvCustom {
 public:
  explicit TZuDuv(TOwnerThread& owner_thread);
  ~TZuDuv() override;

  // Event slots; installing a handler hands it to the component.
  std::unique_ptr<TEventCustom> Opened;
  std::unique_ptr<TEventCustom> Closed;
  std::unique_ptr<TEventCustom> RequestPosted;
  std::unique_ptr<TEventCustom> Connected;       // TZuDuvConnectedEventArgs
  std::unique_ptr<TEventCustom> ValuesReceived;  // TZuDuvValuesEventArgs
  std::unique_ptr<TEventCustom> SetupReceived;   // TZuDuvSetupEventArgs
  std::unique_ptr<TEventCustom> SetupSent;       // TZuDuvSetupEventArgs
  std::unique_ptr<TEventCustom> Error;           // TSdkErrorEventArgs
  // Reserved for parse hooks; the component raises neither.
  std::unique_ptr<TEventCustom> Parse;
  std::unique_ptr<TEventCustom> Parsed;

  int32_t Open() override;
  int32_t Close() override;
  int32_t GetValues() override;
  int32_t GetSetup() override;
  int32_t SendSetupText(const char* document, int32_t length) override;

  // Runs on the owner's thread: raises the event of a posted message if its
  // component still exists and a handler is installed. The payload is freed
  // in every case.
  static void Deliver(TZuDuvMessage message);

 protected:
  void DoConnected() override;
  void DoValues(const velxml_values* values, const velxml_values_counts* counts) override;
  void DoSetup(const velxml_setup* setup, const velxml_setup_counts* counts) override;
  void DoSetupSent(const velxml_setup* setup, const velxml_setup_counts* counts) override;

 private:
  void Raise(const std::unique_ptr<TEventCustom>& slot, TEventArgs& args);
  void RaiseSimple(const std::unique_ptr<TEventCustom>& slot);
  void RaiseError(int32_t kind, bool library_wide);
  // Raises `done` for a result of 0 and Error of `kind` for -1.
  int32_t Announce(int32_t result, const std::unique_ptr<TEventCustom>& done, int32_t kind,
                   bool library_wide);
  void PostSetup(int32_t message, const velxml_setup& setup, const velxml_setup_counts& counts);
  void PostError(int32_t kind);
  void Post(int32_t message, std::unique_ptr<TEventArgs> payload);

  TOwnerThread& owner_thread_;
};

}  // namespace veloapi
