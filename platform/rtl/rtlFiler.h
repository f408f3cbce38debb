// The persisted-properties reader and writer.
//
// Objects declare their persisted properties in DefineProperties, once, in declaration order; the
// same declaration serves writing (a writing filer stores each value that differs from its
// default) and reading (a reading filer hands each stored value to the property's setter).
//
// The text format, one property a line:
//   object kxSoapMessage: TkxSoapMessage
//     Header.CharSet = 'utf-8'            nested object properties take a dotted path
//     BatchSize = 8192                    integer (also $FF hexadecimal)
//     ValidFrom = 40008.0                 floating point (date-times: days since 30 Dec 1899)
//     SoapVersion = svSoap1_2             enumeration identifier; True/False for Booleans
//     Options = [poSign, poEncrypt]       set
//     Items = ('TkxTextRequestItem' False 'x'#13#10)   custom value: a list of values
//     Namespaces = <                      collection: items with their own properties
//       item
//         Prefix = 'ds'
//       end>
//   end
// Strings are quoted with '' for a quote and hold their bytes as they are (UTF-8 text); #N stands
// for the character with code point N (written as UTF-8 above 127; the writer uses it for control
// characters); adjacent pieces join, also across lines with "+".
#pragma once

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlPersistent.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kx {

class TCollection;
class TComponent;

enum class TValueType {
  vaNull,
  vaList,
  vaInt,
  vaFloat,
  vaString,
  vaIdent,
  vaFalse,
  vaTrue,
  vaSet,
  vaCollection,
  vaBinary
};

struct TPropertyEntry;
using TPropertyList = std::vector<TPropertyEntry>;

// One persisted value as read from or written to the text.
struct TPersistValue {
  TValueType Type = TValueType::vaNull;
  int64_t Int = 0;
  double Float = 0;
  std::string Str;                   // string, identifier, binary bytes
  std::vector<std::string> Set;      // set members
  std::vector<TPersistValue> List;   // list members
  std::vector<TPropertyList> Items;  // collection items
};

struct TPropertyEntry {
  std::string Name;
  TPersistValue Value;
};

// Reads a custom value (DefineProperty) as a sequence: scalars, and list brackets.
class TReader {
 public:
  explicit TReader(const TPersistValue& Value);
  // Each raises EReadError "Invalid property value" when the next value has another type.
  bool ReadBoolean();
  int64_t ReadInteger();
  double ReadFloat();
  std::string ReadString();
  std::string ReadIdent();
  void ReadListBegin();
  void ReadListEnd();
  // True when the next token closes the current list (or nothing is left).
  bool EndOfList() const;
  // The type of the next value (vaNull at a list end or at the end).
  TValueType NextValue() const;

 private:
  struct Token {
    TValueType Type;  // vaList for "(", vaNull for ")"
    const TPersistValue* Value;
  };
  void Flatten(const TPersistValue& Value);
  const TPersistValue& Next(TValueType Expected);
  std::vector<Token> FTokens;
  size_t FPos = 0;
};

// Writes a custom value as a sequence of scalars and list brackets.
class TWriter {
 public:
  void WriteBoolean(bool Value);
  void WriteInteger(int64_t Value);
  void WriteFloat(double Value);
  void WriteString(const std::string& Value);
  void WriteIdent(const std::string& Value);
  void WriteListBegin();
  void WriteListEnd();
  // The value written so far (a list when more than one value or a list was written).
  TPersistValue Result() const;

 private:
  std::vector<std::vector<TPersistValue>> FStack{1};
};

// The property visitor handed to DefineProperties.
class TFiler {
 public:
  virtual ~TFiler() = default;
  virtual bool IsReading() const = 0;
  // The component at the root of what is being read or written, or nullptr.
  virtual TComponent* Root() const = 0;

  virtual void BoolProperty(const std::string& Name, bool Value, bool Default,
                            const std::function<void(bool)>& Set) = 0;
  virtual void IntProperty(const std::string& Name, int64_t Value, int64_t Default,
                           const std::function<void(int64_t)>& Set) = 0;
  virtual void FloatProperty(const std::string& Name, double Value, double Default,
                             const std::function<void(double)>& Set) = 0;
  virtual void StringProperty(const std::string& Name, const std::string& Value,
                              const std::string& Default,
                              const std::function<void(const std::string&)>& Set) = 0;
  // Enumerations are stored by identifier; Names lists the identifiers by ordinal.
  virtual void EnumProperty(const std::string& Name, int Value, int Default,
                            const std::vector<std::string>& Names,
                            const std::function<void(int)>& Set) = 0;
  // Sets are bit masks over Names (bit i = Names[i]).
  virtual void SetProperty(const std::string& Name, uint64_t Value, uint64_t Default,
                           const std::vector<std::string>& Names,
                           const std::function<void(uint64_t)>& Set) = 0;
  // An identifier-valued property (an event's handler name); empty means none.
  virtual void IdentProperty(const std::string& Name, const std::string& Value,
                             const std::function<void(const std::string&)>& Set) = 0;
  // A nested persistent object whose properties are stored as Name.Property.
  virtual void ObjectProperty(const std::string& Name, TPersistent& Object) = 0;
  // A collection; reading replaces all of its items by the stored ones.
  virtual void CollectionProperty(const std::string& Name, TCollection& Collection) = 0;
  // A custom value written and read by the object itself; written only when HasData.
  virtual void DefineProperty(const std::string& Name,
                              const std::function<void(TReader&)>& ReadData,
                              const std::function<void(TWriter&)>& WriteData, bool HasData) = 0;
};

// Writes the persisted properties of an object as lines of the text format (indented by Indent).
std::string WriteObjectProperties(TPersistent& Object, int Indent = 0, TComponent* Root = nullptr);
// Reads properties in the text format into an object. Raises EReadError on malformed text, an
// unknown property or a value of the wrong type.
void ReadObjectProperties(const std::string& Text, TPersistent& Object);

// Writes a component and the components it owns as an "object ... end" block.
std::string WriteComponentToText(TComponent& Root);
// Reads an "object ... end" block into Root: Root's properties, then each nested block into the
// component of that name owned by Root. Components are in csLoading while they are read; each gets
// Loaded when the whole block has been read.
void ReadComponentFromText(const std::string& Text, TComponent& Root);

// Parses the text format into values (exposed for tests and tools).
TPropertyList ParseProperties(const std::string& Text);

}  // namespace kx
