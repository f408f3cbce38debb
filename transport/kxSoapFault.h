// The SOAP Fault of a received message, read into fields (SOAP 1.1 and 1.2).
#pragma once

#include <kxsoap/soap/kxSoapTypes.h>

#include <string>
#include <vector>

namespace kx {

// The fields of a SOAP Fault. SOAP 1.1 fills Code (faultcode), Reason (faultstring), Role
// (faultactor) and Detail; SOAP 1.2 fills Code (Code/Value), Subcodes (each Subcode/Value,
// outermost first), Reason (the first Reason/Text) with its ReasonLang, Node, Role and Detail.
// Codes are the qualified names as written ("soap:Server"); Detail is the detail element's
// content as XML text.
struct TkxSoapFault {
  bool Present = false;
  TkxSoapVersion Version = svSoap1_1;
  std::string Code;
  std::vector<std::string> Subcodes;
  std::string Reason;
  std::string ReasonLang;
  std::string Node;
  std::string Role;
  std::string Detail;

  // Reads the Fault of an envelope's Body (its first element child, in the envelope's
  // namespace). False, with the fields empty, when the text is no SOAP envelope or its Body
  // holds no Fault: a response that is not XML is not an error here.
  bool Read(const std::string& EnvelopeText);
};

}  // namespace kx
