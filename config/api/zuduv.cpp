/*
 * Raises the component's events. Direct calls such as Open, Close and the requests raise Opened,
 * Closed or RequestPosted for 0 and Error for -1 at once, on the caller's thread. Worker-thread
 * callbacks instead build a payload, set the state back to ready and post the payload through the
 * owner thread. Deliver then maps the message id to a slot and raises it, but only while the
 * component is still in the live set that the constructor and destructor keep under a lock.
 */
#include "zuduv.h"

#include <cstring>
#include <mutex>
#include <set>

namespace veloapi {

namespace {

// Components that exist: a message that outlives its component is dropped.
std::mutex live_lock;
std::set<const TZuDuv*> live;

}  // namespace

TZuDuv::TZuDuv(TOwnerThread& owner_thread) : owner_thread_(owner_thread) {
  std::lock_guard hold(live_lock);
  live.insert(this);
}

TZuDuv::~TZuDuv() {
  CloseModule();  // no callback may reach this object while it is taken apart
  std::lock_guard hold(live_lock);
  live.erase(this);
}

void TZuDuv::Raise(const std::unique_ptr<TEventCustom>& slot, TEventArgs& args) {
  // Each argument type derived from TSdkSimpleEventArgs gets this component as Sender just before
  // the handler runs, so posted payloads carry no sender until they are delivered.
  if (auto* simple = dynamic_cast<TSdkSimpleEventArgs*>(&args)) simple->Sender = this;
  if (slot) slot->Invoke(args);
}

void TZuDuv::RaiseSimple(const std::unique_ptr<TEventCustom>& slot) {
  TSdkSimpleEventArgs args;
  Raise(slot, args);
}

namespace {

void FillError(TSdkErrorEventArgs& args, int32_t kind, const TSdkError& error) {
  args.Kind = kind;
  args.Code = error.Code;
  args.SysErrno = error.SysErrno;
  args.Message = error.Message;
  args.Detail = error.Detail;
}

}  // namespace

void TZuDuv::RaiseError(int32_t kind, bool library_wide) {
  TSdkError error;
  LastError(error, library_wide);
  TSdkErrorEventArgs args;
  FillError(args, kind, error);
  Raise(Error, args);
}

int32_t TZuDuv::Announce(int32_t result, const std::unique_ptr<TEventCustom>& done, int32_t kind,
                         bool library_wide) {
  if (result == 0) RaiseSimple(done);
  // Other results, such as kWrongState or kNotStarted, raise no event and only go back to the
  // caller.
  if (result == -1) RaiseError(kind, library_wide);
  return result;
}

// Open asks for the library-wide error record (slot 0), while the other operations ask for the
// module's own record.
int32_t TZuDuv::Open() { return Announce(TZuDuvCustom::Open(), Opened, kOpen, true); }

int32_t TZuDuv::Close() { return Announce(TZuDuvCustom::Close(), Closed, kClose, false); }

int32_t TZuDuv::GetValues() { return Announce(TZuDuvCustom::GetValues(), RequestPosted, kValues, false); }

int32_t TZuDuv::GetSetup() { return Announce(TZuDuvCustom::GetSetup(), RequestPosted, kSetup, false); }

int32_t TZuDuv::SendSetupText(const char* document, int32_t length) {
  return Announce(TZuDuvCustom::SendSetupText(document, length), RequestPosted, kSendSetup, false);
}

void TZuDuv::Post(int32_t message, std::unique_ptr<TEventArgs> payload) {
  owner_thread_.Post(TZuDuvMessage{this, message, std::move(payload)});
}

void TZuDuv::PostError(int32_t kind) {
  TSdkError error;
  LastError(error, false);
  auto args = std::make_unique<TSdkErrorEventArgs>();
  FillError(*args, kind, error);
  Post(kErrorMessage, std::move(args));
}

void TZuDuv::PostSetup(int32_t message, const velxml_setup& setup, const velxml_setup_counts& counts) {
  auto args = std::make_unique<TZuDuvSetupEventArgs>();
  args->Setup = setup;
  args->Counts = counts;
  char address[16] = {};
  velxml_get_module(Module(), address, &args->Port);
  args->Address.assign(address, strnlen(address, sizeof address));
  // The state is copied before it is reset, so the payload keeps the operation that produced the
  // answer, for example kSendSetup or kName.
  args->State = State();
  // Ready before the event is posted: its handler may start the next operation at once.
  SetState(kReady);
  Post(message, std::move(args));
}

void TZuDuv::DoConnected() {
  auto args = std::make_unique<TZuDuvConnectedEventArgs>();
  args->State = State();
  Post(kConnectedMessage, std::move(args));
}

void TZuDuv::DoValues(const velxml_values* values, const velxml_values_counts* counts) {
  // Ready is set before either post, also on failure, so an Error handler may start a new request.
  SetState(kReady);
  if (!values || !counts) return PostError(kValues);
  auto args = std::make_unique<TZuDuvValuesEventArgs>();
  args->Values = *values;
  args->Counts = *counts;
  char address[16] = {};
  velxml_get_module(Module(), address, &args->Port);
  args->Address.assign(address, strnlen(address, sizeof address));
  Post(kValuesMessage, std::move(args));
}

void TZuDuv::DoSetup(const velxml_setup* setup, const velxml_setup_counts* counts) {
  if (setup && counts) return PostSetup(kSetupMessage, *setup, *counts);
  SetState(kReady);
  PostError(kSetup);
}

void TZuDuv::DoSetupSent(const velxml_setup* setup, const velxml_setup_counts* counts) {
  if (setup && counts) return PostSetup(kSetupSentMessage, *setup, *counts);
  int32_t state = State();
  SetState(kReady);
  // A failed answer to a set operation (states 5 to 8) reports that operation's kind, so state 7
  // gives an Error of kind kName. Any other state gives kSendSetup.
  PostError(state >= kBinaryOutput && state <= kCalibration ? state : kSendSetup);
}

void TZuDuv::Deliver(TZuDuvMessage message) {
  if (message.Id < kConnectedMessage || message.Id > kErrorMessage || !message.Component || !message.Payload)
    return;
  {
    std::lock_guard hold(live_lock);
    if (!live.count(message.Component)) return;
  }
  TZuDuv& component = *message.Component;
  const std::unique_ptr<TEventCustom>* slots[] = {&component.Connected, &component.ValuesReceived,
                                                  &component.SetupReceived, &component.SetupSent,
                                                  &component.Error};
  // Ids 1024 to 1028 map in order to the five slots: kSetupSentMessage (1027) minus 1024 is index
  // 3, which is SetupSent. The range check above keeps the index within 0 to 4.
  component.Raise(*slots[message.Id - kConnectedMessage], *message.Payload);
}

}  // namespace veloapi
