// The enumerations and constant tables of the SOAP message: SOAP versions with their content
// types and envelope namespaces, the protection modes and the timestamp modes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx {

enum TkxSoapVersion : int { svSoap1_1, svSoap1_2 };

enum TkxSoapProtection : int { pmSign, pmEncrypt };
// A set of TkxSoapProtection: bit i stands for the protection of ordinal i.
using TkxSoapProtectionMode = uint32_t;
constexpr TkxSoapProtectionMode ProtectionFlag(TkxSoapProtection Value) { return 1u << Value; }

// tmAutoCreate: the time values (and a username token's nonce) are generated when written.
enum TkxSoapTimestampMode : int { tmManual, tmAutoCreate };

// Sets of receiver settings: rpDefault keeps the checks of a plain verification, rpStrict asks
// for a signed, fresh timestamp.
enum TkxSoapReceiverProfile : int { rpDefault, rpStrict };

// The Content-Type of a single-part message, by SOAP version.
inline constexpr const char* SoapContentTypes[] = {"text/xml", "application/soap+xml"};
// The envelope namespace URI, by SOAP version.
inline constexpr const char* SoapEnvelopeNamespaces[] = {
    "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/2003/05/soap-envelope"};

// Identifiers by ordinal, for persisted properties.
inline const std::vector<std::string>& SoapVersionNames() {
  static const std::vector<std::string> names{"svSoap1_1", "svSoap1_2"};
  return names;
}
inline const std::vector<std::string>& SoapProtectionNames() {
  static const std::vector<std::string> names{"pmSign", "pmEncrypt"};
  return names;
}
inline const std::vector<std::string>& SoapTimestampModeNames() {
  static const std::vector<std::string> names{"tmManual", "tmAutoCreate"};
  return names;
}

}  // namespace kx
