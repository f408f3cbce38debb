// The SOAP message component: one SOAP message as a request document of XML and attachment
// parts, with the settings and companions of WS-Security signing (security configuration,
// signature and key descriptions, timestamp, username token, WS-Addressing headers), and the
// receiver's side: verification, decryption and the protection mode in both directions.
//
//   kx::TkxSoapMessage message;
//   message.LoadEnvelope(lines, "urn:action");            // one XML part; version from the text
//   message.Signatures().Add()->References().Add()->SetURI("#body");
//   message.OnGetSigningCertificate = ...;                 // supplies the signer's certificate
//   message.SignMessage();
//   const kx::TStringList& signedText = message.RequestSource();
#pragma once

#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxTrustPolicy.h>
#include <kxsoap/platform/rtl/rtlStringList.h>
#include <kxsoap/request/kxHttpRequest.h>
#include <kxsoap/soap/kxSoapHeaderItems.h>
#include <kxsoap/soap/kxSoapMessageHeader.h>
#include <kxsoap/soap/kxSoapMessageParts.h>
#include <kxsoap/soap/kxSoapSecurityInfo.h>
#include <kxsoap/soap/kxSoapTypes.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kx {

class TkxSoapReplayCache;
class TkxXmlEncryptedKey;
class TkxXmlKeyInfo;
class TkxXmlSignature;
class TkxXmlSignReference;

// The signing certificate request. The certificate stays owned by whoever supplies it and must
// stay valid until SignMessage returns.
using TkxGetSoapSigningCertificateEvent = std::function<void(
    TkxSoapMessage& Sender, TkxXmlKeyInfo* AKeyInfo, TkxCertificate*& ACertificate,
    TkxCertificateList& AExtraCerts, bool& Handled)>;
// A certificate request that also offers a certificate store name and location.
using TkxGetSoapCertificateEvent = std::function<void(
    TkxSoapMessage& Sender, TkxXmlKeyInfo* AKeyInfo, TkxCertificate*& ACertificate,
    TkxCertificateList& AExtraCerts, std::string& AStoreName,
    TkxCertificateStoreLocation& AStoreLocation, bool& Handled)>;
// Asks for the stream of an attachment: its bytes for composing, or the stream to receive them.
using TkxGetAttachmentEvent =
    std::function<void(TkxSoapMessage& Sender, TkxAttachmentItem& AItem,
                       const std::string& AContentID, std::unique_ptr<TStream>& AData)>;
// An attachment has been received completely; AData is the receiving stream, rewound.
using TkxAttachmentSavedEvent = std::function<void(TkxSoapMessage& Sender, TkxAttachmentItem& AItem,
                                                   const std::string& AContentID, TStream& AData)>;

// The algorithms a receiver accepts, each list by exact URI (an empty list: every algorithm the
// algorithm table supports), and the smallest RSA key of its own it decrypts with.
struct TkxSoapAlgorithmPolicy {
  std::vector<std::string> SignatureMethods;
  std::vector<std::string> DigestMethods;
  std::vector<std::string> KeyTransportMethods;
  std::vector<std::string> ContentEncryptionMethods;
  int MinRsaKeyBits = 0;  // the recipient's RSA key on decryption; 0: any size

  // Default: every list empty, any key size. Strict: the table's methods without SHA-1 digests,
  // rsa-sha1, rsa-1_5 key transport and the CBC ciphers, and RSA keys of at least 2048 bits.
  static TkxSoapAlgorithmPolicy ForProfile(TkxSoapReceiverProfile Profile);
  // Whether List (one of the lists above) accepts Uri.
  static bool Allows(const std::vector<std::string>& List, const std::string& Uri);
  bool operator==(const TkxSoapAlgorithmPolicy&) const = default;
};

// How the last VerifyMessage read the message: not yet, as a whole DOM, as a stream, or as a
// DOM after the stream met something it does not handle (see VerifyMessage).
enum TkxVerifyMethod { vmNone, vmDom, vmStream, vmStreamFallback };

// One SOAP message: a request document whose items are SOAP parts, composed as a plain SOAP
// body (one XML part) or as multipart/related (with attachments), with the SOAP 1.1 / 1.2
// version rules for the content type and the SOAPAction field, and the settings that signing
// uses. Every change of an owned object reaches the request document's change handling.
class TkxSoapMessage : public TkxHttpRequest {
 public:
  explicit TkxSoapMessage(TComponent* AOwner = nullptr);
  ~TkxSoapMessage() override;

  void DefineProperties(TFiler& Filer) override;

  // Replaces the whole content by one XML part holding the lines joined with CR LF; the
  // version comes from the text, the header's content type from the version, and SOAPAction
  // is kept for SOAP 1.1 only. The text is not parsed here.
  void LoadEnvelope(const TStringList& AEnvelope, const std::string& ASoapAction);
  // The same for an envelope's text as read (a file's bytes): its line breaks become CR LF and
  // a last line gets one, as LoadEnvelope with a list of its lines does, and the text itself
  // becomes the part's (taken by value: a moved-in envelope is neither split into lines nor
  // copied).
  void LoadEnvelopeText(std::string AEnvelope, const std::string& ASoapAction);
  // Appends an XML part with that text; SoapVersion follows the text. (Taken by value: a
  // temporary text is moved into the part, not copied.)
  TkxXmlItem* AddXmlPart(std::string AXmlText);
  // Appends an empty attachment part.
  TkxAttachmentItem* AddAttachmentPart();
  // The envelope part: the first item that is an XML part, or nullptr.
  TkxXmlItem* FirstXmlPart() const;
  // True when the text contains the SOAP 1.2 envelope namespace anywhere (case-sensitive).
  virtual bool IsSoap12Envelope(const std::string& AText);
  // Runs the request document's change handling once.
  void NotifyChanged();

  // Signs the first XML part: Security header with addressing, timestamp and username token,
  // then one XML signature per item of Signatures with a certificate from the events. The part
  // is changed only when everything succeeded. @throws EkxSoapMessageError
  void SignMessage();
  // Raises both signing certificate events; the second also runs when the first answered.
  void RequestSigningCertificate(TkxXmlKeyInfo* AKeyInfo, TkxCertificate*& ACertificate,
                                 TkxCertificateStoreLocation& AStoreLocation,
                                 std::string& AStoreName);
  // Checks the first XML part as a receiver. The SOAP structure comes first: one Envelope (SOAP
  // 1.1 or 1.2), an optional Header as its first element and one Body, no other element of the
  // envelope namespace among them (SOAP 1.1: qualified elements of other namespaces may follow
  // the Body) and no Envelope, Header or Body of that namespace anywhere else. The Security header
  // is the one WS-Security header for this receiver (no actor or role, the ultimate receiver, or
  // Actor); headers for other actors are left alone. It holds at most MaxSignatures
  // ds:Signature elements, no signature value twice; each signature has at most 30 references of
  // at most 5 transforms, no URI twice. Every reference must be a same-document reference ("#"
  // and an Id) to exactly one element (its utility Id in any prefix, or its plain Id; Ids are
  // unique in the whole message), standing where the receiver processes signed content: the
  // Body or an element inside it, a header block or an element inside one (never inside a
  // Security header), or a token or the timestamp directly in the Security header. Every digest
  // must match and the signature value must verify with the signer's certificate: from the
  // signing certificate events, else from the key info (the message's token, or
  // AddressBookStore). The Security header holds at most one Timestamp (present with
  // TimestampRequired, referenced by a signature with TimestampMustBeSigned); these and the
  // username token's age (UsernameTokenTTL, FutureTimeToLive) and nonce (ReplayCache) are
  // checked before any digest. Then the timestamp, username token and addressing values are
  // read back and, with VerifyTimestamp, the timestamp's times are checked (TimestampTTL,
  // FutureTimeToLive); a verified message's nonce goes into the ReplayCache. With a TrustPolicy,
  // each signer is evaluated once its signature has verified (the message's other
  // BinarySecurityToken certificates offered for its chain): with RefuseUntrustedSigners an
  // untrusted signer fails the verification (-110, with the policy's reason), else SignerTrust
  // says which signer is not trusted. Without a policy, trust in the signers is the caller's
  // decision. Only a complete success fills Signatures (one description per signature, in
  // document order), SignerCertificates and SignerTrust; all are emptied first. The text stays
  // as it is. An envelope longer than StreamingVerifyThreshold is read as a stream, with the
  // same results: the Header as a tree, each referenced element of the Body canonicalized into
  // its digest as it passes. The stream leaves the message to the DOM for a text the DOM would
  // not load (the DOM's parse error is the answer) and for a Body reference that is not
  // exactly one exclusive canonicalization of a plain "#Id", an ambiguous Id in the Body, or a
  // digest method the algorithm table does not know (LastVerifyMethod tells).
  // @throws EkxSoapMessageError -11 for a structure fault, no or two Security headers for this
  // receiver, a foreign or ambiguous reference, a misplaced signed element or too many
  // references or transforms; -101 for more than MaxSignatures signatures, -102 for a URI twice
  // in one signature, -103 for a signature value twice; -104 without a required timestamp; -105
  // for an unsigned timestamp that must be signed; -106 for a username token too old or ahead;
  // -107 for a nonce seen before; -110 for an untrusted signer; -111 for a signature or digest
  // method that AlgorithmPolicy does not allow (before any digest of that signature); -10 for a
  // reference to no element; -20 without signatures; -14 for a signature without references; -15,
  // -48, -49, -1, -53; the provider's EkxCryptError when a signature value does not verify.
  void VerifyMessage();
  // Encrypts the parts that EncryptedKey.References name with a new session key, transports the
  // key to the recipient's certificate (OnGetEncryptionCertificate, else the only certificate of
  // AddressBookStore) and writes xenc:EncryptedKey, with a ReferenceList of the new
  // EncryptedData elements, as the first child of the Security header (made as signing makes
  // it). The first XML part changes only on success. @throws EkxSoapMessageError -14 without
  // references, -1 without a certificate, and the errors of the encryption objects.
  void EncryptMessage();
  // Decrypts a received message: the xenc:EncryptedKey of the Security header gives the session
  // key (with the certificate from OnGetEncryptionCertificate, else the one its key info finds
  // in AddressBookStore), every EncryptedData of its ReferenceList is replaced by its
  // plaintext and the EncryptedKey is removed. EncryptedKey is filled from what was decrypted.
  // The first XML part changes only when the result is well-formed XML.
  // AlgorithmPolicy is applied before the key is recovered: its key transport and content
  // encryption lists, and its MinRsaKeyBits for the recipient's own key.
  // @throws EkxSoapMessageError -11 without Security or EncryptedKey, -44 for several
  // EncryptedKey elements, -111 for a method that AlgorithmPolicy does not allow, -112 for a
  // recipient's RSA key under its MinRsaKeyBits, -1 without a certificate, -41 when the result is
  // not XML, and the errors of the encryption objects.
  void DecryptMessage();
  // Applies ProtectionMode: SignMessage and EncryptMessage, signing first when SignBeforeEncrypt
  // is set. On an error the message text is restored. An empty mode does nothing.
  void ProtectMessage();
  // The receiver's reverse of ProtectMessage: DecryptMessage and VerifyMessage, decrypting first
  // when SignBeforeEncrypt is set. On an error the message text is restored.
  void UnprotectMessage();
  // Raises OnGetEncryptionCertificate, offering AddressBookStore's name and location.
  void RequestEncryptionCertificate(TkxXmlKeyInfo* AKeyInfo, TkxCertificate*& ACertificate,
                                    std::string& AStoreName,
                                    TkxCertificateStoreLocation& AStoreLocation);
  // What the signatures of the last VerifyMessage cover: one list per item of Signatures, with
  // the path of each reference's element (ElementPath: "/Envelope/Body") in reference order.
  const std::vector<std::vector<std::string>>& SignedPaths() const { return FSignedPaths; }
  // The certificates that verified the signatures of the last VerifyMessage, one per item of
  // Signatures (owned copies).
  const TkxCertificateList& SignerCertificates() const { return *FSignerCertificates; }
  // With a TrustPolicy: whether each signer of the last VerifyMessage is trusted and why not,
  // one per item of SignerCertificates; empty when no policy was set.
  const std::vector<TkxTrustResult>& SignerTrust() const { return FSignerTrust; }

  // The envelope namespace's mustUnderstand="1" on Element when Flag is set, in the prefix that
  // SoapVersion's envelope namespace has at Element; one is declared there when it has none.
  void AddMustUnderstand(const IXMLDOMNode& Element, bool Flag);
  // Element's mustUnderstand attribute in its envelope's namespace, whatever its prefix, is "1"
  // or "true" (any case).
  bool ReadMustUnderstand(const IXMLDOMNode& Element);

  // Request document overrides.
  std::unique_ptr<TkxHttpRequestHeader> CreateHeader() override;
  // For multipart/related bodies an XML part (the root, or any XML type without a start
  // parameter) or an attachment part; other bodies as the request document decides.
  TkxHttpRequestItem* CreateItem(TkxHeaderFieldList& AFields) override;
  // A SOAP (or untyped) single-part body becomes one finished XML part.
  void ParseBody(TStream& AStream) override;
  // With SOAP parts: "multipart/related" for several items, else the version's content type.
  std::string GetItemsContentType() override;
  // Also fills an empty Start and SubType from the first part of a multipart message.
  void UpdateHeader() override;
  // Also empties the SOAP state (addressing, timestamp and token values, namespaces, version,
  // BodyID, mustUnderstand, signatures and signer certificates, encrypted key) in one bracket.
  // AddressBookStore keeps its certificates.
  void ResetContent() override;

  // Dispatchers: the request document's, then the attachment events for attachment parts.
  void DoSaveData(TkxHttpRequestItem& AItem, std::unique_ptr<TStream>& AData) override;
  void DoLoadData(TkxHttpRequestItem& AItem, std::unique_ptr<TStream>& AData) override;
  void DoDataAdded(TkxHttpRequestItem& AItem, TStream& AData) override;
  virtual void DoGetSigningCertificate(TkxXmlKeyInfo* AKeyInfo, TkxCertificate*& ACertificate,
                                       TkxCertificateList& AExtraCerts, bool& Handled);
  virtual void DoGetSigningCertificateEx(TkxXmlKeyInfo* AKeyInfo, TkxCertificate*& ACertificate,
                                         TkxCertificateList& AExtraCerts, std::string& AStoreName,
                                         TkxCertificateStoreLocation& AStoreLocation,
                                         bool& Handled);
  virtual void DoGetEncryptionCertificate(TkxXmlKeyInfo* AKeyInfo, TkxCertificate*& ACertificate,
                                          TkxCertificateList& AExtraCerts, std::string& AStoreName,
                                          TkxCertificateStoreLocation& AStoreLocation,
                                          bool& Handled);
  virtual void DoSaveAttachment(TkxAttachmentItem& AItem, const std::string& AContentID,
                                std::unique_ptr<TStream>& AData);
  virtual void DoLoadAttachment(TkxAttachmentItem& AItem, const std::string& AContentID,
                                std::unique_ptr<TStream>& AData);
  virtual void DoAttachmentSaved(TkxAttachmentItem& AItem, const std::string& AContentID,
                                 TStream& AData);

  // The base's header, typed as the SOAP header.
  TkxSoapMessageHeader& Header();
  const TkxSoapMessageHeader& Header() const;

  // The owned companions; the setters copy the given object's content.
  TkxSoapTimestamp& Timestamp() const { return *FTimestamp; }
  void SetTimestamp(const TkxSoapTimestamp& Value) { FTimestamp->Assign(Value); }
  TkxSoapAddressList& Addressing() const { return *FAddressing; }
  void SetAddressing(const TkxSoapAddressList& Value) { FAddressing->Assign(Value); }
  TkxSoapUsernameToken& UsernameToken() const { return *FUsernameToken; }
  void SetUsernameToken(const TkxSoapUsernameToken& Value) { FUsernameToken->Assign(Value); }
  TkxSoapSignatureList& Signatures() const { return *FSignatures; }
  void SetSignatures(const TkxSoapSignatureList& Value) { FSignatures->Assign(Value); }
  TkxSoapEncryptedKeyInfo& EncryptedKey() const { return *FEncryptedKey; }
  void SetEncryptedKey(const TkxSoapEncryptedKeyInfo& Value) { FEncryptedKey->Assign(Value); }
  TkxSoapNameSpaceList& Namespaces() const { return *FNamespaces; }
  void SetNamespaces(const TkxSoapNameSpaceList& Value) { FNamespaces->Assign(Value); }
  TkxXmlSecurityConfig& SecurityConfig() const { return *FSecurityConfig; }
  void SetSecurityConfig(const TkxXmlSecurityConfig& Value) { FSecurityConfig->Assign(Value); }
  // Other parties' certificates (not persisted): the recipient of EncryptMessage, and where key
  // infos look for the signer of VerifyMessage and the key of DecryptMessage. It is
  // configuration, not content: loading or parsing a message (ResetContent) keeps it.
  TkxCertificateStore& AddressBookStore() const { return *FAddressBookStore; }

  // The Id that signing puts on the SOAP Body ("" for none).
  const std::string& BodyID() const { return FBodyID; }
  void SetBodyID(const std::string& Value);
  bool VerifyTimestamp() const { return FVerifyTimestamp; }
  void SetVerifyTimestamp(bool Value);
  // Whether a Security header created by signing carries mustUnderstand="1".
  bool MustUnderstandSecurity() const { return FMustUnderstandSecurity; }
  void SetMustUnderstandSecurity(bool Value);
  const std::string& EncodingStyle() const { return FEncodingStyle; }
  void SetEncodingStyle(const std::string& Value);
  TkxSoapVersion SoapVersion() const { return FSoapVersion; }
  void SetSoapVersion(TkxSoapVersion Value);
  TkxSoapProtectionMode ProtectionMode() const { return FProtectionMode; }
  void SetProtectionMode(TkxSoapProtectionMode Value);
  bool SignBeforeEncrypt() const { return FSignBeforeEncrypt; }
  void SetSignBeforeEncrypt(bool Value);

  // Receiver settings (persisted).
  // The actor (SOAP 1.1) or role (SOAP 1.2) URI this receiver acts as. The Security header that
  // VerifyMessage and DecryptMessage use is the one without actor or role, for the ultimate
  // receiver, or for this actor; "" names none ("next" never selects a header).
  const std::string& Actor() const { return FActor; }
  void SetActor(const std::string& Value);
  // At most this many signatures in the Security header (default 5): more are refused before
  // any of them is checked.
  int MaxSignatures() const { return FMaxSignatures; }
  void SetMaxSignatures(int Value);
  // A message without wsu:Timestamp in its Security header is refused (default false).
  bool TimestampRequired() const { return FTimestampRequired; }
  void SetTimestampRequired(bool Value);
  // A timestamp that no signature references is refused (default false).
  bool TimestampMustBeSigned() const { return FTimestampMustBeSigned; }
  void SetTimestampMustBeSigned(bool Value);
  // With VerifyTimestamp: how many seconds old the timestamp's Created may be (0: no limit; a
  // timestamp without Created is then refused).
  int TimestampTTL() const { return FTimestampTTL; }
  void SetTimestampTTL(int Value);
  // How many seconds ahead of the receiver's clock a Created may be. 0: none for the timestamp
  // (Created must not lie in the future), 60 for the username token.
  int FutureTimeToLive() const { return FFutureTimeToLive; }
  void SetFutureTimeToLive(int Value);
  // How many seconds old a received username token's Created may be (default 300; 0: no limit).
  int UsernameTokenTTL() const { return FUsernameTokenTTL; }
  void SetUsernameTokenTTL(int Value);
  // The strict profile requires a present timestamp to be signed and sets TimestampTTL to 300
  // and FutureTimeToLive to 60; the default profile restores the defaults of these three.
  // TimestampRequired stays as it is.
  void ApplyReceiverProfile(TkxSoapReceiverProfile Profile);
  // The algorithms VerifyMessage and DecryptMessage accept (not persisted, kept by ResetContent;
  // default: all). ApplyReceiverProfile leaves it as it is; ForProfile gives a profile's lists.
  const TkxSoapAlgorithmPolicy& AlgorithmPolicy() const { return FAlgorithmPolicy; }
  void SetAlgorithmPolicy(const TkxSoapAlgorithmPolicy& Value) { FAlgorithmPolicy = Value; }
  // The nonces of username tokens already accepted (not owned, not persisted; nullptr: none).
  // A token whose nonce it holds is refused; a verified message's nonce is added to it.
  TkxSoapReplayCache* ReplayCache() const { return FReplayCache; }
  void SetReplayCache(TkxSoapReplayCache* Value) { FReplayCache = Value; }
  // Who may sign received messages (not owned, not persisted, kept by ResetContent; nullptr:
  // none, and VerifyMessage reports the signers without judging them).
  const TkxTrustPolicy* TrustPolicy() const { return FTrustPolicy; }
  void SetTrustPolicy(const TkxTrustPolicy* Value) { FTrustPolicy = Value; }
  // Messages whose envelope text is longer than this many bytes are verified as a stream
  // (default 4 MiB; 0: never). Configuration, not content: loading keeps it.
  static constexpr int64_t DefaultStreamingVerifyThreshold = 4 * 1024 * 1024;
  int64_t StreamingVerifyThreshold() const { return FStreamingVerifyThreshold; }
  void SetStreamingVerifyThreshold(int64_t Value);
  // The method of the last VerifyMessage.
  TkxVerifyMethod LastVerifyMethod() const { return FLastVerifyMethod; }
  // With a TrustPolicy: an untrusted signer fails VerifyMessage (default true); when false the
  // message verifies and SignerTrust tells.
  bool RefuseUntrustedSigners() const { return FRefuseUntrustedSigners; }
  void SetRefuseUntrustedSigners(bool Value);

  TkxGetSoapSigningCertificateEvent OnGetSigningCertificate;
  TkxGetSoapCertificateEvent OnGetSigningCertificateEx;
  TkxGetSoapCertificateEvent OnGetEncryptionCertificate;
  TkxGetAttachmentEvent OnLoadAttachment;
  TkxGetAttachmentEvent OnSaveAttachment;
  TkxAttachmentSavedEvent OnAttachmentSaved;

 private:
  // Stores a scalar setting and runs one change notification, when it differs.
  template <class T>
  void SetSetting(T& Field, const T& Value);

  // The common end of LoadEnvelope and LoadEnvelopeText, once the content is cleared.
  void LoadEnvelopePart(std::string&& AText, const std::string& ASoapAction);
  // The XML part CreateItem makes for a received part; the first one sets SoapVersion from its
  // content type until its text arrives.
  TkxXmlItem* AddReceivedXmlPart(TkxHeaderFieldList& AFields);

  // The steps of SignMessage.
  void CheckXmlPart();
  void CheckSoapVersion();
  IXMLDOMDocument LoadXmlDocument();
  IXMLDOMNode PrepareSecurityHeader(IXMLDOMDocument& Document);
  void ApplyBodyId(IXMLDOMDocument& Document);
  void ApplySignatures(IXMLDOMDocument& Document);
  void SignWithInfo(TkxXmlSignature& Signature, IXMLDOMDocument& Document);
  void StoreXmlDocument(IXMLDOMDocument& Document);

  // The steps of VerifyMessage, EncryptMessage and DecryptMessage.
  IXMLDOMNode FindSecurityHeader(const IXMLDOMDocument& Document);
  // Finds a reference's element, checks its Id count and place, verifies its digest and
  // appends its path: over the whole DOM, or over the stream's results.
  using TkxReferenceCheck =
      std::function<void(const TkxXmlSignReference&, std::vector<std::string>&)>;
  // VerifyMessage from the Security header on, whichever way the message was read.
  void VerifySecurityHeader(const IXMLDOMNode& Security,
                            const std::unordered_map<std::string, int>& IdCounts,
                            const TkxReferenceCheck& CheckReference);
  static void CheckIdCount(const std::unordered_map<std::string, int>& IdCounts,
                           const std::string& URI);
  // The streaming verification (kxSoapVerifyStream.cpp); false where it leaves the message to
  // the DOM, before anything of the message has changed.
  bool VerifyMessageStreaming();
  std::unique_ptr<TkxCertificate> VerifySignatureElement(TkxXmlSignature& Signature,
                                                         const IXMLDOMNode& Security,
                                                         const IXMLDOMNode& SignatureElement,
                                                         const TkxReferenceCheck& CheckReference,
                                                         std::vector<std::string>& Paths);
  void WriteEncryptedKey(TkxXmlEncryptedKey& Key, const IXMLDOMNode& Security);
  const TkxCertificate* FindEncryptionCertificate(TkxXmlEncryptedKey& Key, bool Decrypting,
                                                  std::unique_ptr<TkxCertificate>& Owned,
                                                  std::string& StoreName,
                                                  TkxCertificateStoreLocation& StoreLocation);
  // Runs the steps in order; the first XML part's text is restored when one fails.
  // The receiver's checks of the Security header's timestamp and username token: the ones that
  // need no signature work before it, the times after it.
  void CheckTimestampPlace(const IXMLDOMNode& Security,
                           const std::vector<IXMLDOMNode>& SignatureElements,
                           const std::unordered_map<std::string, int>& IdCounts);
  void CheckTimestampTimes();
  void CheckUsernameToken(const TkxSoapUsernameToken& Token, bool Record);
  // TrustPolicy's verdict on a verified signer, Offered helping to build its chain; raises -110
  // for an untrusted one with RefuseUntrustedSigners.
  TkxTrustResult CheckSignerTrust(const TkxCertificate& Signer,
                                  const TkxCertificateList& Offered) const;
  void RunProtectionSteps(const std::vector<void (TkxSoapMessage::*)()>& Steps);

  // Destroyed in reverse order: the companions go before the configuration they refer to.
  std::unique_ptr<TkxXmlSecurityConfig> FSecurityConfig;
  std::unique_ptr<TkxSoapEncryptedKeyInfo> FEncryptedKey;
  std::unique_ptr<TkxSoapSignatureList> FSignatures;
  std::unique_ptr<TkxSoapAddressList> FAddressing;
  std::unique_ptr<TkxSoapTimestamp> FTimestamp;
  std::unique_ptr<TkxSoapUsernameToken> FUsernameToken;
  std::unique_ptr<TkxCertificateStore> FAddressBookStore;
  std::unique_ptr<TkxSoapNameSpaceList> FNamespaces;
  std::unique_ptr<TkxCertificateList> FSignerCertificates;
  std::vector<std::vector<std::string>> FSignedPaths;

  std::string FBodyID;
  bool FVerifyTimestamp = true;
  bool FMustUnderstandSecurity = false;
  std::string FEncodingStyle = "http://schemas.xmlsoap.org/soap/encoding/";
  TkxSoapVersion FSoapVersion = svSoap1_2;
  TkxSoapProtectionMode FProtectionMode = 0;
  bool FSignBeforeEncrypt = true;
  std::string FActor;
  int FMaxSignatures = 5;
  bool FTimestampRequired = false;
  bool FTimestampMustBeSigned = false;
  int FTimestampTTL = 0;
  int FFutureTimeToLive = 0;
  int FUsernameTokenTTL = 300;
  TkxSoapReplayCache* FReplayCache = nullptr;
  const TkxTrustPolicy* FTrustPolicy = nullptr;
  TkxSoapAlgorithmPolicy FAlgorithmPolicy;
  bool FRefuseUntrustedSigners = true;
  int64_t FStreamingVerifyThreshold = DefaultStreamingVerifyThreshold;
  TkxVerifyMethod FLastVerifyMethod = vmNone;
  std::vector<TkxTrustResult> FSignerTrust;

  // The stored handler names of the events.
  std::string FOnGetSigningCertificateName;
  std::string FOnGetSigningCertificateExName;
  std::string FOnGetEncryptionCertificateName;
  std::string FOnLoadAttachmentName;
  std::string FOnSaveAttachmentName;
  std::string FOnAttachmentSavedName;
};

}  // namespace kx
