// The message kxsoap send reads from a file: a SOAP envelope, or a message in the transport form
// kxsoap compose writes (header lines, an empty line, the body; multipart/related with its
// attachments included), kept ready to be composed again for sending.
#pragma once

#include <kxsoap/cli/kxCliFiles.h>

#include <map>
#include <memory>
#include <string>

namespace kx {
class TkxAttachmentItem;
class TkxSoapMessage;
}  // namespace kx

namespace kx::cli {

// A request loaded from its file, with the bytes of its attachments, which the message reads
// again each time it is composed (once per authorization leg).
class TCliRequestMessage {
 public:
  TCliRequestMessage();
  TCliRequestMessage(const TCliRequestMessage&) = delete;
  TCliRequestMessage& operator=(const TCliRequestMessage&) = delete;
  ~TCliRequestMessage();

  // Reads Input: a file whose first character (after a byte order mark and blanks) is '<' is an
  // envelope, loaded as LoadMessage loads it; anything else is header lines up to the first
  // empty line (CR LF or LF) and the body, parsed as a received message. SoapAction, when not
  // empty, replaces the action of the file. Errors carry Input's context.
  void Load(TCliIO& IO, const TCliInput& Input, const std::string& SoapAction);

  TkxSoapMessage& Message() { return *FMessage; }

 private:
  std::unique_ptr<TkxSoapMessage> FMessage;
  std::map<const TkxAttachmentItem*, std::string> FAttachments;
};

}  // namespace kx::cli
