/*
 * Maps numeric error codes to fixed English texts. kTable holds one row per code, and a
 * compile-time check proves that each row's code equals its position and that its text fits the
 * caller's buffer. error_row finds a code's row and falls back to row 0 ("NULL") for any code it
 * does not know. error_text serves error_record_code, which fills the engine's error record.
 * vel_error_i2s exports the same lookup to C callers, copying the text into their buffer with a
 * terminator.
 */
#include "error_table.h"

#include <array>
#include <cstring>

#include "vel_common.h"

namespace vel {
namespace {

// One table entry, pairing a code with its literal text, which lives for the whole program.
struct Row {
  int32_t code;
  std::string_view text;
};

// The array size is err::kCount. Rows must appear in code order, because rows_match_codes requires
// kTable[i].code == i. A new code needs a row at its position and a matching increase of
// err::kCount. If rows are left out, the trailing entries are value-initialised with code 0, which
// fails the check for every index above 0.
constexpr std::array<Row, err::kCount> kTable{{
    {err::Null, "NULL"},
    {err::ActionNotFinish, "Action not finish"},
    {err::ActionNotValid, "Action not valid"},
    {err::IndexNotFound, "Index not found"},
    {err::IndexNotValid, "Index not valid"},
    {err::MemoryNotFound, "Memory not found"},
    {err::FileOpenFailure, "File open failure"},
    {err::FileWriteFailure, "File write failure"},
    {err::FileReadFailure, "File read failure"},
    {err::FileCloseFailure, "File close failure"},
    {err::FileNotFound, "File not found"},
    {err::FileNotValid, "File not valid"},
    {err::FileSizeTooLarge, "File size >= buffer_size_max"},
    {err::IpNotValid, "IP not valid"},
    {err::IpPortNotFound, "IP:PORT not found"},
    {err::IpPortAlreadyUse, "IP:PORT already use"},
    {err::IdNotFound, "ID not found"},
    {err::IdAlreadyUse, "ID already use"},
    {err::IdTooLarge, "ID >= VELXML_ID_COUNT_MAX"},
    {err::Timeout, "Timeout"},
    {err::SemaphoreInitFailed, "Semaphore init failed"},
    {err::SemaphorePostFailed, "Semaphore post failed"},
    {err::SemaphoreWaitFailed, "Semaphore wait failed"},
    {err::MutexInitFailed, "Mutex init failed"},
    {err::MutexLockFailed, "Mutex lock failed"},
    {err::MutexUnlockFailed, "Mutex unlock failed"},
    {err::SocketInitFailed, "Socket init failed"},
    {err::SocketCreateFailed, "Socket create failed"},
    {err::SocketConnectFailure, "Socket connect failure"},
    {err::SocketNonblockSetupFailed, "Socket nonblock setup failed"},
    {err::SocketSelectWriteFailure, "Socket select write failure"},
    {err::SocketSelectReadFailure, "Socket select read failure"},
    {err::SocketSelectFailure, "Socket select failure"},
    {err::SocketSelectTimeout, "Socket select timeout"},
    {err::RecvFailed, "Recv failed"},
    {err::SendFailed, "Send failed"},
    {err::Thread0NotExit, "Thread 0 not exit"},
    {err::Thread0CreationFailed, "Thread 0 creation failed"},
    {err::ThreadCreationFailed, "Thread creation failed"},
    {err::ThreadNotExit, "Thread not exit"},
    {err::ThreadNotRun, "Thread not run"},
    {err::CountModulesMax, "Count modules = VEL*_MODULES_MAX"},
    {err::PasswordTooLong, "p_password >= AUTHENTICATE_MAX"},
    {err::UserTooLong, "p_user >= AUTHENTICATE_MAX"},
    {err::CreateXmlParserFailure, "Create XML parser failure"},
    {err::XmlFileNotValid, "XML file not valid"},
    {err::HttpNotFound, "HTTP not found"},
    {err::HttpBadRequest, "HTTP: Bad Request"},
    {err::HttpUnauthorized, "HTTP: Unauthorized"},
    {err::HttpPaymentRequired, "HTTP: Payment Required"},
    {err::HttpForbidden, "HTTP: Forbidden"},
    {err::HttpNotFound404, "HTTP: Not Found"},
    {err::HttpMethodNotAllowed, "HTTP: Method Not Allowed"},
    {err::HttpNotAcceptable, "HTTP: Not Acceptable"},
    {err::HttpProxyAuthenticationRequired, "HTTP: Proxy Authentication Required"},
    {err::HttpRequestTimeout, "HTTP: Request Timeout"},
    {err::HttpConflict, "HTTP: Conflict"},
    {err::HttpGone, "HTTP: Gone"},
    {err::HttpLengthRequired, "HTTP: Length Required"},
    {err::HttpPreconditionFailed, "HTTP: Precondition Failed"},
    {err::HttpRequestEntityTooLarge, "HTTP: Request Entity Too Large"},
    {err::HttpRequestUriTooLong, "HTTP: Request-URI Too Long"},
    {err::HttpUnsupportedMediaType, "HTTP: Unsupported Media Type"},
    {err::HttpRequestedRangeNotSatisfiable, "HTTP: Requested Range Not Satisfiable"},
    {err::HttpExpectationFailed, "HTTP: Expectation Failed"},
    {err::HttpInternalServerError, "HTTP: Internal Server Error"},
    {err::HttpNotImplemented, "HTTP: Not Implemented"},
    {err::HttpBadGateway, "HTTP: Bad Gateway"},
    {err::HttpServiceUnavailable, "HTTP: Service Unavailable"},
    {err::HttpGatewayTimeout, "HTTP: Gateway Timeout"},
    {err::HttpVersionNotSupported, "HTTP Version Not Supported"},
    {err::HttpUnknown, "HTTP unknown"},
    {err::NumberNotInRange, "Number not in range"},
    {err::UnknownValue, "Unknown value"},
    {err::NoData, "No data"},
    {err::BufferIsFull, "Buffer is full"},
    {err::ChecksumIsFailure, "Checksum is failure"},
    {err::MemoryForPageNotAlloc, "Memory for page not alloc"},
    {err::MemoryForBufferNotAlloc, "Memory for buffer not alloc"},
    {err::TeaAuthorizationFailure, "TEA authorization failure"},
    {err::ModulUseMoreSomewhere, "Modul use more somewhere"},
    {err::LengthTooLarge, "Length > LENGTH_MAX"},
    {err::SocketReuseaddrSetupFailed, "Socket reuseaddr setup failed"},
    {err::SocketSndbufSetupFailed, "Socket sndbuf setup failed"},
    {err::SocketMaxsegSetupFailed, "Socket maxseg setup failed"},
    {err::AssertPointerIsNull, "Assert: Pointer is NULL"},
    {err::ServerCreateFailed, "Server create failed"},
    {err::ClientConnectFailed, "Client connect failed"},
    {err::SocketLingerSetupFailed, "Socket linger setup failed"},
    {err::ResolveAddressFailed, "Resolve address failed"},
}};

// Besides the order, the check requires each text to be shorter than VEL_ERROR_TEXT_MAX, so the
// text plus its terminator fits a buffer of VEL_ERROR_TEXT_MAX bytes.
constexpr bool rows_match_codes() {
  for (int i = 0; i < err::kCount; ++i) {
    if (kTable[i].code != i || kTable[i].text.size() >= VEL_ERROR_TEXT_MAX) return false;
  }
  return true;
}
static_assert(rows_match_codes(), "every row's code equals its index and its text fits the i2s buffer");

}  // namespace

// A linear search over the codes instead of indexing, so a negative or too-large code cannot read
// outside the table. For example, error_row(-5) and error_row(err::kCount) both return 0.
int error_row(int32_t code) {
  for (int i = 0; i < err::kCount; ++i) {
    if (kTable[i].code == code) return i;
  }
  return 0;
}

// An unknown code yields "NULL", the text of row 0, so the result is never empty.
std::string_view error_text(int32_t code) { return kTable[error_row(code)].text; }

}  // namespace vel

// text must have room for VEL_ERROR_TEXT_MAX bytes, the bound that rows_match_codes guarantees for
// every row. Like error_text, an unknown index writes "NULL".
extern "C" VEL_API char* vel_error_i2s(int index, char* text) {
  // A null buffer returns null and writes nothing.
  if (text == nullptr) return nullptr;
  const std::string_view row = vel::error_text(index);
  // The string_view carries no terminator, so the length is copied and the terminator is then
  // written at that length.
  std::memcpy(text, row.data(), row.size());
  text[row.size()] = '\0';
  return text;
}
