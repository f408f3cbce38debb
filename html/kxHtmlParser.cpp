// HTML tag parser: the tag factory, tag registration and reporting, the attribute tokenizer,
// the table, form and link bookkeeping, and the event dispatchers.
#include <kxsoap/html/kxHtmlParser.h>

#include <kxsoap/html/kxHtmlErrors.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <limits>
#include <utility>

namespace kx {

namespace {

constexpr const char* kEventNames[12] = {
    "OnParseTag",      "OnParseAttribute", "OnParseForm",         "OnParseLink",
    "OnParseFrame",    "OnParseImage",     "OnParseFormControl",  "OnParseTable",
    "OnParseTableRow", "OnParseTableCell", "OnParseTableCellTag", "OnParseMetaTag",
};

// A position in the document, kept within the 32-bit range of the position fields.
int32_t ClampPosition(int64_t Value) {
  if (Value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (Value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(Value);
}

bool IsNameSeparator(char C) {
  return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '"' || C == '\'' || C == '=';
}

bool IsWhiteSpace(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; }

// The tag class a name asks for.
std::unique_ptr<TkxHtmlTag> MakeTag(const std::string& Name, const std::string& Source,
                                    TkxHtmlTag* Owner, TkxHtmlParser& Parser) {
  const std::string n = LowerCase(Name);
  if (n == "form") return std::make_unique<TkxHtmlForm>(Name, Source, Owner, Parser);
  if (n == "a") return std::make_unique<TkxHtmlLink>(Name, Source, Owner, Parser);
  if (n == "frame" || n == "iframe")
    return std::make_unique<TkxHtmlFrame>(Name, Source, Owner, Parser);
  if (n == "img") return std::make_unique<TkxHtmlImage>(Name, Source, Owner, Parser);
  if (n == "table") return std::make_unique<TkxHtmlTable>(Name, Source, Owner, Parser);
  if (n == "tr") return std::make_unique<TkxHtmlTableRow>(Name, Source, Owner, Parser);
  if (n == "td" || n == "th")
    return std::make_unique<TkxHtmlTableCell>(Name, Source, Owner, Parser);
  if (n == "meta") return std::make_unique<TkxHtmlMetaTag>(Name, Source, Owner, Parser);
  return std::make_unique<TkxHtmlTag>(Name, Source, Owner, Parser);
}

// The state of one pass of the attribute tokenizer over an attribute text.
class TAttributeTokenizer {
 public:
  TAttributeTokenizer(TkxHtmlParser& Parser, TkxHtmlTag& Tag, int32_t Start)
      : FParser(Parser), FTag(Tag), FStart(Start) {}

  void Run(const std::string& Text) {
    for (size_t i = 0; i < Text.size(); ++i) {
      const char c = Text[i];
      if (c == '"' || c == '\'') {
        Quote(c, i);
        FPending = false;
      } else if (c == '=') {
        Equals(c, i);
        FPending = false;
      } else if (IsWhiteSpace(c)) {
        WhiteSpace(c, i);
      } else {
        Other(c, i);
        FPending = false;
      }
    }
    if (FValueStarted) {
      Emit(true);
    } else if (FNameStarted) {
      Emit(false);
    }
  }

 private:
  void Quote(char C, size_t I) {
    if (!FAfterEquals) {
      Reset();  // a quote that follows no "=" drops the name read so far
    } else if (FInQuote && C != FQuoteChar) {
      AppendValue(C, I);
    } else if (FInQuote) {
      if (!FValueStarted) Emit(true);  // an empty quoted value
      FInQuote = false;
      FAfterEquals = false;
    } else {
      FQuoteChar = C;
      FInQuote = true;
      // An empty value is found where its closing quote stands.
      if (!FValueStarted) FValueOffset = I + 1;
    }
  }

  void Equals(char C, size_t I) {
    if (FInQuote || FValueStarted) {
      AppendValue(C, I);
    } else {
      FAfterEquals = FNameStarted;
      FNameStarted = false;
      FValueStarted = false;
    }
  }

  void WhiteSpace(char C, size_t I) {
    if (FInQuote) {
      AppendValue(C, I);
    } else if (FValueStarted) {
      Emit(true);
      Reset();
    } else {
      FPending = FPending || FNameStarted;
    }
  }

  void Other(char C, size_t I) {
    if (FPending) {
      Emit(false);
      Reset();
      AppendName(C);
    } else if (FAfterEquals) {
      AppendValue(C, I);
    } else {
      if (FValueStarted) {
        Emit(true);
        Reset();
      }
      AppendName(C);
    }
  }

  void AppendName(char C) {
    if (FNameStarted) {
      FName += C;
    } else {
      FName.assign(1, C);
      FNameStarted = true;
    }
  }

  void AppendValue(char C, size_t I) {
    if (FValueStarted) {
      FValue += C;
    } else {
      FValue.assign(1, C);
      FValueStarted = true;
      FValueOffset = I;
    }
  }

  void Reset() {
    FNameStarted = false;
    FValueStarted = false;
    FAfterEquals = false;
    FInQuote = false;
  }

  void Emit(bool WithValue) {
    const int32_t position =
        WithValue ? ClampPosition(static_cast<int64_t>(FStart) + static_cast<int64_t>(FValueOffset))
                  : 0;
    auto attribute =
        std::make_unique<TkxHtmlAttribute>(FName, FValueStarted ? FValue : std::string(), position);
    TkxHtmlAttribute& added = FTag.AddAttribute(std::move(attribute));
    FParser.DoParseAttribute(FTag, added);
  }

  TkxHtmlParser& FParser;
  TkxHtmlTag& FTag;
  int32_t FStart;
  std::string FName;
  std::string FValue;
  bool FNameStarted = false;
  bool FValueStarted = false;
  bool FAfterEquals = false;
  bool FInQuote = false;
  char FQuoteChar = 0;
  bool FPending = false;
  size_t FValueOffset = 0;
};

}  // namespace

TkxHtmlParser::TkxHtmlParser(TComponent* Owner) : TComponent(Owner) {
  FillEmptyTagNames(FEmptyTagNames);
}

TkxHtmlParser::~TkxHtmlParser() = default;

void TkxHtmlParser::DefineProperties(TFiler& Filer) {
  TComponent::DefineProperties(Filer);
  Filer.EnumProperty("ParseMethod", FParseMethod, pmTagsOnly, {"pmAll", "pmTagsOnly", "pmTextOnly"},
                     [this](int V) { FParseMethod = static_cast<TkxHtmlParseMethod>(V); });
  Filer.BoolProperty("IncludeClosingTags", FIncludeClosingTags, false,
                     [this](bool V) { FIncludeClosingTags = V; });
  for (size_t i = 0; i < FEventNames.size(); ++i) {
    const std::string event = kEventNames[i];
    Filer.IdentProperty(event, FEventNames[i], [this, i, event, &Filer](const std::string& V) {
      FEventNames[i] = V;
      if (!V.empty() && Filer.Root()) Filer.Root()->BindEvent(*this, event, V);
    });
  }
}

void TkxHtmlParser::CheckNotScanning() const {
  if (FScanning) Raise(html_err::ParserScanning);
}

// ---- Tags -----------------------------------------------------------------------------------

TkxHtmlTag* TkxHtmlParser::CreateTextTag(const std::string& Text, TkxHtmlTag* Owner,
                                         int32_t Position) {
  TkxHtmlTag* tag = AddTag(std::make_unique<TkxHtmlTag>(std::string(), Text, Owner, *this));
  if (FOpenLink) FOpenLink->Tags().Add(tag);
  tag->SetPosition(Position);
  // The cell is taken before an event handler can change the table stack.
  TkxHtmlTable* table = FOpenTables.empty() ? nullptr : FOpenTables.back();
  TkxHtmlTableRow* row = table ? table->Rows().Last() : nullptr;
  TkxHtmlTableCell* cell = row ? row->Cells().Last() : nullptr;
  const bool inCell = AddToCurrentCell(*tag);
  tag->SetIsText(true);
  DoParseTag(*tag);
  if (inCell) DoParseTableCellTag(*table, *row, *cell, *tag);
  return tag;
}

TkxHtmlTag* TkxHtmlParser::ParseTag(const std::string& TagText, TkxHtmlTag* Owner,
                                    int32_t TagPosition, int32_t AttributePosition) {
  if (TagText.empty()) return nullptr;
  size_t nameEnd = 0;
  while (nameEnd < TagText.size() && !IsNameSeparator(TagText[nameEnd])) ++nameEnd;
  const std::string name = TagText.substr(0, nameEnd);
  const std::string attributes = TagText.substr(nameEnd);
  const int32_t attributePosition =
      ClampPosition(static_cast<int64_t>(AttributePosition) + static_cast<int64_t>(nameEnd));

  std::string source;
  source.reserve(TagText.size());
  for (char c : TagText) {
    if (c != '\t' && c != '\n' && c != '\r') source += c;
  }
  TkxHtmlTag* tag =
      CreateTag(name, source, Owner, ClampPosition(static_cast<int64_t>(TagPosition) + 2));
  if (!tag) return nullptr;
  if (FOpenLink) FOpenLink->Tags().Add(tag);
  ProcessTag(*tag, attributes, attributePosition);
  return tag;
}

TkxHtmlTag* TkxHtmlParser::CreateTag(const std::string& Name, const std::string& Source,
                                     TkxHtmlTag* Owner, int32_t Position) {
  TkxHtmlTag* tag = AddTag(MakeTag(Name, Source, Owner, *this));
  tag->SetPosition(Position);
  return tag;
}

void TkxHtmlParser::ProcessTag(TkxHtmlTag& Tag, const std::string& AttributeText,
                               int32_t Position) {
  // The cell the tag stands in is taken before Register: a table tag opens a new table, and the
  // cell it is reported in is the one of the enclosing table.
  TkxHtmlTable* table = nullptr;
  TkxHtmlTableRow* row = nullptr;
  TkxHtmlTableCell* cell = nullptr;
  if (Tag.IsContent() && !FOpenTables.empty()) {
    table = FOpenTables.back();
    row = table->Rows().Last();
    cell = row ? row->Cells().Last() : nullptr;
  }
  const bool inCell = cell != nullptr;
  if (Tag.IsContent()) AddToCurrentCell(Tag);
  Tag.Register();
  ParseAttributes(Tag, AttributeText, Position);
  DoParseTag(Tag);
  Tag.Parsed();
  if (inCell) DoParseTableCellTag(*table, *row, *cell, Tag);
}

void TkxHtmlParser::ParseAttributes(TkxHtmlTag& Tag, const std::string& Text, int32_t Start) {
  if (Text.empty() || SameText(Tag.Name(), "!DOCTYPE")) return;
  TAttributeTokenizer(*this, Tag, Start).Run(Text);
}

void TkxHtmlParser::GetCommentDelimiters(TStringList& Starts, TStringList& Ends) {
  Starts.Add("<!--");
  Ends.Add("-->");
}

void TkxHtmlParser::FillEmptyTagNames(TStringList& Names) {
  for (const char* name :
       {"br", "input", "select", "textarea", "frame", "iframe", "img", "!doctype", "link"}) {
    Names.Add(name);
  }
}

void TkxHtmlParser::Clear() {
  CheckNotScanning();
  FOpenTables.clear();
  FOpenLink = nullptr;
  FForms.Clear();
  FLinks.Clear();
  FImages.Clear();
  FFrames.Clear();
  FTables.Clear();
  FMetaTags.Clear();
  FTags.Clear();
  FSource.clear();
  FText.clear();
  FTitle.clear();
  FBaseUrl.clear();
}

TkxHtmlTag* TkxHtmlParser::AddTag(std::unique_ptr<TkxHtmlTag> Tag) {
  TkxHtmlTag* last = FTags.Last();
  TkxHtmlTag* added = FTags.Add(std::move(Tag));
  if (last) last->SetNextTag(added);
  return added;
}

bool TkxHtmlParser::AddToCurrentCell(TkxHtmlTag& Tag) {
  if (FOpenTables.empty()) return false;
  TkxHtmlTableRow* row = FOpenTables.back()->Rows().Last();
  if (!row) return false;
  TkxHtmlTableCell* cell = row->Cells().Last();
  if (!cell) return false;
  cell->Tags().Add(&Tag);
  return true;
}

void TkxHtmlParser::AddFormControl(TkxHtmlTag& Control, TkxHtmlTag* Start) {
  for (TkxHtmlTag* t = Start; t; t = t->Owner()) {
    if (auto* form = dynamic_cast<TkxHtmlForm*>(t)) {
      form->Controls().Add(&Control);
      DoParseFormControl(*form, Control);
      return;
    }
  }
}

// ---- Events ---------------------------------------------------------------------------------

void TkxHtmlParser::DoParseTag(TkxHtmlTag& ATag) {
  if (OnParseTag) OnParseTag(*this, ATag);
}

void TkxHtmlParser::DoParseAttribute(TkxHtmlTag& ATag, TkxHtmlAttribute& Attribute) {
  if (OnParseAttribute) OnParseAttribute(*this, ATag, Attribute);
}

void TkxHtmlParser::DoParseForm(TkxHtmlForm& AForm) {
  if (OnParseForm) OnParseForm(*this, AForm);
}

void TkxHtmlParser::DoParseLink(TkxHtmlLink& ALink) {
  if (OnParseLink) OnParseLink(*this, ALink);
}

void TkxHtmlParser::DoParseFrame(TkxHtmlFrame& AFrame) {
  if (OnParseFrame) OnParseFrame(*this, AFrame);
}

void TkxHtmlParser::DoParseImage(TkxHtmlImage& AImage) {
  if (OnParseImage) OnParseImage(*this, AImage);
}

void TkxHtmlParser::DoParseFormControl(TkxHtmlForm& AForm, TkxHtmlTag& AControl) {
  if (OnParseFormControl) OnParseFormControl(*this, AForm, AControl);
}

void TkxHtmlParser::DoParseTable(TkxHtmlTable& ATable) {
  if (OnParseTable) OnParseTable(*this, ATable);
}

void TkxHtmlParser::DoParseTableRow(TkxHtmlTable& ATable, TkxHtmlTableRow& ARow) {
  if (OnParseTableRow) OnParseTableRow(*this, ATable, ARow);
}

void TkxHtmlParser::DoParseTableCell(TkxHtmlTable& ATable, TkxHtmlTableRow& ARow,
                                     TkxHtmlTableCell& ACell) {
  if (OnParseTableCell) OnParseTableCell(*this, ATable, ARow, ACell);
}

void TkxHtmlParser::DoParseTableCellTag(TkxHtmlTable& ATable, TkxHtmlTableRow& ARow,
                                        TkxHtmlTableCell& ACell, TkxHtmlTag& ATag) {
  if (OnParseTableCellTag) OnParseTableCellTag(*this, ATable, ARow, ACell, ATag);
}

void TkxHtmlParser::DoParseMetaTag(TkxHtmlMetaTag& ATag) {
  if (OnParseMetaTag) OnParseMetaTag(*this, ATag);
}

}  // namespace kx
