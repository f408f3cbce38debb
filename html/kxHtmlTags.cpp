// HTML tag objects: attributes, tag lists, and the registration and reporting of each tag class.
#include <kxsoap/html/kxHtmlParser.h>

#include <kxsoap/html/kxHtmlErrors.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <utility>

namespace kx {

// ---- TkxHtmlAttribute -----------------------------------------------------------------------

TkxHtmlAttribute::TkxHtmlAttribute(std::string Name, std::string Value, int32_t Position)
    : FName(std::move(Name)), FValue(std::move(Value)), FPosition(Position) {}

// ---- TkxHtmlTagList -------------------------------------------------------------------------

TkxHtmlTagList::TkxHtmlTagList(bool OwnsObjects) : FOwnsObjects(OwnsObjects) {}

TkxHtmlTagList::~TkxHtmlTagList() = default;

TkxHtmlTag* TkxHtmlTagList::Items(int Index) const {
  if (Index < 0 || Index >= Count()) {
    Raise(rtl_err::ListIndexError, Index);
  }
  return FItems[static_cast<size_t>(Index)];
}

bool TkxHtmlTagList::Accepts(const TkxHtmlTag&) const { return true; }

void TkxHtmlTagList::Check(const TkxHtmlTag* Tag, bool Owning) const {
  if (Owning != FOwnsObjects) {
    if (FOwnsObjects) Raise(html_err::OwningListTakesTags);
    Raise(html_err::ListDoesNotOwnTags);
  }
  if (!Tag) Raise(html_err::EmptyTagEntry);
  if (!Accepts(*Tag)) Raise(html_err::TagNotInList, Tag->Name());
}

void TkxHtmlTagList::Add(TkxHtmlTag* Tag) {
  Check(Tag, false);
  FItems.push_back(Tag);
}

TkxHtmlTag* TkxHtmlTagList::Add(std::unique_ptr<TkxHtmlTag> Tag) {
  Check(Tag.get(), true);
  TkxHtmlTag* raw = Tag.get();
  FItems.push_back(raw);
  try {
    FOwned.push_back(std::move(Tag));
  } catch (...) {
    FItems.pop_back();
    throw;
  }
  return raw;
}

void TkxHtmlTagList::Clear() {
  FItems.clear();
  // Freed last to first, so that a tag never outlives the tags made before it.
  while (!FOwned.empty()) FOwned.pop_back();
}

// ---- TkxHtmlTag -----------------------------------------------------------------------------

TkxHtmlTag::TkxHtmlTag(std::string Name, std::string Source, TkxHtmlTag* Owner,
                       TkxHtmlParser& Parser)
    : FName(std::move(Name)),
      FOwner(Owner),
      FText(Source),
      FParser(&Parser),
      FSource(std::move(Source)) {}

TkxHtmlTag::~TkxHtmlTag() = default;

TkxHtmlAttribute* TkxHtmlTag::AttributeItems(int Index) const {
  if (Index < 0 || Index >= AttributeCount()) {
    Raise(rtl_err::ListIndexError, Index);
  }
  return FAttributes[static_cast<size_t>(Index)].get();
}

TkxHtmlAttribute& TkxHtmlTag::AddAttribute(std::unique_ptr<TkxHtmlAttribute> Attribute) {
  if (!Attribute) Raise(html_err::EmptyAttribute);
  Attribute->FOwner = this;
  FAttributes.push_back(std::move(Attribute));
  return *FAttributes.back();
}

TkxHtmlAttribute* TkxHtmlTag::FindAttribute(const std::string& Name) const {
  for (const auto& a : FAttributes) {
    if (SameText(a->Name(), Name)) return a.get();
  }
  return nullptr;
}

std::string TkxHtmlTag::AttributeValue(const std::string& Name) const {
  const TkxHtmlAttribute* a = FindAttribute(Name);
  return a ? a->Value() : std::string();
}

void TkxHtmlTag::Register() {}

void TkxHtmlTag::Parsed() {
  if (SameText(FName, "input") || SameText(FName, "select") || SameText(FName, "textarea")) {
    FParser->AddFormControl(*this, FOwner);
  }
}

bool TkxHtmlTag::IsContent() const { return true; }

// ---- Typed tags -----------------------------------------------------------------------------

void TkxHtmlForm::Register() {
  TkxHtmlTag::Register();
  Parser().Forms().Add(this);
}

void TkxHtmlForm::Parsed() {
  TkxHtmlTag::Parsed();
  Parser().DoParseForm(*this);
}

void TkxHtmlLink::Register() {
  TkxHtmlTag::Register();
  Parser().Links().Add(this);
  Parser().SetOpenLink(this);
}

void TkxHtmlLink::Parsed() {
  TkxHtmlTag::Parsed();
  Parser().DoParseLink(*this);
}

void TkxHtmlFrame::Register() {
  TkxHtmlTag::Register();
  Parser().Frames().Add(this);
}

void TkxHtmlFrame::Parsed() {
  TkxHtmlTag::Parsed();
  Parser().DoParseFrame(*this);
}

void TkxHtmlImage::Register() {
  TkxHtmlTag::Register();
  Parser().Images().Add(this);
}

void TkxHtmlImage::Parsed() {
  TkxHtmlTag::Parsed();
  Parser().DoParseImage(*this);
}

void TkxHtmlMetaTag::Register() {
  TkxHtmlTag::Register();
  Parser().MetaTags().Add(this);
}

void TkxHtmlMetaTag::Parsed() {
  TkxHtmlTag::Parsed();
  Parser().DoParseMetaTag(*this);
}

void TkxHtmlTable::Register() {
  TkxHtmlTag::Register();
  Parser().Tables().Add(this);
  Parser().OpenTables().push_back(this);
}

void TkxHtmlTable::Parsed() {
  TkxHtmlTag::Parsed();
  Parser().DoParseTable(*this);
}

void TkxHtmlTableRow::Register() {
  TkxHtmlTag::Register();
  if (!Parser().OpenTables().empty()) Parser().OpenTables().back()->Rows().Add(this);
}

void TkxHtmlTableRow::Parsed() {
  TkxHtmlTag::Parsed();
  if (!Parser().OpenTables().empty())
    Parser().DoParseTableRow(*Parser().OpenTables().back(), *this);
}

bool TkxHtmlTableRow::IsContent() const { return false; }

void TkxHtmlTableCell::Register() {
  TkxHtmlTag::Register();
  if (Parser().OpenTables().empty()) return;
  if (TkxHtmlTableRow* row = Parser().OpenTables().back()->Rows().Last()) row->Cells().Add(this);
}

void TkxHtmlTableCell::Parsed() {
  TkxHtmlTag::Parsed();
  if (Parser().OpenTables().empty()) return;
  TkxHtmlTable* table = Parser().OpenTables().back();
  if (TkxHtmlTableRow* row = table->Rows().Last()) Parser().DoParseTableCell(*table, *row, *this);
}

bool TkxHtmlTableCell::IsContent() const { return false; }

}  // namespace kx
