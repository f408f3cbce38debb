// The security-package table over GSSAPI, exercised against a real GSSAPI acceptor: the NTLMSSP
// mechanism (gss-ntlmssp) accepting with a user file, directly and through SPNEGO.
#include <kxsoap/platform/sspi/kxSspiApi.h>

#include <gssapi/gssapi.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace kx;
using namespace kx::sspi;

namespace {

gss_OID_desc NtlmOid = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};
gss_OID_desc SpnegoOid = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};

class SspiExchange : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The acceptor's user database; the mechanism reads it from the environment.
    static std::string path = testing::TempDir() + "ntlm_users_" + std::to_string(getpid());
    std::ofstream(path) << "TESTDOM:alice:S3cret-pass\n";
    setenv("NTLM_USER_FILE", path.c_str(), 1);
  }

  // One acceptor leg: consumes Token, returns the reply; Done when the context is established.
  struct Acceptor {
    gss_cred_id_t Cred = GSS_C_NO_CREDENTIAL;
    gss_ctx_id_t Ctx = GSS_C_NO_CONTEXT;
    std::string Client;
    OM_uint32 LastMajor = 0;
    explicit Acceptor(gss_OID Mech) {
      OM_uint32 minor;
      gss_OID_set_desc mechs = {1, Mech};
      OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs,
                                         GSS_C_ACCEPT, &Cred, nullptr, nullptr);
      EXPECT_FALSE(GSS_ERROR(major)) << "acceptor credentials: " << std::hex << major;
    }
    ~Acceptor() {
      OM_uint32 minor;
      if (Ctx != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &Ctx, GSS_C_NO_BUFFER);
      if (Cred != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &Cred);
    }
    std::string Step(const std::string& Token, bool& Done) {
      OM_uint32 minor;
      gss_buffer_desc in = {Token.size(), const_cast<char*>(Token.data())};
      gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
      gss_name_t src = GSS_C_NO_NAME;
      LastMajor = gss_accept_sec_context(&minor, &Ctx, Cred, &in, GSS_C_NO_CHANNEL_BINDINGS, &src,
                                         nullptr, &out, nullptr, nullptr, nullptr);
      std::string reply(static_cast<char*>(out.value), out.length);
      gss_release_buffer(&minor, &out);
      Done = LastMajor == GSS_S_COMPLETE;
      if (Done && src != GSS_C_NO_NAME) {
        gss_buffer_desc display;
        gss_display_name(&minor, src, &display, nullptr);
        Client.assign(static_cast<char*>(display.value), display.length);
        gss_release_buffer(&minor, &display);
      }
      if (src != GSS_C_NO_NAME) gss_release_name(&minor, &src);
      return reply;
    }
  };

  // Runs a whole exchange with the table; returns the last client status.
  SECURITY_STATUS Exchange(const char* Package, gss_OID AcceptorMech, const char* User,
                           const char* Domain, const char* Password, std::string* Client,
                           int* Legs) {
    SecurityFunctionTableA* t = InitSecurityInterfaceA();
    SEC_WINNT_AUTH_IDENTITY_A id{};
    std::string u = User, d = Domain, p = Password;
    id.User = reinterpret_cast<unsigned char*>(u.data());
    id.UserLength = static_cast<ULONG>(u.size());
    id.Domain = reinterpret_cast<unsigned char*>(d.data());
    id.DomainLength = static_cast<ULONG>(d.size());
    id.Password = reinterpret_cast<unsigned char*>(p.data());
    id.PasswordLength = static_cast<ULONG>(p.size());
    id.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
    CredHandle cred{};
    TimeStamp expiry{};
    SECURITY_STATUS s =
        t->AcquireCredentialsHandleA(nullptr, const_cast<char*>(Package), SECPKG_CRED_OUTBOUND,
                                     nullptr, &id, nullptr, nullptr, &cred, &expiry);
    if (s != SEC_E_OK) return s;
    Acceptor acceptor(AcceptorMech);
    CtxtHandle ctx{};
    std::string serverToken;
    bool serverDone = false;
    *Legs = 0;
    // Legs go on until the acceptor is done and the client has taken its final token (SPNEGO
    // sends one with the mechanism list MIC).
    for (int leg = 0; leg < 6 && !(serverDone && (serverToken.empty() || s == SEC_E_OK)); ++leg) {
      SecBuffer inBuf{static_cast<ULONG>(serverToken.size()), SECBUFFER_TOKEN, serverToken.data()};
      SecBufferDesc in{SECBUFFER_VERSION, 1, &inBuf};
      SecBuffer outBuf{0, SECBUFFER_TOKEN, nullptr};
      SecBufferDesc out{SECBUFFER_VERSION, 1, &outBuf};
      ULONG attrs = 0;
      s = t->InitializeSecurityContextA(&cred, leg == 0 ? nullptr : &ctx,
                                        const_cast<char*>("HTTP/localhost"), 0x1091F, 0, 0,
                                        leg == 0 ? nullptr : &in, 0, &ctx, &out, &attrs, &expiry);
      if (s != SEC_E_OK && s != SEC_I_CONTINUE_NEEDED) break;
      ++*Legs;
      std::string token(static_cast<char*>(outBuf.pvBuffer), outBuf.cbBuffer);
      t->FreeContextBuffer(outBuf.pvBuffer);
      if (serverDone || token.empty()) break;
      serverToken = acceptor.Step(token, serverDone);
      if (GSS_ERROR(acceptor.LastMajor)) {
        s = SEC_E_LOGON_DENIED;
        break;
      }
    }
    if (Client) *Client = acceptor.Client;
    EXPECT_EQ(t->DeleteSecurityContext(&ctx), (ctx.dwLower ? SEC_E_OK : SEC_E_INVALID_HANDLE));
    EXPECT_EQ(t->FreeCredentialsHandle(&cred), SEC_E_OK);
    EXPECT_EQ(t->FreeCredentialsHandle(&cred), SEC_E_INVALID_HANDLE);  // already released
    return serverDone ? s : (s == SEC_E_OK || s == SEC_I_CONTINUE_NEEDED ? SEC_E_LOGON_DENIED : s);
  }
};

TEST_F(SspiExchange, NtlmAuthenticatesAgainstTheAcceptor) {
  std::string client;
  int legs = 0;
  EXPECT_EQ(Exchange("NTLM", &NtlmOid, "alice", "TESTDOM", "S3cret-pass", &client, &legs),
            SEC_E_OK);
  EXPECT_EQ(legs, 2);  // negotiate, then authenticate after the server's challenge
  EXPECT_NE(client.find("alice"), std::string::npos) << client;
}

TEST_F(SspiExchange, NegotiateCarriesNtlmThroughSpnego) {
  std::string client;
  int legs = 0;
  EXPECT_EQ(Exchange("Negotiate", &SpnegoOid, "alice", "TESTDOM", "S3cret-pass", &client, &legs),
            SEC_E_OK);
  EXPECT_NE(client.find("alice"), std::string::npos) << client;
}

TEST_F(SspiExchange, WrongPasswordIsRefused) {
  int legs = 0;
  EXPECT_NE(Exchange("NTLM", &NtlmOid, "alice", "TESTDOM", "wrong", nullptr, &legs), SEC_E_OK);
}

TEST(SspiTable, UnknownPackageAndForeignHandles) {
  SecurityFunctionTableA* t = InitSecurityInterfaceA();
  CredHandle cred{};
  EXPECT_EQ(t->AcquireCredentialsHandleA(nullptr, const_cast<char*>("Digest"), SECPKG_CRED_OUTBOUND,
                                         nullptr, nullptr, nullptr, nullptr, &cred, nullptr),
            SEC_E_SECPKG_NOT_FOUND);
  CredHandle bogus{0x1234, 0x5678};
  CtxtHandle ctx{};
  SecBufferDesc out{SECBUFFER_VERSION, 0, nullptr};
  EXPECT_EQ(t->InitializeSecurityContextA(&bogus, nullptr, nullptr, 0, 0, 0, nullptr, 0, &ctx, &out,
                                          nullptr, nullptr),
            SEC_E_INVALID_HANDLE);
  EXPECT_EQ(t->DeleteSecurityContext(&ctx), SEC_E_INVALID_HANDLE);
  EXPECT_EQ(t->CompleteAuthToken(&ctx, nullptr), SEC_E_INVALID_HANDLE);
}

}  // namespace
