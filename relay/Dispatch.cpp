/*
 * Builds the control server's callback, which switches on the message type: log lines and the
 * connect and end events of sessions are written to the log, while commands are decoded and handed
 * to the relay socket together with the server, the session's serial and its peer address. Other
 * types are ignored, and every case returns 0.
 */
#include "Dispatch.h"

#include <string>

#include "Local.pb.h"
#include "Log.h"
#include "UdpsNew.h"
#include "veloctrl/Control/Custom/Server.h"
#include "veloctrl/Control/Messages.h"

namespace relay {

veloctrl::TCustom::Callback MakeDispatch(TUdpsNew& udps) {
  // The relay socket is captured by reference, so it must outlive the callback.
  return [&udps](veloctrl::TCustom& owner, std::uint16_t type, veloctrl::ByteView body,
                 veloctrl::TSession& session) -> int {
    switch (type) {
      case veloctrl::kLogLine: {
        // A client's text is logged as it is, never used as a format.
        const std::string text(veloctrl::LogLineText(body));
        Log(LogClass::Information, "%s", text.c_str());
        break;
      }
      case veloctrl::kConnected: {
        veloctrlproto::TConStatus status;
        veloctrl::DecodeMessage(status, body);
        Log(LogClass::Information, "* CONNECT: %s", status.url().c_str());
        break;
      }
      case veloctrl::kEnded: {
        veloctrlproto::TConStatus status;
        veloctrl::DecodeMessage(status, body);
        Log(LogClass::Information, "* DONE: %s => (%d) %s", status.url().c_str(), status.code(),
            status.text().c_str());
        break;
      }
      case veloctrl::kCommand: {
        // Acted upon with whatever decoded, even when a required field is missing.
        udpsproto::TCommand command;
        veloctrl::DecodeMessage(command, body);
        const auto& address = session.address();
        // The owner is treated as the control server that the callback is installed on.
        udps.HandleCommand({static_cast<veloctrl::TServer*>(&owner), session.serial(), address.host,
                            static_cast<unsigned>(address.port)},
                           command);
        break;
      }
      default:
        break;
    }
    return 0;
  };
}

}  // namespace relay
