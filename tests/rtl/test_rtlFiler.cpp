// The persisted-properties reader and writer: round trips, defaults, collections, custom values
// and the invalid-value error.
#include <kxsoap/platform/rtl/rtlCollection.h>
#include <kxsoap/platform/rtl/rtlComponent.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlStringList.h>

#include <gtest/gtest.h>

namespace kx {
namespace {

enum TColor { clRed, clGreen, clBlue };

class TNameItem : public TCollectionItem {
 public:
  std::string Prefix;
  int64_t Number = 0;
  void DefineProperties(TFiler& F) override {
    F.StringProperty("Prefix", Prefix, "", [this](const std::string& v) { Prefix = v; });
    F.IntProperty("Number", Number, 0, [this](int64_t v) { Number = v; });
  }
  void Assign(const TPersistent& Source) override {
    if (auto* o = dynamic_cast<const TNameItem*>(&Source)) {
      Prefix = o->Prefix;
      Number = o->Number;
      return;
    }
    TCollectionItem::Assign(Source);
  }
};

class TInner : public TPersistent {
 public:
  std::string CharSet = "utf-8";
  TStringList Lines;
  void DefineProperties(TFiler& F) override {
    F.StringProperty("CharSet", CharSet, "utf-8", [this](const std::string& v) { CharSet = v; });
    F.ObjectProperty("Lines", Lines);
  }
};

class TSample : public TComponent {
 public:
  using TComponent::TComponent;
  bool Flag = false;
  int64_t Size = 8192;
  double When = 0;
  std::string Text;
  int Color = clRed;
  uint64_t Options = 0;
  std::string Handler;
  TInner Inner;
  TTypedCollection<TNameItem> Names{this};
  std::vector<std::string> Custom;
  int LoadedCalls = 0;
  bool LoadingSeenInSetter = false;

  void DefineProperties(TFiler& F) override {
    F.BoolProperty("Flag", Flag, false, [this](bool v) {
      Flag = v;
      LoadingSeenInSetter = IsLoading();
    });
    F.IntProperty("Size", Size, 8192, [this](int64_t v) { Size = v; });
    F.FloatProperty("When", When, 0, [this](double v) { When = v; });
    F.StringProperty("Text", Text, "", [this](const std::string& v) { Text = v; });
    F.EnumProperty("Color", Color, clRed, {"clRed", "clGreen", "clBlue"},
                   [this](int v) { Color = v; });
    F.SetProperty("Options", Options, 0, {"opA", "opB", "opC"},
                  [this](uint64_t v) { Options = v; });
    F.IdentProperty("OnThing", Handler, [this](const std::string& v) { Handler = v; });
    F.ObjectProperty("Inner", Inner);
    F.CollectionProperty("Names", Names);
    F.DefineProperty(
        "Items",
        [this](TReader& R) {
          Custom.clear();
          R.ReadListBegin();
          while (!R.EndOfList()) {
            Custom.push_back(R.ReadString());
            if (R.ReadBoolean()) Custom.back() += "!";
          }
          R.ReadListEnd();
        },
        [this](TWriter& W) {
          W.WriteListBegin();
          for (const auto& c : Custom) {
            W.WriteString(c);
            W.WriteBoolean(false);
          }
          W.WriteListEnd();
        },
        !Custom.empty());
  }

 protected:
  void Loaded() override { ++LoadedCalls; }
};

struct TOuter {
  struct TNested {};
};
template <class T>
struct TBox {};

// Class names are the last plain name of the type, without namespaces or template arguments,
// whether read off the mangled form or demangled.
TEST(Persistent, ClassNamesDropNamespacesAndTemplateArguments) {
  EXPECT_EQ(ClassNameOf(typeid(TStringList)), "TStringList");
  EXPECT_EQ(ClassNameOf(typeid(TNameItem)), "TNameItem");  // in an anonymous namespace
  EXPECT_EQ(ClassNameOf(typeid(TOuter::TNested)), "TNested");
  EXPECT_EQ(ClassNameOf(typeid(TBox<TStringList>)), "TBox");
  EXPECT_EQ(ClassNameOf(typeid(TTypedCollection<TNameItem>)), "TTypedCollection");
  EXPECT_EQ(ClassNameOf(typeid(std::string)), "basic_string");
  EXPECT_EQ(ClassNameOf(typeid(int)), "int");
  TSample sample(nullptr);
  EXPECT_EQ(static_cast<TPersistent&>(sample).ClassName(), "TSample");
}

TEST(Filer, DefaultsAreNotStored) {
  TSample s;
  s.SetName("Sample1");
  EXPECT_EQ(WriteComponentToText(s), "object Sample1: TSample\n  Names = <>\nend\n");
}

TEST(Filer, WrittenComponentReadsBackEqual) {
  TSample a;
  a.SetName("Sample1");
  a.Flag = true;
  a.Size = -5;
  a.When = 40008.25;
  a.Text = "it's \r\n\x01 caf\xC3\xA9";
  a.Color = clBlue;
  a.Options = 0b101;
  a.Handler = "Form1Thing";
  a.Inner.CharSet = "iso-8859-1";
  a.Inner.Lines.Add("one");
  a.Inner.Lines.Add("");
  auto* n = a.Names.Add();
  n->Prefix = "ds";
  n->Number = 7;
  a.Names.Add()->Prefix = "wsu";
  a.Custom = {"TkxTextRequestItem", "x'y"};

  std::string text = WriteComponentToText(a);
  TSample b;
  b.SetName("Sample1");
  b.Names.Add()->Prefix = "default item, replaced by the stored ones";
  ReadComponentFromText(text, b);

  EXPECT_TRUE(b.Flag);
  EXPECT_TRUE(b.LoadingSeenInSetter);
  EXPECT_FALSE(b.IsLoading());
  EXPECT_EQ(b.LoadedCalls, 1);
  EXPECT_EQ(b.Size, -5);
  EXPECT_DOUBLE_EQ(b.When, 40008.25);
  EXPECT_EQ(b.Text, a.Text);
  EXPECT_EQ(b.Color, clBlue);
  EXPECT_EQ(b.Options, 0b101u);
  EXPECT_EQ(b.Handler, "Form1Thing");
  EXPECT_EQ(b.Inner.CharSet, "iso-8859-1");
  EXPECT_TRUE(b.Inner.Lines == a.Inner.Lines);
  ASSERT_EQ(b.Names.Count(), 2);
  EXPECT_EQ(b.Names.Items(0)->Prefix, "ds");
  EXPECT_EQ(b.Names.Items(0)->Number, 7);
  EXPECT_EQ(b.Names.Items(1)->Prefix, "wsu");
  EXPECT_EQ(b.Custom, a.Custom);
  EXPECT_EQ(WriteComponentToText(b), text);
}

TEST(Filer, ReadsHandWrittenText) {
  TSample s;
  ReadObjectProperties(
      "Size = $10\nWhen = 40373\nText = 'a' + \n  'b'#13#10'c'#233\nColor = clgreen\n"
      "Options = []\nInner.CharSet = 'x'\nNames = <\n item\n Prefix = 'p'\n end\n item\n end>\n",
      s);
  EXPECT_EQ(s.Size, 16);
  EXPECT_DOUBLE_EQ(s.When, 40373.0);
  EXPECT_EQ(s.Text, "ab\r\nc\xC3\xA9");
  EXPECT_EQ(s.Color, clGreen);
  EXPECT_EQ(s.Inner.CharSet, "x");
  ASSERT_EQ(s.Names.Count(), 2);
  EXPECT_EQ(s.Names.Items(1)->Prefix, "");
}

TEST(Filer, WrongValueTypeRaisesInvalidPropertyValue) {
  struct Case {
    const char* Text;
  } cases[] = {
      {"Flag = 1"},          {"Size = 'x'"},       {"Size = 1.5"},      {"Text = 12"},
      {"Color = 2"},         {"Color = clPurple"}, {"Options = [opZ]"}, {"Names = ('a')"},
      {"Items = ('a' 'b')"},  // a string where the reader wants a Boolean
      {"Items = 'a'"},        // no list
  };
  for (const auto& c : cases) {
    TSample s;
    try {
      ReadObjectProperties(c.Text, s);
      ADD_FAILURE() << c.Text;
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), "Invalid property value") << c.Text;
    }
  }
}

TEST(Filer, MalformedTextAndUnknownPropertiesRaiseReadError) {
  const char* cases[] = {"Size =",   "Text = 'open",   "= 3",         "Names = <item Prefix = 'a'>",
                         "Nope = 1", "Inner.Nope = 1", "Items = (((", "Text = #99999999"};
  for (const char* c : cases) {
    TSample s;
    EXPECT_THROW(ReadObjectProperties(c, s), EReadError) << c;
  }
  TSample s;
  s.SetName("S");
  EXPECT_THROW(ReadComponentFromText("object S: TOther\nend\n", s), EReadError);
  EXPECT_THROW(ReadComponentFromText("object S: TSample\n object Missing: TSample\n end\nend\n", s),
               EReadError);
  EXPECT_FALSE(s.IsLoading());
}

TEST(Filer, OwnedComponentsAreReadByName) {
  TSample form;
  form.SetName("Form1");
  TSample child(&form);
  child.SetName("kxChild");
  ReadComponentFromText(
      "object Form1: TSample\n  object kxChild: TSample\n    Size = 3\n  end\nend\n", form);
  EXPECT_EQ(child.Size, 3);
  EXPECT_EQ(child.LoadedCalls, 1);
  EXPECT_EQ(form.LoadedCalls, 1);
}

}  // namespace
}  // namespace kx
