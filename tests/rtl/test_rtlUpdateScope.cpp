// Update brackets held for a scope: EndUpdate on every way out, what EndUpdate raises, and the
// change notification of a real string list.
#include <kxsoap/platform/rtl/rtlUpdateScope.h>

#include <kxsoap/platform/rtl/rtlStringList.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kx {
namespace {

// Counts its brackets; EndUpdate raises when told to.
struct TBracketed {
  int Begun = 0;
  int Ended = 0;
  bool EndRaises = false;
  void BeginUpdate() { ++Begun; }
  void EndUpdate() {
    ++Ended;
    if (EndRaises) throw std::runtime_error("end");
  }
};

TEST(UpdateScope, InUpdateEndsTheBracketOnEveryWayOut) {
  struct TCase {
    const char* Name;
    bool BodyRaises;
    bool EndRaises;
    const char* Raised;  // nullptr: nothing
  };
  constexpr TCase cases[] = {
      {"neither raises", false, false, nullptr},
      {"the body raises", true, false, "body"},
      {"EndUpdate raises", false, true, "end"},
      {"both raise: EndUpdate's takes the place of the body's", true, true, "end"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBracketed target;
    target.EndRaises = c.EndRaises;
    std::string raised;
    try {
      InUpdate(target, [&] {
        EXPECT_EQ(target.Begun - target.Ended, 1);
        if (c.BodyRaises) throw std::runtime_error("body");
      });
    } catch (const std::runtime_error& e) {
      raised = e.what();
    }
    EXPECT_EQ(raised, c.Raised ? c.Raised : "");
    EXPECT_EQ(target.Begun, 1);
    EXPECT_EQ(target.Ended, 1);
  }
}

TEST(UpdateScope, InUpdateReturnsTheBodysResult) {
  TBracketed target;
  EXPECT_EQ(InUpdate(target, [] { return 42; }), 42);
  EXPECT_EQ(target.Ended, 1);
}

TEST(UpdateScope, TheGuardClosesOnce) {
  TBracketed target;
  {
    TUpdateScope<TBracketed> scope(target);
    scope.Close();
    scope.Close();
  }
  EXPECT_EQ(target.Ended, 1);
  { TUpdateScope<TBracketed> scope(target); }
  EXPECT_EQ(target.Ended, 2);
  // Unwinding: the error on its way surfaces, EndUpdate's is dropped (no terminate).
  target.EndRaises = true;
  try {
    TUpdateScope<TBracketed> scope(target);
    throw std::logic_error("body");
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "body");
  }
  EXPECT_EQ(target.Ended, 3);
}

TEST(UpdateScope, AStringListNotifiesOnceAfterTheOutermostBracketAlsoOnErrors) {
  TStringList list;
  int changes = 0;
  list.OnChange = [&](TStringList&) { ++changes; };
  InUpdate(list, [&] {
    list.Add("a");
    InUpdate(list, [&] { list.Add("b"); });
    EXPECT_EQ(changes, 0);
  });
  EXPECT_EQ(changes, 1);
  EXPECT_THROW(InUpdate(list,
                        [&] {
                          list.Add("c");
                          throw std::runtime_error("body");
                        }),
               std::runtime_error);
  EXPECT_EQ(changes, 2);
  // A handler that raises while the body's error is on its way: the handler's error surfaces.
  list.OnChange = [](TStringList&) { throw std::logic_error("handler"); };
  EXPECT_THROW(InUpdate(list,
                        [&] {
                          list.Add("d");
                          throw std::runtime_error("body");
                        }),
               std::logic_error);
  EXPECT_EQ(list.Count(), 4);
}

}  // namespace
}  // namespace kx
