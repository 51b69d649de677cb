// Event arguments and handlers of the device component. A handler is bound
// to one window object and one of its member functions; the component owns
// the handlers installed in its slots.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "velxml.h"

namespace veloapi {

class TZuDuvCustom;

struct TEventArgs {
  virtual ~TEventArgs() = default;
};

struct TSdkSimpleEventArgs : TEventArgs {
  TZuDuvCustom* Sender = nullptr;
};

// The state of the component when the device's connection was made.
struct TZuDuvConnectedEventArgs : TSdkSimpleEventArgs {
  int32_t State = 0;
};

struct TZuDuvValuesEventArgs : TSdkSimpleEventArgs {
  velxml_values Values{};
  velxml_values_counts Counts{};
  std::string Address;  // the module's address text as velxml_get_module reports it
  int32_t Port = 0;
};

struct TZuDuvSetupEventArgs : TSdkSimpleEventArgs {
  velxml_setup Setup{};
  velxml_setup_counts Counts{};
  std::string Address;
  int32_t Port = 0;
  int32_t State = 0;  // the component's state when the answer arrived
};

struct TSdkErrorEventArgs : TSdkSimpleEventArgs {
  int32_t Kind = 0;  // the operation kind (0 open ... 8 calibration)
  int32_t Code = 0;  // error table code
  int32_t SysErrno = 0;
  std::string Message;
  std::string Detail;
};

class TEventCustom {
 public:
  virtual ~TEventCustom() = default;
  virtual void Invoke(TEventArgs& args) = 0;
};

// Calls form->method(args) for arguments of the bound type; others are ignored.
template <class TForm, class TArgs>
class EventHandler : public TEventCustom {
 public:
  using Method = void (TForm::*)(TArgs&);
  EventHandler(TForm* form, Method method) : form_(form), method_(method) {}
  void Invoke(TEventArgs& args) override {
    if (auto* typed = dynamic_cast<TArgs*>(&args)) (form_->*method_)(*typed);
  }

 private:
  TForm* form_;
  Method method_;
};

template <class TArgs, class TForm>
std::unique_ptr<TEventCustom> MakeHandler(TForm* form, void (TForm::*method)(TArgs&)) {
  return std::make_unique<EventHandler<TForm, TArgs>>(form, method);
}

}  // namespace veloapi
