// The persisted-properties reader and writer.
#include <kxsoap/platform/rtl/rtlFiler.h>

#include <kxsoap/platform/rtl/rtlCollection.h>
#include <kxsoap/platform/rtl/rtlComponent.h>
#include <kxsoap/platform/rtl/rtlFilerText.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/platform/rtl/rtlUpdateScope.h>

#include <algorithm>

namespace kx {

namespace {
[[noreturn]] void InvalidValue() { Raise(rtl_err::InvalidPropertyValue); }
}  // namespace

// ---- TReader

TReader::TReader(const TPersistValue& Value) { Flatten(Value); }

void TReader::Flatten(const TPersistValue& Value) {
  if (Value.Type == TValueType::vaList) {
    FTokens.push_back({TValueType::vaList, &Value});
    for (const auto& item : Value.List) Flatten(item);
    FTokens.push_back({TValueType::vaNull, nullptr});
  } else {
    FTokens.push_back({Value.Type, &Value});
  }
}

const TPersistValue& TReader::Next(TValueType Expected) {
  if (FPos >= FTokens.size() || FTokens[FPos].Type != Expected || !FTokens[FPos].Value)
    InvalidValue();
  return *FTokens[FPos++].Value;
}

bool TReader::ReadBoolean() {
  if (FPos < FTokens.size() && FTokens[FPos].Value) {
    TValueType t = FTokens[FPos].Type;
    if (t == TValueType::vaTrue || t == TValueType::vaFalse) {
      ++FPos;
      return t == TValueType::vaTrue;
    }
  }
  InvalidValue();
}

int64_t TReader::ReadInteger() { return Next(TValueType::vaInt).Int; }

double TReader::ReadFloat() {
  if (FPos < FTokens.size() && FTokens[FPos].Type == TValueType::vaInt && FTokens[FPos].Value)
    return static_cast<double>(FTokens[FPos++].Value->Int);
  return Next(TValueType::vaFloat).Float;
}

std::string TReader::ReadString() { return Next(TValueType::vaString).Str; }

std::string TReader::ReadIdent() { return Next(TValueType::vaIdent).Str; }

void TReader::ReadListBegin() {
  if (FPos >= FTokens.size() || FTokens[FPos].Type != TValueType::vaList) InvalidValue();
  ++FPos;
}

void TReader::ReadListEnd() {
  if (FPos >= FTokens.size() || FTokens[FPos].Value != nullptr) InvalidValue();
  ++FPos;
}

bool TReader::EndOfList() const { return FPos >= FTokens.size() || FTokens[FPos].Value == nullptr; }

TValueType TReader::NextValue() const {
  return EndOfList() ? TValueType::vaNull : FTokens[FPos].Type;
}

// ---- TWriter

void TWriter::WriteBoolean(bool Value) {
  TPersistValue v;
  v.Type = Value ? TValueType::vaTrue : TValueType::vaFalse;
  FStack.back().push_back(std::move(v));
}

void TWriter::WriteInteger(int64_t Value) {
  TPersistValue v;
  v.Type = TValueType::vaInt;
  v.Int = Value;
  FStack.back().push_back(std::move(v));
}

void TWriter::WriteFloat(double Value) {
  TPersistValue v;
  v.Type = TValueType::vaFloat;
  v.Float = Value;
  FStack.back().push_back(std::move(v));
}

void TWriter::WriteString(const std::string& Value) {
  TPersistValue v;
  v.Type = TValueType::vaString;
  v.Str = Value;
  FStack.back().push_back(std::move(v));
}

void TWriter::WriteIdent(const std::string& Value) {
  TPersistValue v;
  v.Type = TValueType::vaIdent;
  v.Str = Value;
  FStack.back().push_back(std::move(v));
}

void TWriter::WriteListBegin() { FStack.emplace_back(); }

void TWriter::WriteListEnd() {
  if (FStack.size() < 2) Raise(rtl_err::ListEndWithoutList);
  TPersistValue list;
  list.Type = TValueType::vaList;
  list.List = std::move(FStack.back());
  FStack.pop_back();
  FStack.back().push_back(std::move(list));
}

TPersistValue TWriter::Result() const {
  if (FStack.size() != 1) Raise(rtl_err::UnterminatedList);
  const auto& top = FStack.front();
  if (top.size() == 1) return top.front();
  TPersistValue list;
  list.Type = TValueType::vaList;
  list.List = top;
  return list;
}

namespace {

// Collects the values of an object's properties (for writing).
class TCollectFiler : public TFiler {
 public:
  explicit TCollectFiler(TComponent* Root) : FRoot(Root) {}
  bool IsReading() const override { return false; }
  TComponent* Root() const override { return FRoot; }
  TPropertyList Props;

  void BoolProperty(const std::string& Name, bool Value, bool Default,
                    const std::function<void(bool)>&) override {
    if (Value == Default) return;
    TPersistValue v;
    v.Type = Value ? TValueType::vaTrue : TValueType::vaFalse;
    Props.push_back({Name, std::move(v)});
  }
  void IntProperty(const std::string& Name, int64_t Value, int64_t Default,
                   const std::function<void(int64_t)>&) override {
    if (Value == Default) return;
    TPersistValue v;
    v.Type = TValueType::vaInt;
    v.Int = Value;
    Props.push_back({Name, std::move(v)});
  }
  void FloatProperty(const std::string& Name, double Value, double Default,
                     const std::function<void(double)>&) override {
    if (Value == Default) return;
    TPersistValue v;
    v.Type = TValueType::vaFloat;
    v.Float = Value;
    Props.push_back({Name, std::move(v)});
  }
  void StringProperty(const std::string& Name, const std::string& Value, const std::string& Default,
                      const std::function<void(const std::string&)>&) override {
    if (Value == Default) return;
    TPersistValue v;
    v.Type = TValueType::vaString;
    v.Str = Value;
    Props.push_back({Name, std::move(v)});
  }
  void EnumProperty(const std::string& Name, int Value, int Default,
                    const std::vector<std::string>& Names,
                    const std::function<void(int)>&) override {
    if (Value == Default) return;
    TPersistValue v;
    if (Value >= 0 && Value < static_cast<int>(Names.size())) {
      v.Type = TValueType::vaIdent;
      v.Str = Names[static_cast<size_t>(Value)];
    } else {
      v.Type = TValueType::vaInt;
      v.Int = Value;
    }
    Props.push_back({Name, std::move(v)});
  }
  void SetProperty(const std::string& Name, uint64_t Value, uint64_t Default,
                   const std::vector<std::string>& Names,
                   const std::function<void(uint64_t)>&) override {
    if (Value == Default) return;
    TPersistValue v;
    v.Type = TValueType::vaSet;
    for (size_t i = 0; i < Names.size() && i < 64; ++i) {
      if (Value & (uint64_t{1} << i)) v.Set.push_back(Names[i]);
    }
    Props.push_back({Name, std::move(v)});
  }
  void IdentProperty(const std::string& Name, const std::string& Value,
                     const std::function<void(const std::string&)>&) override {
    if (Value.empty()) return;
    TPersistValue v;
    v.Type = TValueType::vaIdent;
    v.Str = Value;
    Props.push_back({Name, std::move(v)});
  }
  void ObjectProperty(const std::string& Name, TPersistent& Object) override {
    TCollectFiler nested(FRoot);
    Object.DefineProperties(nested);
    for (auto& p : nested.Props) Props.push_back({Name + "." + p.Name, std::move(p.Value)});
  }
  void CollectionProperty(const std::string& Name, TCollection& Collection) override {
    TPersistValue v;
    v.Type = TValueType::vaCollection;
    for (int i = 0; i < Collection.Count(); ++i) {
      TCollectFiler item(FRoot);
      Collection.GetItem(i)->DefineProperties(item);
      v.Items.push_back(std::move(item.Props));
    }
    Props.push_back({Name, std::move(v)});
  }
  void DefineProperty(const std::string& Name, const std::function<void(TReader&)>&,
                      const std::function<void(TWriter&)>& WriteData, bool HasData) override {
    if (!HasData || !WriteData) return;
    TWriter writer;
    WriteData(writer);
    Props.push_back({Name, writer.Result()});
  }

 private:
  TComponent* FRoot;
};

// Hands stored values to an object's setters (for reading).
class TApplyFiler : public TFiler {
 public:
  TApplyFiler(const TPropertyList& Props, TComponent* Root)
      : FProps(Props), FUsed(Props.size()), FRoot(Root) {}
  bool IsReading() const override { return true; }
  TComponent* Root() const override { return FRoot; }

  void BoolProperty(const std::string& Name, bool, bool,
                    const std::function<void(bool)>& Set) override {
    if (const TPersistValue* v = Take(Name)) {
      if (v->Type != TValueType::vaTrue && v->Type != TValueType::vaFalse) InvalidValue();
      Set(v->Type == TValueType::vaTrue);
    }
  }
  void IntProperty(const std::string& Name, int64_t, int64_t,
                   const std::function<void(int64_t)>& Set) override {
    if (const TPersistValue* v = Take(Name)) {
      if (v->Type != TValueType::vaInt) InvalidValue();
      Set(v->Int);
    }
  }
  void FloatProperty(const std::string& Name, double, double,
                     const std::function<void(double)>& Set) override {
    if (const TPersistValue* v = Take(Name)) {
      if (v->Type == TValueType::vaInt)
        Set(static_cast<double>(v->Int));
      else if (v->Type == TValueType::vaFloat)
        Set(v->Float);
      else
        InvalidValue();
    }
  }
  void StringProperty(const std::string& Name, const std::string&, const std::string&,
                      const std::function<void(const std::string&)>& Set) override {
    if (const TPersistValue* v = Take(Name)) {
      if (v->Type != TValueType::vaString) InvalidValue();
      Set(v->Str);
    }
  }
  void EnumProperty(const std::string& Name, int, int, const std::vector<std::string>& Names,
                    const std::function<void(int)>& Set) override {
    if (const TPersistValue* v = Take(Name)) {
      if (v->Type != TValueType::vaIdent) InvalidValue();
      Set(IndexOfName(Names, v->Str));
    }
  }
  void SetProperty(const std::string& Name, uint64_t, uint64_t,
                   const std::vector<std::string>& Names,
                   const std::function<void(uint64_t)>& Set) override {
    if (const TPersistValue* v = Take(Name)) {
      if (v->Type != TValueType::vaSet) InvalidValue();
      uint64_t bits = 0;
      for (const auto& member : v->Set) {
        int i = IndexOfName(Names, member);
        if (i >= 64) InvalidValue();
        bits |= uint64_t{1} << i;
      }
      Set(bits);
    }
  }
  void IdentProperty(const std::string& Name, const std::string&,
                     const std::function<void(const std::string&)>& Set) override {
    if (const TPersistValue* v = Take(Name)) {
      if (v->Type == TValueType::vaNull)
        Set(std::string());
      else if (v->Type == TValueType::vaIdent)
        Set(v->Str);
      else
        InvalidValue();
    }
  }
  void ObjectProperty(const std::string& Name, TPersistent& Object) override {
    TPropertyList nested;
    std::string prefix = Name + ".";
    for (size_t i = 0; i < FProps.size(); ++i) {
      if (!FUsed[i] && StartsText(prefix, FProps[i].Name)) {
        FUsed[i] = true;
        nested.push_back({FProps[i].Name.substr(prefix.size()), FProps[i].Value});
      }
    }
    if (nested.empty()) return;
    TApplyFiler filer(nested, FRoot);
    Object.DefineProperties(filer);
    filer.CheckAllUsed(prefix);
  }
  void CollectionProperty(const std::string& Name, TCollection& Collection) override {
    const TPersistValue* v = Take(Name);
    if (!v) return;
    if (v->Type != TValueType::vaCollection) InvalidValue();
    InUpdate(Collection, [&] {
      Collection.Clear();
      for (const auto& itemProps : v->Items) {
        TCollectionItem* item = Collection.Add();
        TApplyFiler filer(itemProps, FRoot);
        item->DefineProperties(filer);
        filer.CheckAllUsed(Name + ".");
      }
    });
  }
  void DefineProperty(const std::string& Name, const std::function<void(TReader&)>& ReadData,
                      const std::function<void(TWriter&)>&, bool) override {
    const TPersistValue* v = Take(Name);
    if (!v || !ReadData) return;
    TReader reader(*v);
    ReadData(reader);
  }

  // Raises EReadError for a stored property that the object does not declare.
  void CheckAllUsed(const std::string& Prefix) const {
    for (size_t i = 0; i < FProps.size(); ++i) {
      if (!FUsed[i]) Raise(rtl_err::PropertyNotFound, Prefix + FProps[i].Name);
    }
  }

 private:
  const TPersistValue* Take(const std::string& Name) {
    const TPersistValue* found = nullptr;
    for (size_t i = 0; i < FProps.size(); ++i) {  // the last stored value wins
      if (!FUsed[i] && SameText(FProps[i].Name, Name)) {
        FUsed[i] = true;
        found = &FProps[i].Value;
      }
    }
    return found;
  }
  static int IndexOfName(const std::vector<std::string>& Names, const std::string& Ident) {
    for (size_t i = 0; i < Names.size(); ++i) {
      if (SameText(Names[i], Ident)) return static_cast<int>(i);
    }
    InvalidValue();
  }

  const TPropertyList& FProps;
  std::vector<bool> FUsed;
  TComponent* FRoot;
};

void FormatProperties(const TPropertyList& Props, int Indent, std::string& Out) {
  std::string pad(static_cast<size_t>(Indent), ' ');
  for (const auto& p : Props) {
    Out += pad + p.Name + " = ";
    FormatValue(p.Value, Indent, Out);
    Out += '\n';
  }
}

void WriteComponent(TComponent& Component, TComponent& Root, int Indent, std::string& Out) {
  std::string pad(static_cast<size_t>(Indent), ' ');
  Out += pad + "object " + (Component.Name().empty() ? std::string() : Component.Name() + ": ") +
         Component.ClassName() + "\n";
  TCollectFiler filer(&Root);
  Component.DefineProperties(filer);
  FormatProperties(filer.Props, Indent + 2, Out);
  for (int i = 0; i < Component.ComponentCount(); ++i) {
    WriteComponent(*Component.Components(i), Root, Indent + 2, Out);
  }
  Out += pad + "end\n";
}

void ApplyComponent(const TObjectNode& Node, TComponent& Component, TComponent& Root,
                    std::vector<TComponent*>& Loading) {
  Component.BeginLoading();
  Loading.push_back(&Component);
  TApplyFiler filer(Node.Properties, &Root);
  Component.DefineProperties(filer);
  filer.CheckAllUsed(Component.Name().empty() ? std::string() : Component.Name() + ".");
  for (const TObjectNode& child : Node.Children) {
    TComponent* target = Component.FindComponent(child.Name);
    if (!target) Raise(rtl_err::ComponentNotFound, child.Name);
    if (!SameText(target->ClassName(), child.ClassName))
      Raise(rtl_err::ComponentClassMismatch, child.Name, child.ClassName);
    ApplyComponent(child, *target, Root, Loading);
  }
}

}  // namespace

std::string WriteObjectProperties(TPersistent& Object, int Indent, TComponent* Root) {
  TCollectFiler filer(Root);
  Object.DefineProperties(filer);
  std::string out;
  FormatProperties(filer.Props, Indent, out);
  return out;
}

TPropertyList ParseProperties(const std::string& Text) {
  TTextParser parser(Text);
  return parser.ReadProperties();
}

void ReadObjectProperties(const std::string& Text, TPersistent& Object) {
  TPropertyList props = ParseProperties(Text);
  TApplyFiler filer(props, nullptr);
  Object.DefineProperties(filer);
  filer.CheckAllUsed(std::string());
}

std::string WriteComponentToText(TComponent& Root) {
  std::string out;
  WriteComponent(Root, Root, 0, out);
  return out;
}

void ReadComponentFromText(const std::string& Text, TComponent& Root) {
  TTextParser parser(Text);
  TObjectNode node = parser.ReadObject();
  if (!parser.AtEnd()) Raise(rtl_err::TextAfterFinalEnd);
  if (!SameText(node.ClassName, Root.ClassName()))
    Raise(rtl_err::ComponentClassMismatch, node.Name, node.ClassName);
  std::vector<TComponent*> loading;
  try {
    ApplyComponent(node, Root, Root, loading);
  } catch (...) {
    for (TComponent* c : loading) c->EndLoading();
    throw;
  }
  // Loaded runs once everything is read, owned components first, the root last.
  for (auto it = loading.rbegin(); it != loading.rend(); ++it) (*it)->EndLoading();
}

}  // namespace kx
