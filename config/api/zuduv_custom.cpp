/*
 * Drives one device module of the XML access library through a small state machine held in state_.
 * Instance counting starts the library with the first component and releases it with the last.
 * Open registers static callbacks with this object as user data; they run on the worker thread and
 * call the virtual Do methods, which return the state to ready. Each request passes through Start,
 * which refuses unless the state is ready, sets the operation's state, and restores ready if the
 * library refuses. The set operations build a one-entry XML document and send it as a setup.
 */
#include "zuduv_custom.h"

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "foreign_sensors.h"
#include "setup_xml.h"
#include "xml_text.h"

namespace veloapi {

namespace {

// The XML access library runs while at least one component exists.
std::mutex instance_lock;
int instance_count = 0;

void CopyCredential(const std::string& text, char (&field)[VELXML_AUTHENTICATE_MAX]) {
  // At most the field's size less one byte is copied, so a longer credential is cut short and the
  // field always stays terminated.
  std::size_t length = text.copy(field, sizeof field - 1);
  field[length] = '\0';
}

std::string OneDecimal(double value) {
  char text[64];
  // Fixed notation with one decimal: 3.14159 gives "3.1" and 12 gives "12.0".
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  return std::string(text, result.ptr);
}

std::string Entry(const std::string& section, const std::string& fields) {
  // Entry("SenSet", "5</ID><Min>1.0</Min>") gives
  // <Root><SenSet><Entry><ID>5</ID><Min>1.0</Min></Entry></SenSet></Root>. The fields text must
  // close the ID tag itself.
  return "<Root><" + section + "><Entry><ID>" + fields + "</Entry></" + section + "></Root>";
}

}  // namespace

// The callbacks of the API, on its worker thread.
struct TZuDuvCallbacks {
  static TZuDuvCustom& Of(void* user_data) { return *static_cast<TZuDuvCustom*>(user_data); }
  static void Connected(int32_t, void* user_data, int32_t) { Of(user_data).DoConnected(); }
  static void Values(int32_t, void* user_data, int32_t, velxml_values* values, velxml_values_counts* counts) {
    Of(user_data).DoValues(values, counts);
  }
  static void Setup(int32_t, void* user_data, int32_t, velxml_setup* setup, velxml_setup_counts* counts) {
    Of(user_data).DoSetup(setup, counts);
  }
  static void SetupSent(int32_t, void* user_data, int32_t, velxml_setup* setup, velxml_setup_counts* counts) {
    Of(user_data).DoSetupSent(setup, counts);
  }
};

TZuDuvCustom::TZuDuvCustom() {
  std::lock_guard hold(instance_lock);
  if (++instance_count == 1) velxml_init();
}

TZuDuvCustom::~TZuDuvCustom() {
  CloseModule();
  std::lock_guard hold(instance_lock);
  if (--instance_count == 0) velxml_uninit();
}

void TZuDuvCustom::CloseModule() {
  // The id and state are reset only when the close succeeds; if it fails, the module id is kept.
  if (module_ >= 0 && velxml_close(module_) == 0) {
    module_ = -1;
    state_ = kClosed;
  }
}

int32_t TZuDuvCustom::Open() {
  if (state_ != kClosed) return kWrongState;
  velxml_settings settings;
  velxml_clr_settings_struct(&settings);
  settings.connect_at_open = 0;
  CopyCredential(User, settings.get_user);
  CopyCredential(Password, settings.get_password);
  CopyCredential(User, settings.set_user);
  CopyCredential(Password, settings.set_password);
  settings.callbacks.on_connect = &TZuDuvCallbacks::Connected;
  settings.callbacks.on_values = &TZuDuvCallbacks::Values;
  settings.callbacks.on_setup = &TZuDuvCallbacks::Setup;
  settings.callbacks.on_send_setup = &TZuDuvCallbacks::SetupSent;
  int32_t id = velxml_open(Host.c_str(), Port, &settings, this);
  if (id < 0) {
    module_ = -1;
    return -1;
  }
  module_ = id;
  // A module that does not reach the running action is closed again and left closed, so Open can
  // be tried once more.
  if (velxml_wait_finish(id, VELXML_ACTION_RUNNING, 2) != 0) {
    velxml_close(id);
    module_ = -1;
    return kNotStarted;
  }
  state_ = kReady;
  return 0;
}

int32_t TZuDuvCustom::Close() {
  if (state_ == kClosed) return kWrongState;
  if (module_ < 0) return 0;
  int32_t result = velxml_close(module_);
  if (result == 0) {
    module_ = -1;
    state_ = kClosed;
  }
  return result;
}

int32_t TZuDuvCustom::Start(int32_t state, const std::function<int32_t()>& request) {
  if (state_ != kReady) return kWrongState;
  state_ = state;  // before the request, so that its completion cannot be overtaken
  if (request() != 0) {
    state_ = kReady;
    return -1;
  }
  return 0;
}

int32_t TZuDuvCustom::GetValues() {
  return Start(kValues, [this] { return velxml_get_values(module_); });
}

int32_t TZuDuvCustom::GetSetup() {
  return Start(kSetup, [this] { return velxml_get_setup(module_); });
}

int32_t TZuDuvCustom::SendSetupText(const char* document, int32_t length) {
  return Start(kSendSetup, [&] { return velxml_send_setup_xml(module_, document, length); });
}

int32_t TZuDuvCustom::LoadValues(const char* document, int32_t length) {
  return Start(kValues, [&] { return velxml_load_values(module_, document, length); });
}

int32_t TZuDuvCustom::SendSet(int32_t state, const std::string& document) {
  return Start(state, [&] {
    return velxml_send_setup_xml(module_, document.c_str(), static_cast<int32_t>(document.size()));
  });
}

int32_t TZuDuvCustom::SetBinaryOutput(uint32_t id, uint32_t value) {
  return SendSet(kBinaryOutput, Entry("BinaryOutSet", std::to_string(id) + "</ID><Value>" +
                                                          std::to_string(value) + "</Value>"));
}

int32_t TZuDuvCustom::SetSensorLimits(uint32_t id, double minimum, double maximum) {
  return SendSet(kSensorLimits, Entry("SenSet", std::to_string(id) + "</ID><Min>" + OneDecimal(minimum) +
                                                    "</Min><Max>" + OneDecimal(maximum) + "</Max>"));
}

int32_t TZuDuvCustom::SetName(uint32_t id, const std::string& name) {
  // Ids 1 to 64 go to BinaryInSet, 151 to 214 go to BinaryOutSet, and all others, such as 100, go
  // to SenSet. The name is escaped so that & or < in it cannot break the document.
  const char* section = id >= 1 && id <= 64      ? "BinaryInSet"
                        : id >= 151 && id <= 214 ? "BinaryOutSet"
                                                 : "SenSet";
  return SendSet(kName, Entry(section, std::to_string(id) + "</ID><Name>" + EscapeXmlText(name) + "</Name>"));
}

int32_t TZuDuvCustom::SetCalibration(uint32_t id, double value) {
  return SendSet(kCalibration,
                 Entry("SenSet", std::to_string(id) + "</ID><Calib>" + OneDecimal(value) + "</Calib>"));
}

void TZuDuvCustom::LastError(TSdkError& target, bool library_wide) const {
  vel_error record{};
  // With no open module, slot 0 is read even when the module's record was asked for.
  velxml_error(library_wide || module_ < 0 ? 0 : module_, &record);
  target.Code = record.code;
  target.SysErrno = record.sys_errno;
  target.Message.assign(record.message, strnlen(record.message, sizeof record.message));
  target.Detail.assign(record.detail, strnlen(record.detail, sizeof record.detail));
}

int32_t TZuDuvCustom::SaveSetupToFile(const std::string& path) {
  if (state_ != kReady) return kWrongState;
  return velxml_get_setup_to_file(module_, path.c_str());
}

int32_t TZuDuvCustom::SendSetupFile(const std::string& path, bool filter) {
  if (state_ != kReady) return kWrongState;
  // The state is taken before the file is read, so no other request can start meanwhile. Every
  // early return goes through fail to give the state back.
  state_ = kSendSetup;
  auto fail = [this](int32_t result) {
    state_ = kReady;
    return result;
  };
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail(kFileOpen);
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);  // fails for a folder
  if (error) return fail(kFileRead);
  // The length reaches the API as int32_t, so a size at or above its maximum is refused before any
  // memory is allocated.
  if (size >= static_cast<std::uintmax_t>(std::numeric_limits<int32_t>::max())) return fail(kNoMemory);
  std::string document;
  try {
    document.resize(size);
  } catch (const std::bad_alloc&) {
    return fail(kNoMemory);
  }
  if (!file.read(document.data(), static_cast<std::streamsize>(size))) return fail(kFileRead);

  if (filter) {
    velxml_setup* setup = nullptr;
    velxml_setup_counts* counts = nullptr;
    // Without a cached setup record, filtering fails with -1 and nothing is sent.
    if (velxml_get_setup_cache(module_, &setup, &counts) != 0 || !setup || !counts) return fail(-1);
    TSetupXml<TSetupXmlBuffer> view(*setup, *counts);
    // Each sensor ID in the file is looked up in the cached record; an entry with ID 12 is erased
    // if no cached entry reads as 12.
    int32_t result = RemoveForeignSensors(document, [&](uint32_t id) { return view.HasSensor(id); });
    if (result < 0) return fail(result);
  }
  if (velxml_send_setup_xml(module_, document.c_str(), static_cast<int32_t>(document.size())) != 0)
    return fail(-1);
  return 0;
}

void TZuDuvCustom::DoConnected() {}

// These base callbacks only free the component for the next operation; TZuDuv overrides them to
// post events.
void TZuDuvCustom::DoValues(const velxml_values*, const velxml_values_counts*) { state_ = kReady; }

void TZuDuvCustom::DoSetup(const velxml_setup*, const velxml_setup_counts*) { state_ = kReady; }

void TZuDuvCustom::DoSetupSent(const velxml_setup*, const velxml_setup_counts*) { state_ = kReady; }

}  // namespace veloapi
