// Transforms of XML signature references: the persisted transform descriptions of a reference,
// the data a transform chain works on (a DOM node, then octets), and the registry of transform
// classes with the exclusive XML canonicalization transform.
#pragma once

#include <kxsoap/platform/dom/domXml.h>
#include <kxsoap/platform/rtl/rtlCollection.h>
#include <kxsoap/text/kxUtils.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace kx {

class TkxCanonicalSink;
class TkxXmlSecurityConfig;

// The algorithm URIs of exclusive XML canonicalization.
namespace kxalg {
inline constexpr const char* ExcC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
inline constexpr const char* ExcC14nWithComments =
    "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";
}  // namespace kxalg

// One transform of a reference: its algorithm URI and its parameters (for the exclusive
// canonicalization transforms the InclusiveNamespaces prefix list, "#default" standing for the
// default namespace; empty for none).
class TkxXmlTransformInfo : public TCollectionItem {
 public:
  void Assign(const TPersistent& Source) override;
  void DefineProperties(TFiler& Filer) override;

  const std::string& Algorithm() const { return FAlgorithm; }
  void SetAlgorithm(const std::string& Value);
  const std::string& Parameters() const { return FParameters; }
  void SetParameters(const std::string& Value);

 private:
  std::string FAlgorithm;
  std::string FParameters;
};

// The ordered transform chain of a reference. Its OnChange is the owning reference's change
// notification.
class TkxXmlTransformInfoList : public TTypedCollection<TkxXmlTransformInfo> {
 public:
  explicit TkxXmlTransformInfoList(TPersistent* Owner = nullptr);

  TkxXmlTransformInfo* AddTransform(const std::string& Algorithm, const std::string& Parameters);
};

// What a transform chain works on: first a DOM node, then, once a transform has turned it into
// octets, the octets (the node is then empty).
class TkxXmlTransformData {
 public:
  const IXMLDOMNode& Node() const { return FNode; }
  // Whether the node stands for itself with its comments (true, the default: an element
  // canonicalized as it is, an XPointer reference) or for its nodes without comments (the node
  // set of a bare-name reference "#Id" or of the whole document ""), which a canonicalization
  // with comments then leaves out as well.
  bool CommentsIncluded() const { return FCommentsIncluded; }
  void SetCommentsIncluded(bool Value) { FCommentsIncluded = Value; }
  const TkxByteArray& Octets() const { return FOctets; }
  TkxByteArray& Octets() { return FOctets; }
  bool HasNode() const { return static_cast<bool>(FNode); }

  // Stores the node and empties the octets.
  void SetNode(const IXMLDOMNode& Value);
  // Stores the octets and empties the node.
  void SetOctets(TkxByteArray Value);

 private:
  IXMLDOMNode FNode;
  TkxByteArray FOctets;
  bool FCommentsIncluded = true;
};

class TkxXmlTransform;

// A transform class of the registry: its name and its constructor.
struct TkxXmlTransformClass {
  std::string ClassName;
  std::function<std::unique_ptr<TkxXmlTransform>(const TkxXmlSecurityConfig&)> Create;
};

// A transform algorithm. Instances are made through the registry for one step and freed after
// it; each answers false for algorithms (or data) it does not handle.
class TkxXmlTransform {
 public:
  explicit TkxXmlTransform(const TkxXmlSecurityConfig& Config);
  TkxXmlTransform(const TkxXmlTransform&) = delete;
  TkxXmlTransform& operator=(const TkxXmlTransform&) = delete;
  virtual ~TkxXmlTransform();

  // Transforms Data when this class handles Algorithm.
  virtual bool Apply(const std::string& Algorithm, const std::string& Parameters,
                     TkxXmlTransformData& Data) = 0;
  // The last step of a chain: writes the octets the transform makes of Data to Sink instead of
  // keeping them in Data (whose content is unspecified afterwards) when this class handles
  // Algorithm. This default applies the transform and hands the octets on in bounded pieces; a
  // transform that produces its output piece by piece writes it as it goes.
  virtual bool ApplyTo(const std::string& Algorithm, const std::string& Parameters,
                       TkxXmlTransformData& Data, TkxCanonicalSink& Sink);
  // Reads a ds:Transform or ds:CanonicalizationMethod element when this class knows its
  // algorithm.
  virtual bool ReadFrom(const IXMLDOMNode& Element, std::string& Algorithm,
                        std::string& Parameters) = 0;
  // Writes the description of Algorithm into Element when this class handles it.
  virtual bool WriteTo(const std::string& Algorithm, const std::string& Parameters,
                       const IXMLDOMNode& Element) = 0;

  const TkxXmlSecurityConfig& Config() const { return FConfig; }

  // Registry operations: each tries the registered classes in order and stops at the first
  // that handles the request.
  // @throws EkxSoapMessageError "The SOAP transform algorithm is not supported" (-49) when none
  // does.
  static void WriteTransform(const std::string& Algorithm, const std::string& Parameters,
                             const TkxXmlSecurityConfig& Config, const IXMLDOMNode& Element);
  static void ReadTransform(const IXMLDOMNode& Element, const TkxXmlSecurityConfig& Config,
                            std::string& Algorithm, std::string& Parameters);
  static void ApplyTransform(const std::string& Algorithm, const std::string& Parameters,
                             const TkxXmlSecurityConfig& Config, TkxXmlTransformData& Data);
  // As ApplyTransform, with the result written to Sink (ApplyTo).
  static void ApplyTransformTo(const std::string& Algorithm, const std::string& Parameters,
                               const TkxXmlSecurityConfig& Config, TkxXmlTransformData& Data,
                               TkxCanonicalSink& Sink);

  // Appends a class to the process-wide transform registry (after the built-in classes).
  static void RegisterTransform(TkxXmlTransformClass Class);
  // The registered classes in registration order.
  static std::vector<TkxXmlTransformClass> RegisteredTransforms();

 private:
  const TkxXmlSecurityConfig& FConfig;
};

// Exclusive XML canonicalization 1.0, without and with comments, with an optional
// InclusiveNamespaces prefix list.
class TkxXmlTransformC14nExcl : public TkxXmlTransform {
 public:
  using TkxXmlTransform::TkxXmlTransform;

  // Canonicalizes a node into octets; false for data already turned into octets. The
  // variant with comments keeps them only when the data includes them.
  bool Apply(const std::string& Algorithm, const std::string& Parameters,
             TkxXmlTransformData& Data) override;
  // The canonical octets go to Sink as the canonicalizer writes them.
  bool ApplyTo(const std::string& Algorithm, const std::string& Parameters,
               TkxXmlTransformData& Data, TkxCanonicalSink& Sink) override;
  bool ReadFrom(const IXMLDOMNode& Element, std::string& Algorithm,
                std::string& Parameters) override;
  // Sets Algorithm and, for a prefix list that is not blank, appends an ec:InclusiveNamespaces
  // child that declares its own prefix and carries the list unchanged.
  bool WriteTo(const std::string& Algorithm, const std::string& Parameters,
               const IXMLDOMNode& Element) override;
};

// The class reference of a transform class T.
template <class T>
TkxXmlTransformClass TransformClassOf() {
  return {ClassNameOf(typeid(T)),
          [](const TkxXmlSecurityConfig& Config) -> std::unique_ptr<TkxXmlTransform> {
            return std::make_unique<T>(Config);
          }};
}

}  // namespace kx
