// HTTP header objects: entity and request header properties, written as header fields and read
// back through a TkxHeaderFieldList.
#pragma once

#include <kxsoap/platform/rtl/rtlPersistent.h>
#include <kxsoap/platform/rtl/rtlStringList.h>

#include <functional>
#include <memory>
#include <string>

namespace kx {

class TFiler;
class TkxHeaderFieldList;

// The entity header fields of a message or body part. Every property is a byte string except
// ExtraFields, complete extra header lines ("Name: value"). Setters store and notify only when the
// value differs (case-sensitive); notifications go to OnChange unless an update is in progress.
//
// Subclasses override the virtual operations below. A C++ constructor runs the base versions
// only, so the constructor of each subclass calls its own RegisterKnownFields and ClearFields
// again (both may run more than once).
class TkxHttpEntityHeader : public TPersistent {
 public:
  TkxHttpEntityHeader();
  ~TkxHttpEntityHeader() override;

  // From any entity header: the entity properties (ExtraFields included), inside one update
  // bracket. Anything else raises the copy error EConvertError.
  void Assign(const TPersistent& Source) override;
  void DefineProperties(TFiler& Filer) override;

  // Adds the names of the fields this header maps to properties to KnownFieldNames.
  virtual void RegisterKnownFields();
  // Sets the properties from the header fields (an absent field empties its property).
  // ExtraFields is left alone.
  virtual void ParseFields(TkxHeaderFieldList& Fields);
  // Writes the non-empty properties as header fields, ExtraFields last.
  virtual void AssignFields(TkxHeaderFieldList& Fields);
  // ContentType, Boundary and CharSet from the "Content-Type" field.
  virtual void ParseContentType(TkxHeaderFieldList& Fields);
  // "Content-Type: <ContentType>; boundary=<Boundary>; charset=<CharSet>" (unquoted; parameters
  // only with a content type, each only when not empty).
  virtual void AssignContentType(TkxHeaderFieldList& Fields);
  // Creates KnownFieldNames and ExtraFields; a change of ExtraFields calls Changed.
  virtual void CreateFieldLists();
  // Empties every property and ExtraFields, inside one update bracket.
  virtual void ClearFields();

  // Adds Name to KnownFieldNames unless it is there already (ignoring case).
  void AddKnownField(const std::string& Name);
  const TStringList& KnownFieldNames() const { return *FKnownFieldNames; }

  void BeginUpdate();
  // Does nothing outside an update; otherwise lowers the level and calls Changed.
  void EndUpdate();
  int UpdateLevel() const { return FUpdateLevel; }

  const std::string& Boundary() const { return FBoundary; }
  // Stores, notifies, then stores again: a change handler that clears the boundary does not
  // undo the assignment.
  void SetBoundary(const std::string& Value);
  const std::string& CharSet() const { return FCharSet; }
  void SetCharSet(const std::string& Value);
  const std::string& CacheControl() const { return FCacheControl; }
  void SetCacheControl(const std::string& Value);
  const std::string& Connection() const { return FConnection; }
  void SetConnection(const std::string& Value);
  const std::string& ContentEncoding() const { return FContentEncoding; }
  void SetContentEncoding(const std::string& Value);
  const std::string& ContentLanguage() const { return FContentLanguage; }
  void SetContentLanguage(const std::string& Value);
  // The decimal length as text.
  const std::string& ContentLength() const { return FContentLength; }
  void SetContentLength(const std::string& Value);
  const std::string& ContentType() const { return FContentType; }
  void SetContentType(const std::string& Value);
  const std::string& ContentVersion() const { return FContentVersion; }
  void SetContentVersion(const std::string& Value);
  const std::string& Date() const { return FDate; }
  void SetDate(const std::string& Value);
  const std::string& Expires() const { return FExpires; }
  void SetExpires(const std::string& Value);
  const std::string& LastModified() const { return FLastModified; }
  void SetLastModified(const std::string& Value);
  const std::string& ProxyConnection() const { return FProxyConnection; }
  void SetProxyConnection(const std::string& Value);
  const std::string& TransferEncoding() const { return FTransferEncoding; }
  void SetTransferEncoding(const std::string& Value);
  TStringList& ExtraFields() { return *FExtraFields; }
  const TStringList& ExtraFields() const { return *FExtraFields; }
  // Copies the lines into the header's own list.
  void SetExtraFields(const TStringList& Value);

  // The owner's change callback (a request sets its header-changed handler here).
  std::function<void(TkxHttpEntityHeader& Sender)> OnChange;

 protected:
  // Calls OnChange when no update is in progress.
  void Changed();
  // Stores Value into Field and calls Changed when it differs.
  void SetString(std::string& Field, const std::string& Value);

 private:
  std::string FBoundary;
  std::string FCharSet;
  std::string FCacheControl;
  std::string FConnection;
  std::string FContentEncoding;
  std::string FContentLanguage;
  std::string FContentLength;
  std::string FContentType;
  std::string FContentVersion;
  std::string FDate;
  std::string FExpires;
  std::string FLastModified;
  std::string FProxyConnection;
  std::string FTransferEncoding;
  std::unique_ptr<TStringList> FExtraFields;
  std::unique_ptr<TStringList> FKnownFieldNames;
  int FUpdateLevel = 0;
};

// The header of an HTTP request: the entity fields plus the request fields. Accept is "*/*"
// after construction and after ClearFields.
class TkxHttpRequestHeader : public TkxHttpEntityHeader {
 public:
  TkxHttpRequestHeader();

  // From any entity header: the entity properties; from a request header also the request
  // properties. Anything else raises the copy error EConvertError.
  void Assign(const TPersistent& Source) override;
  void DefineProperties(TFiler& Filer) override;

  void RegisterKnownFields() override;
  void ParseFields(TkxHeaderFieldList& Fields) override;
  // The request fields first, then the entity fields.
  void AssignFields(TkxHeaderFieldList& Fields) override;
  void ClearFields() override;

  const std::string& Accept() const { return FAccept; }
  void SetAccept(const std::string& Value);
  const std::string& AcceptCharSet() const { return FAcceptCharSet; }
  void SetAcceptCharSet(const std::string& Value);
  const std::string& AcceptEncoding() const { return FAcceptEncoding; }
  void SetAcceptEncoding(const std::string& Value);
  const std::string& AcceptLanguage() const { return FAcceptLanguage; }
  void SetAcceptLanguage(const std::string& Value);
  const std::string& Authorization() const { return FAuthorization; }
  void SetAuthorization(const std::string& Value);
  const std::string& Host() const { return FHost; }
  void SetHost(const std::string& Value);
  const std::string& ProxyAuthorization() const { return FProxyAuthorization; }
  void SetProxyAuthorization(const std::string& Value);
  const std::string& Range() const { return FRange; }
  void SetRange(const std::string& Value);
  const std::string& Referer() const { return FReferer; }
  void SetReferer(const std::string& Value);
  const std::string& UserAgent() const { return FUserAgent; }
  void SetUserAgent(const std::string& Value);

 private:
  std::string FAccept;
  std::string FAcceptCharSet;
  std::string FAcceptEncoding;
  std::string FAcceptLanguage;
  std::string FAuthorization;
  std::string FHost;
  std::string FProxyAuthorization;
  std::string FRange;
  std::string FReferer;
  std::string FUserAgent;
};

}  // namespace kx
