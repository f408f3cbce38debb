// Reading the SOAP Fault of a received envelope that lacks some of its parts: no Body, a SOAP 1.2
// fault without Code, Reason or a Subcode's Value. Such a response reads as far as it goes and
// never raises.
#include <kxsoap/transport/kxSoapFault.h>

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

const std::string Env11 = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">";
const std::string Env12 = "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\">";

TEST(SoapFault, PartsThatAreMissingReadAsEmpty) {
  struct Case {
    const char* Name;
    std::string Text;
    bool Present;
    const char* Code;
    const char* Reason;
  } cases[] = {
      {"1.1 without Body", Env11 + "<s:Header/></s:Envelope>", false, "", ""},
      {"1.2 without Body", Env12 + "</e:Envelope>", false, "", ""},
      {"1.1 fault without children", Env11 + "<s:Body><s:Fault/></s:Body></s:Envelope>", true, "",
       ""},
      {"1.2 fault without Code and Reason",
       Env12 + "<e:Body><e:Fault><e:Node>n</e:Node></e:Fault></e:Body></e:Envelope>", true, "", ""},
      {"1.2 Code without Value, Reason without Text",
       Env12 + "<e:Body><e:Fault><e:Code/><e:Reason/></e:Fault></e:Body></e:Envelope>", true, "",
       ""},
      {"1.2 Subcode without Value",
       Env12 + "<e:Body><e:Fault><e:Code><e:Value>e:Sender</e:Value><e:Subcode/></e:Code>"
               "<e:Reason><e:Text xml:lang=\"en\">r</e:Text></e:Reason></e:Fault></e:Body>"
               "</e:Envelope>",
       true, "e:Sender", "r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TkxSoapFault fault;
    bool read = false;
    ASSERT_NO_THROW(read = fault.Read(c.Text));
    EXPECT_EQ(read, c.Present);
    EXPECT_EQ(fault.Present, c.Present);
    EXPECT_EQ(fault.Code, c.Code);
    EXPECT_EQ(fault.Reason, c.Reason);
  }
  TkxSoapFault fault;
  fault.Read(cases[5].Text);
  EXPECT_EQ(fault.Subcodes, std::vector<std::string>{""});
  EXPECT_EQ(fault.ReasonLang, "en");
}

}  // namespace
}  // namespace kx
