// NTLM and Negotiate values leg by leg against a real GSSAPI acceptor (gss-ntlmssp with a user
// file), the identity's domain forms, and the loader's errors.
#include <kxsoap/auth/kxSspiAuth.h>
#include <kxsoap/platform/sspi/kxSspiApi.h>

#include <kxsoap/text/kxEncoder.h>

#include <gssapi/gssapi.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <fstream>

namespace kx {
namespace {

gss_OID_desc NtlmOid = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};
gss_OID_desc SpnegoOid = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};

// The server side: accepts tokens and answers with its own.
class Acceptor {
 public:
  explicit Acceptor(gss_OID Mech) {
    OM_uint32 minor;
    gss_OID_set_desc mechs = {1, Mech};
    gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs, GSS_C_ACCEPT, &FCred, nullptr,
                     nullptr);
  }
  ~Acceptor() {
    OM_uint32 minor;
    if (FCtx != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &FCtx, GSS_C_NO_BUFFER);
    if (FCred != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &FCred);
  }
  // Returns the reply token; Major tells how the acceptor fared.
  std::string Step(const std::string& Token, OM_uint32& Major) {
    OM_uint32 minor;
    gss_buffer_desc in = {Token.size(), const_cast<char*>(Token.data())};
    gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
    gss_name_t src = GSS_C_NO_NAME;
    Major = gss_accept_sec_context(&minor, &FCtx, FCred, &in, GSS_C_NO_CHANNEL_BINDINGS, &src,
                                   nullptr, &out, nullptr, nullptr, nullptr);
    std::string reply(static_cast<char*>(out.value), out.length);
    gss_release_buffer(&minor, &out);
    if (Major == GSS_S_COMPLETE && src != GSS_C_NO_NAME) {
      gss_buffer_desc display;
      gss_display_name(&minor, src, &display, nullptr);
      Client.assign(static_cast<char*>(display.value), display.length);
      gss_release_buffer(&minor, &display);
    }
    if (src != GSS_C_NO_NAME) gss_release_name(&minor, &src);
    return reply;
  }
  std::string Client;

 private:
  gss_cred_id_t FCred = GSS_C_NO_CREDENTIAL;
  gss_ctx_id_t FCtx = GSS_C_NO_CONTEXT;
};

std::string Decode(const std::string& Base64) {
  TkxByteArray b = TkxEncoder::DecodeTextToBytes(Base64, cmBase64);
  return std::string(b.begin(), b.end());
}

class NtlmExchange : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static std::string path = testing::TempDir() + "kx_ntlm_users_" + std::to_string(getpid());
    std::ofstream(path) << "KXDOM:carol:Tr0ub4dor&3\n";
    setenv("NTLM_USER_FILE", path.c_str(), 1);
  }

  // Runs the client legs through Authorize; returns whether the acceptor authenticated.
  static bool Exchange(const std::string& Scheme, gss_OID Mech, const std::string& User,
                       const std::string& Password, std::string* Client, int* Legs) {
    TkxHttpNtlmAuthorization auth;
    Acceptor acceptor(Mech);
    TkxUrl url = ParseUrl("http://localhost/protected");
    std::string serverToken;
    OM_uint32 major = GSS_S_CONTINUE_NEEDED;
    *Legs = 0;
    for (int leg = 0; leg < 4 && major == GSS_S_CONTINUE_NEEDED; ++leg) {
      TStringList challenges;
      challenges.Add(serverToken.empty()
                         ? Scheme
                         : Scheme + " " + TkxEncoder::EncodeTextSingleLine(serverToken, cmBase64));
      auth.Authorize(url, "GET", User, Password, challenges, 7);
      ++*Legs;
      std::string value = auth.AuthorizationValue();
      if (leg == 0) {
        EXPECT_TRUE(auth.NeedsNewConnection());
        EXPECT_EQ(auth.Contexts().IndexOf("7"), 0);
      }
      EXPECT_EQ(value.rfind(Scheme + " ", 0), 0u) << value;
      serverToken = acceptor.Step(Decode(value.substr(Scheme.size() + 1)), major);
    }
    if (Client) *Client = acceptor.Client;
    return major == GSS_S_COMPLETE;
  }
};

TEST_F(NtlmExchange, NtlmAuthenticatesDomainUser) {
  std::string client;
  int legs = 0;
  EXPECT_TRUE(Exchange("NTLM", &NtlmOid, "KXDOM\\carol", "Tr0ub4dor&3", &client, &legs));
  EXPECT_EQ(legs, 2);
  EXPECT_NE(client.find("carol"), std::string::npos) << client;
}

TEST_F(NtlmExchange, NegotiateThroughSpnego) {
  std::string client;
  int legs = 0;
  EXPECT_TRUE(Exchange("Negotiate", &SpnegoOid, "KXDOM/carol", "Tr0ub4dor&3", &client, &legs));
  EXPECT_NE(client.find("carol"), std::string::npos) << client;
}

TEST_F(NtlmExchange, WrongPasswordFails) {
  int legs = 0;
  EXPECT_FALSE(Exchange("NTLM", &NtlmOid, "KXDOM\\carol", "nope", nullptr, &legs));
}

TEST(NtlmAuthorization, BadServerTokenKeepsTheContext) {
  TkxHttpNtlmAuthorization auth;
  TStringList first;
  first.Add("NTLM");
  auth.Authorize(ParseUrl("http://localhost/"), "GET", "KXDOM\\carol", "x", first, 3);
  TStringList bad;
  bad.Add("NTLM ***not base64***");
  EXPECT_THROW(auth.Authorize(ParseUrl("http://localhost/"), "GET", "KXDOM\\carol", "x", bad, 3),
               EkxEncoderError);
  EXPECT_EQ(auth.Contexts().IndexOf("3"), 0);
  auth.ClearContexts();
  EXPECT_EQ(auth.Contexts().Count(), 0);
  TStringList none;
  none.Add("Basic realm=\"x\"");
  auth.Authorize(ParseUrl("http://localhost/"), "GET", "u", "p", none, 1);
  EXPECT_EQ(auth.AuthorizationValue(), "");
}

TEST(AuthIdentity, DomainForms) {
  struct Case {
    const char* Text;
    const char* Domain;
    const char* User;
  } cases[] = {{"DOM\\user", "DOM", "user"},
               {"DOM/user", "DOM", "user"},
               {"user", "", "user"},
               {"a\\b/c", "a", "b/c"}};
  for (const auto& c : cases) {
    TkxAuthIdentity id(c.Text, "pw");
    EXPECT_EQ(id.Domain(), c.Domain);
    EXPECT_EQ(id.User(), c.User);
    SEC_WINNT_AUTH_IDENTITY_A& r = id.Record();
    EXPECT_EQ(r.Flags, 1u);
    EXPECT_EQ(r.UserLength, std::string(c.User).size());
    EXPECT_EQ(r.Domain == nullptr, std::string(c.Domain).empty());
  }
}

TEST(SspiLoader, MissingLibraryAndMissingEntryPoint) {
  auto saved = SspiLibraryNames();
  SetSspiLibraryNames({"/nonexistent/libnothing.so"});
  try {
    TkxSspi s;
    s.FunctionTable();
    ADD_FAILURE();
  } catch (const EkxSSPIError& e) {
    EXPECT_EQ(e.ErrorCode(), -1);
    EXPECT_STREQ(e.what(), "Could not load the dll (schannel.dll, security.dll or secur32.dll)");
  }
  SetSspiLibraryNames({"libc.so.6"});  // loads, but has no InitSecurityInterfaceA
  try {
    TkxSspi s;
    s.FunctionTable();
    ADD_FAILURE();
  } catch (const EkxSSPIError& e) {
    EXPECT_EQ(e.ErrorCode(), -2);
    EXPECT_STREQ(e.what(), "Could not get security initialization routine");
  }
  SetSspiLibraryNames(saved);
  TkxSspi s;
  EXPECT_NE(s.FunctionTable().InitializeSecurityContextA, nullptr);
  EXPECT_EQ(EkxSSPIError(static_cast<int32_t>(0x12345)).Message(),
            "The unknown error was occured: 12345");
}

// A server's NTLM challenge with an empty target name and the Unicode flag (found by
// fuzz_kxSspiAuth): the NTLM mechanism would write through a null pointer reading it, so it is
// refused as an invalid token, on its own and inside a Negotiate token; the context stays for
// ClearContexts.
std::string EmptyTargetChallenge() {
  std::string m("NTLMSSP\0", 8);
  auto le = [&m](uint32_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) m += static_cast<char>((V >> (8 * i)) & 0xFF);
  };
  le(2, 4);                       // CHALLENGE
  le(0, 2), le(0, 2), le(56, 4);  // empty target name
  le(0xE2898215, 4);              // flags, Unicode among them
  m += std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8) + std::string(8, '\0');
  le(4, 2), le(4, 2), le(56, 4);  // target information: the end of the list only
  m += std::string("\x0a\x00\x63\x45\x00\x00\x00\x0f", 8) + std::string(4, '\0');
  return m;
}

TEST(NtlmAuthorization, EmptyUnicodeTargetIsRefused) {
  const std::string ntlm = EmptyTargetChallenge();
  // SPNEGO's negTokenResp: accept-incomplete, the NTLM mechanism, the NTLM message.
  const std::string inner =
      std::string("\xa0\x03\x0a\x01\x01", 5) +
      std::string("\xa1\x0c\x06\x0a\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a", 14) + "\xa2" +
      static_cast<char>(ntlm.size() + 2) + "\x04" + static_cast<char>(ntlm.size()) + ntlm;
  const std::string spnego = "\xa1" + std::string(1, static_cast<char>(inner.size() + 2)) + "\x30" +
                             static_cast<char>(inner.size()) + inner;
  for (const auto& [scheme, token] :
       {std::pair<std::string, std::string>{"NTLM", ntlm}, {"Negotiate", spnego}}) {
    SCOPED_TRACE(scheme);
    TkxHttpNtlmAuthorization auth;
    TStringList first;
    first.Add(scheme);
    auth.Authorize(ParseUrl("http://localhost/"), "POST", "KXDOM\\carol", "x", first, 5);
    TStringList challenge;
    challenge.Add(scheme + " " + TkxEncoder::EncodeTextSingleLine(token, cmBase64));
    try {
      auth.Authorize(ParseUrl("http://localhost/"), "POST", "KXDOM\\carol", "x", challenge, 5);
      ADD_FAILURE() << "no error";
    } catch (const EkxSSPIError& e) {
      EXPECT_EQ(static_cast<uint32_t>(e.ErrorCode()), 0x80090308u) << e.Message();
    }
    EXPECT_EQ(auth.Contexts().IndexOf("5"), 0);
  }
}

}  // namespace
}  // namespace kx
