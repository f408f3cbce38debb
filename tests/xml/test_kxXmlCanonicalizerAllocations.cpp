// The namespace symbol table copies its map only at the first change within a level: counted
// with a global allocation counter, elements that declare nothing cost no allocation, while
// elements that change a binding do.
#include <kxsoap/xml/kxXmlCanonicalizer20010315Excl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {
std::atomic<long> gAllocations{0};
}  // namespace

// Replacements of the global allocation functions; GCC takes the free calls for mismatches.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t Size) {
  ++gAllocations;
  if (void* p = std::malloc(Size ? Size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t Size) { return ::operator new(Size); }
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t) noexcept { std::free(P); }
#pragma GCC diagnostic pop

namespace kx {
namespace {

// Allocations made by Work.
template <class F>
long CountAllocations(F&& Work) {
  const long before = gAllocations.load();
  Work();
  return gAllocations.load() - before;
}

TEST(SymbTableAllocations, LevelsThatChangeNothingAllocateNothing) {
  IXMLDOMDocument doc = IXMLDOMDocument::Create();
  ASSERT_TRUE(doc.loadXML("<r xmlns:p=\"urn:p\"/>"));
  IXMLDOMAttribute declaration = doc.documentElement().getAttributeNode("xmlns:p");
  TkxNameSpaceSymbTable table;
  table.DeclarePrefix("p", "urn:p", declaration);
  table.EnterLevel();
  table.RenderPrefix("p");
  for (int i = 0; i < 64; ++i) table.EnterLevel();  // the level stack reaches its size
  for (int i = 0; i < 64; ++i) table.LeaveLevel();
  const long unchanged = CountAllocations([&] {
    for (int i = 0; i < 10000; ++i) {
      table.EnterLevel();
      EXPECT_FALSE(table.DeclarePrefix("p", "urn:p", declaration));  // same binding
      EXPECT_FALSE(table.RenderPrefix("p"));                         // already written
      EXPECT_FALSE(table.RenderPrefix("xmlns"));
      table.EnterLevel();
      table.LeaveLevel();
      table.LeaveLevel();
    }
  });
  EXPECT_EQ(unchanged, 0);
  const long changed = CountAllocations([&] {
    for (int i = 0; i < 100; ++i) {
      table.EnterLevel();
      table.DeclarePrefix("q", "urn:q", declaration);
      table.LeaveLevel();
    }
  });
  EXPECT_GE(changed, 100);  // one copy of the map (and the new entry) per changing level
}

// Allocations for canonicalizing the body of a document with Count records built by Record.
long CanonicalizationAllocations(int Count, const std::string& Record) {
  std::string xml = "<s:Envelope xmlns:s=\"urn:s\" xmlns:o=\"urn:o\"><s:Body><o:Orders>";
  for (int i = 0; i < Count; ++i) xml += Record;
  xml += "</o:Orders></s:Body></s:Envelope>";
  IXMLDOMDocument doc = IXMLDOMDocument::Create();
  EXPECT_TRUE(doc.loadXML(xml));
  IXMLDOMNode body = doc.documentElement().firstChild();
  TkxCanonicalizer20010315ExclOmitComments c;
  TkxByteArray octets;
  const long n = CountAllocations([&] { octets = c.Canonicalize(body); });
  EXPECT_GT(octets.size(), static_cast<std::size_t>(Count));
  return n;
}

TEST(CanonicalizerAllocations, ElementsThatDeclareNothingCostNoAllocation) {
  const std::string plain =
      "<o:Order n=\"1\" s=\"a&amp;b\"><o:Item>x &lt; y</o:Item><o:Qty>3</o:Qty></o:Order>";
  const long small = CanonicalizationAllocations(100, plain);
  const long large = CanonicalizationAllocations(10000, plain);
  // 40,000 more elements: only the output buffer grows (a few dozen doublings at most).
  EXPECT_LT(large - small, 64) << small << " vs " << large;

  // Elements that rebind a prefix copy the map once each.
  const std::string rebinding = "<o:Order xmlns:q=\"urn:q\"/><o:Order xmlns:q=\"urn:r\"/>";
  EXPECT_GE(CanonicalizationAllocations(1000, rebinding), 2000);
}

}  // namespace
}  // namespace kx
