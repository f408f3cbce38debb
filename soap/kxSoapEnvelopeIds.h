// What signing with default references needs to know of an envelope before the message writes
// into it, read without a tree of the Body; and the Ids the command-line tool and the workbench
// give what they write and sign without being told.
#pragma once

#include <string>
#include <vector>

namespace kx {

class TkxXmlSecurityConfig;

// The Id a Body without one gets, the Id of a written timestamp, and the prefix of the Ids of
// signed addressing headers ("WSA-1", "WSA-2", ...).
inline constexpr const char* DefaultSoapBodyId = "Body-1";
inline constexpr const char* DefaultSoapTimestampId = "TS-1";
inline constexpr const char* DefaultSoapAddressingIdPrefix = "WSA-";

// The Ids and header items of an envelope that decide its default references. Elements are found
// as the message finds them: the first Header, Security and Body child by local name.
struct TkxSoapEnvelopeIds {
  std::string BodyUtilityId;  // the Body's wsu:Id (any prefix bound to the utility namespace)
  std::string BodyPlainId;    // the Body's attribute named IdName, as getAttribute reads it
  bool HasTimestamp = false;  // the Security header has a wsu:Timestamp
  std::vector<std::string> AddressingHeaders;  // local names of the Header's wsa: elements
};

// Reads them from the envelope's event stream, which stops once the first Header has ended and
// the first Body has begun. A text the parser refuses before that point gives an empty result
// (signing it then reports the parse error).
TkxSoapEnvelopeIds ReadSoapEnvelopeIds(const std::string& Text, const TkxXmlSecurityConfig& Config);

}  // namespace kx
