// Fixed errors raised by name: the exception type, code and text come from the error's one
// definition, directives are filled from the arguments, and the reader's and writer's errors
// keep their texts.
#include <kxsoap/platform/rtl/rtlComponent.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlFiler.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kx {
namespace {

KX_DECLARE_ERROR(ETestError, Exception)

#define KX_TEST_ERRORS(X)                            \
  X(ETestError, Plain, -7, "A fixed text")           \
  X(ETestError, OneArg, -8, "Value '%s' refused")    \
  X(ETestError, TwoArgs, 0, "Cannot put %s into %s") \
  X(EListError, Numbered, 0, "Index %d")

namespace test_err {
KX_TEST_ERRORS(KX_ERROR_DEF)
}  // namespace test_err
namespace testmsg {
KX_TEST_ERRORS(KX_ERROR_TEXT_CODE)
}  // namespace testmsg

template <class E>
E Caught(const std::function<void()>& Raiser) {
  try {
    Raiser();
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << "nothing raised";
  return E("", 0);
}

TEST(ErrorDef, RaisedAsItsTypeWithItsCodeAndFilledText) {
  ETestError plain = Caught<ETestError>([] { Raise(test_err::Plain); });
  EXPECT_EQ(plain.Message(), "A fixed text");
  EXPECT_EQ(plain.ErrorCode(), -7);
  // An argument is inserted as it is: a directive inside it is not filled again.
  EXPECT_EQ(Caught<ETestError>([] { Raise(test_err::OneArg, "%s"); }).Message(),
            "Value '%s' refused");
  ETestError two = Caught<ETestError>([] { Raise(test_err::TwoArgs, "a %s", std::string("b")); });
  EXPECT_EQ(two.Message(), "Cannot put a %s into b");
  EXPECT_EQ(Caught<EListError>([] { Raise(test_err::Numbered, -3); }).Message(), "Index -3");
  // Without arguments the text is raised unformatted, directives included.
  EXPECT_EQ(Caught<ETestError>([] { Raise(test_err::OneArg); }).Message(), "Value '%s' refused");
  // A code known only when raised replaces the table's.
  ETestError coded = Caught<ETestError>([] { RaiseWithCode(test_err::OneArg, 42, "x"); });
  EXPECT_EQ(coded.Message(), "Value 'x' refused");
  EXPECT_EQ(coded.ErrorCode(), 42);
  // The text and code constants come from the same rows.
  EXPECT_STREQ(testmsg::Plain, test_err::Plain.Text);
  EXPECT_EQ(testmsg::OneArgCode, -8);
}

TEST(ErrorDef, ContextBesideTheMessage) {
  // The context never changes the message or the code, and goes wherever the error goes.
  EXPECT_EQ(Caught<ETestError>([] { Raise(test_err::Plain); }).Context(), "");
  try {
    try {
      RaiseWithContext(test_err::OneArg, "Id \"x\"", "v");
    } catch (const Exception&) {
      throw;  // rethrown as it is
    }
  } catch (const ETestError& e) {
    const ETestError copy = e;
    for (const ETestError* error : {&e, &copy}) {
      EXPECT_EQ(error->Message(), "Value 'v' refused");
      EXPECT_STREQ(error->what(), "Value 'v' refused");
      EXPECT_EQ(error->ErrorCode(), -8);
      EXPECT_EQ(error->Context(), "Id \"x\"");
    }
  }
  // Set later by a caller that knows more.
  try {
    try {
      Raise(test_err::Plain);
    } catch (Exception& e) {
      e.SetContext("file \"f\"");
      throw;
    }
  } catch (const ETestError& e) {
    EXPECT_EQ(e.Context(), "file \"f\"");
    EXPECT_EQ(e.Message(), "A fixed text");
  }
}

class TLeaf : public TComponent {
 public:
  using TComponent::TComponent;
};

TEST(ErrorDef, ReaderAndWriterErrorsKeepTheirTexts) {
  TLeaf root;
  root.SetName("Root");
  struct Row {
    const char* Text;
    const char* Expected;
  };
  constexpr Row rows[] = {
      {"object Root: TOther\nend\n", "Component Root is not a TOther"},
      {"object Root: TLeaf\n object Missing: TLeaf\n end\nend\n",
       "Component Missing does not exist"},
      {"object Root: TLeaf\n Nope = 1\nend\n", "Property Root.Nope does not exist"},
      {"object Root: TLeaf\nend\nobject", "Invalid stream format: text after the final 'end'"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Caught<EReadError>([&] { ReadComponentFromText(row.Text, root); }).Message(),
              row.Expected)
        << row.Text;
  }
  TLeaf child(&root);
  child.SetName("Child");
  EXPECT_EQ(Caught<EReadError>([&] {
              ReadComponentFromText("object Root: TLeaf\n object Child: TOther\n end\nend\n", root);
            }).Message(),
            "Component Child is not a TOther");

  TWriter unbalanced;
  EXPECT_EQ(Caught<EWriteError>([&] { unbalanced.WriteListEnd(); }).Message(),
            "List end without a list");
  TWriter open;
  open.WriteListBegin();
  EXPECT_EQ(Caught<EWriteError>([&] { (void)open.Result(); }).Message(), "Unterminated list");
}

}  // namespace
}  // namespace kx
