// kxsoap c14n: the exclusive canonical octets of a document, or of the element with an Id, as a
// reference digest is computed over them.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/xml/kxXmlCanonicalizer20010315Excl.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <memory>
#include <ostream>

namespace kx::cli {
namespace {

// Loads the text as a signature load does: carriage-return references kept as markers.
IXMLDOMDocument LoadForSignature(const std::string& Text, const TkxXmlSecurityConfig& Config) {
  IXMLDOMDocument document = IXMLDOMDocument::Create();
  document.validateOnParse(false);
  document.preserveWhiteSpace(true);
  if (!document.loadXML(Config.EnableCrlfEncoding() ? HideCrReferences(Text) : Text)) {
    const IXMLDOMParseError error = document.parseError();
    throw EkxSoapMessageError(error.reason(), error.errorCode());
  }
  return document;
}

int RunC14n(TCliArgs& Args, TCliIO& IO) {
  const bool withComments = Args.Has("with-comments");
  const std::string inclusive = Args.Value("inclusive");
  const std::vector<std::string> ids = Args.Values("id");
  std::vector<std::string> files = Args.Positional();
  Args.CheckAllUsed();
  if (files.size() != 1) throw ECliUsageError("exactly one FILE is required");

  TkxXmlSecurityConfig config;
  const TCliInput input{"", files[0], "an XML document"};
  IXMLDOMDocument document;
  WithInputContext(input, [&] { document = LoadForSignature(ReadInput(IO, input), config); });
  IXMLDOMNode node = document;
  if (!ids.empty()) node = FindElementById(document, ids.back(), config);

  std::unique_ptr<TkxCanonicalizer20010315Excl> canonicalizer;
  if (withComments)
    canonicalizer = std::make_unique<TkxCanonicalizer20010315ExclWithComments>();
  else
    canonicalizer = std::make_unique<TkxCanonicalizer20010315ExclOmitComments>();
  TkxByteArray octets = canonicalizer->CanonicalizeWithPrefixes(node, inclusive);
  if (config.EnableCrlfEncoding()) octets = ShowCrReferenceBytes(octets);
  IO.Out.write(reinterpret_cast<const char*>(octets.data()),
               static_cast<std::streamsize>(octets.size()));
  IO.Out.flush();
  return ecSuccess;
}

TCliCommandRegistration Registration({
    "c14n",
    "exclusive XML canonicalization of a document or of the element with an Id",
    "kxsoap c14n [--with-comments] [--inclusive \"PREFIX ...\"] [--id VALUE] FILE",
    "Writes to standard output the octets a reference digest is computed over: FILE (- for\n"
    "standard input) is loaded as a message is for signing (carriage-return character\n"
    "references are kept), the element whose wsu:Id (or else Id) attribute is VALUE, or the\n"
    "whole document without --id, is canonicalized with Exclusive XML Canonicalization 1.0,\n"
    "and each carriage return from a character reference is written as \"&#xD;\".\n",
    {
        FlagOption("with-comments", "keep comments (the #WithComments variant)"),
        ValueOption(
            "inclusive", TCliValueType::Text, "PREFIXES",
            "the InclusiveNamespaces prefix list, separated by spaces; \"#default\" stands for the "
            "default namespace"),
        ValueOption("id", TCliValueType::Text, "VALUE",
                    "canonicalize the element with this Id (\"#VALUE\" also works)"),
    },
    "A parse error (a DTD is refused), an Id that no element has and a relative namespace\n"
    "URI are reported on standard error with exit code 1.\n",
    RunC14n,
});

}  // namespace
}  // namespace kx::cli
