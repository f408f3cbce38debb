// HTML tag parser: turns HTML text into a flat, ordered list of tag objects, sorts forms with
// their controls, links, images, frames, tables with rows and cells and meta tags into typed
// lists, and reports every tag and attribute through events.
//
//   kx::TkxHtmlParser parser;
//   parser.SetParseMethod(kx::pmAll);
//   parser.Parse(html);
//   for (kx::TkxHtmlForm* form : parser.Forms()) ...
#pragma once

#include <kxsoap/html/kxHtmlTags.h>
#include <kxsoap/platform/rtl/rtlComponent.h>
#include <kxsoap/platform/rtl/rtlStringList.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kx {

class TStream;
class TkxHtmlScanner;

// What a scan makes: tags and text runs, tags only, or text runs only.
enum TkxHtmlParseMethod : int { pmAll, pmTagsOnly, pmTextOnly };

using TkxHtmlParseTagEvent = std::function<void(TkxHtmlParser& Sender, TkxHtmlTag& ATag)>;
using TkxHtmlParseAttributeEvent =
    std::function<void(TkxHtmlParser& Sender, TkxHtmlTag& ATag, TkxHtmlAttribute& Attribute)>;
using TkxHtmlParseFormEvent = std::function<void(TkxHtmlParser& Sender, TkxHtmlForm& AForm)>;
using TkxHtmlParseLinkEvent = std::function<void(TkxHtmlParser& Sender, TkxHtmlLink& ALink)>;
using TkxHtmlParseFrameEvent = std::function<void(TkxHtmlParser& Sender, TkxHtmlFrame& AFrame)>;
using TkxHtmlParseImageEvent = std::function<void(TkxHtmlParser& Sender, TkxHtmlImage& AImage)>;
using TkxHtmlParseFormControlEvent =
    std::function<void(TkxHtmlParser& Sender, TkxHtmlForm& AForm, TkxHtmlTag& AControl)>;
using TkxHtmlParseTableEvent = std::function<void(TkxHtmlParser& Sender, TkxHtmlTable& ATable)>;
using TkxHtmlParseTableRowEvent =
    std::function<void(TkxHtmlParser& Sender, TkxHtmlTable& ATable, TkxHtmlTableRow& ARow)>;
using TkxHtmlParseTableCellEvent = std::function<void(
    TkxHtmlParser& Sender, TkxHtmlTable& ATable, TkxHtmlTableRow& ARow, TkxHtmlTableCell& ACell)>;
using TkxHtmlParseTableCellTagEvent =
    std::function<void(TkxHtmlParser& Sender, TkxHtmlTable& ATable, TkxHtmlTableRow& ARow,
                       TkxHtmlTableCell& ACell, TkxHtmlTag& ATag)>;
using TkxHtmlParseMetaTagEvent = std::function<void(TkxHtmlParser& Sender, TkxHtmlMetaTag& ATag)>;

// The HTML parser component. Parse scans a whole document; ParseTag and CreateTextTag are the
// steps it takes for each tag text and text run, and may also be called directly.
class TkxHtmlParser : public TComponent {
 public:
  // Open elements deeper than this do not become owners, which bounds every owner chain.
  static constexpr int MaxOpenDepth = 512;

  explicit TkxHtmlParser(TComponent* Owner = nullptr);
  ~TkxHtmlParser() override;

  void DefineProperties(TFiler& Filer) override;

  // Scans a whole document: Clear, then each text run (CreateTextTag, with pmAll and
  // pmTextOnly; runs of white space only are skipped) and each tag (ParseTag, with pmAll and
  // pmTagsOnly) in document order. Comments between the delimiters of GetCommentDelimiters are
  // skipped; the content of "script", "style", "textarea" and "title" is one text run. A tag's
  // owner is the innermost open element; names in EmptyTagNames, self-closing tags and "<!" /
  // "<?" markup never own. A closing tag closes its element and the ones opened inside it
  // (not across a table unless it closes the table); "</table>" pops OpenTables, "</a>" ends
  // OpenLink; with IncludeClosingTags the closing tag is parsed as a tag too (named "/td" and so
  // on). A "<" that starts no tag is text. OpenTables and OpenLink are empty after the scan.
  // Raises EInvalidOperation for a document of 2 GiB or more and when called from an event
  // handler of a running scan.
  void Parse(std::string Source);
  // Parses the rest of the stream from its position (a stream without a size: all it gives).
  void ParseStream(TStream& Stream);
  // Parses a file; raises EFOpenError when it cannot be opened.
  void ParseFile(const std::string& FileName);

  // Overridable steps, in slot order.
  // Makes a text tag for a run of text at Position and reports it.
  virtual TkxHtmlTag* CreateTextTag(const std::string& Text, TkxHtmlTag* Owner, int32_t Position);
  // Makes, registers and reports the tag written as TagText (the text between "<" and ">").
  // TagPosition is the number of bytes before the "<", AttributePosition the position of
  // TagText's first byte. Returns nullptr for an empty text.
  virtual TkxHtmlTag* ParseTag(const std::string& TagText, TkxHtmlTag* Owner, int32_t TagPosition,
                               int32_t AttributePosition);
  // Makes a tag of the class its name asks for, appends it to Tags (which owns it) and sets its
  // Position.
  virtual TkxHtmlTag* CreateTag(const std::string& Name, const std::string& Source,
                                TkxHtmlTag* Owner, int32_t Position);
  // Splits an attribute text into attributes of Tag and reports each; Start is the position of
  // the text's first byte.
  virtual void ParseAttributes(TkxHtmlTag& Tag, const std::string& Text, int32_t Start);
  // Adds the comment delimiters, start and end at the same index: "<!--" and "-->".
  virtual void GetCommentDelimiters(TStringList& Starts, TStringList& Ends);
  // Adds the names of tags that never enclose others. The constructor fills EmptyTagNames with
  // the base list; a subclass that overrides this fills the list again in its own constructor.
  virtual void FillEmptyTagNames(TStringList& Names);
  // Frees every tag and empties the typed lists, Source, Text, Title and BaseUrl; OpenTables and
  // OpenLink are emptied too, since they would point at freed tags. Raises EInvalidOperation
  // during a scan.
  virtual void Clear();

  // Puts a made tag into the cell it stands in and the typed lists, parses its attributes and
  // reports it.
  void ProcessTag(TkxHtmlTag& Tag, const std::string& AttributeText, int32_t Position);
  // Links the last tag to this one and appends it to Tags; returns it.
  TkxHtmlTag* AddTag(std::unique_ptr<TkxHtmlTag> Tag);
  // Appends the tag to the last cell of the last row of the innermost open table; false when
  // there is no such cell.
  bool AddToCurrentCell(TkxHtmlTag& Tag);
  // Adds the control to the first form found from Start up through the owners and reports it;
  // nothing when there is none.
  void AddFormControl(TkxHtmlTag& Control, TkxHtmlTag* Start);

  // Event dispatchers, raised by the parser and by the tags; each passes this parser as Sender.
  virtual void DoParseTag(TkxHtmlTag& ATag);
  virtual void DoParseAttribute(TkxHtmlTag& ATag, TkxHtmlAttribute& Attribute);
  virtual void DoParseForm(TkxHtmlForm& AForm);
  virtual void DoParseLink(TkxHtmlLink& ALink);
  virtual void DoParseFrame(TkxHtmlFrame& AFrame);
  virtual void DoParseImage(TkxHtmlImage& AImage);
  virtual void DoParseFormControl(TkxHtmlForm& AForm, TkxHtmlTag& AControl);
  virtual void DoParseTable(TkxHtmlTable& ATable);
  virtual void DoParseTableRow(TkxHtmlTable& ATable, TkxHtmlTableRow& ARow);
  virtual void DoParseTableCell(TkxHtmlTable& ATable, TkxHtmlTableRow& ARow,
                                TkxHtmlTableCell& ACell);
  virtual void DoParseTableCellTag(TkxHtmlTable& ATable, TkxHtmlTableRow& ARow,
                                   TkxHtmlTableCell& ACell, TkxHtmlTag& ATag);
  virtual void DoParseMetaTag(TkxHtmlMetaTag& ATag);

  TkxHtmlParseMethod ParseMethod() const { return FParseMethod; }
  void SetParseMethod(TkxHtmlParseMethod Value) { FParseMethod = Value; }
  bool IncludeClosingTags() const { return FIncludeClosingTags; }
  void SetIncludeClosingTags(bool Value) { FIncludeClosingTags = Value; }

  // Every tag made, in order (owning).
  TkxHtmlTagList& Tags() { return FTags; }
  const TkxHtmlTagList& Tags() const { return FTags; }
  TkxHtmlFormList& Forms() { return FForms; }
  const TkxHtmlFormList& Forms() const { return FForms; }
  TkxHtmlLinkList& Links() { return FLinks; }
  const TkxHtmlLinkList& Links() const { return FLinks; }
  TkxHtmlImageList& Images() { return FImages; }
  const TkxHtmlImageList& Images() const { return FImages; }
  TkxHtmlFrameList& Frames() { return FFrames; }
  const TkxHtmlFrameList& Frames() const { return FFrames; }
  TkxHtmlTableList& Tables() { return FTables; }
  const TkxHtmlTableList& Tables() const { return FTables; }
  TkxHtmlMetaTagList& MetaTags() { return FMetaTags; }
  const TkxHtmlMetaTagList& MetaTags() const { return FMetaTags; }
  // The tables opened and not yet closed, innermost last.
  std::vector<TkxHtmlTable*>& OpenTables() { return FOpenTables; }
  const std::vector<TkxHtmlTable*>& OpenTables() const { return FOpenTables; }
  // The link opened and not yet closed, or nullptr.
  TkxHtmlLink* OpenLink() const { return FOpenLink; }
  void SetOpenLink(TkxHtmlLink* Value) { FOpenLink = Value; }
  TStringList& EmptyTagNames() { return FEmptyTagNames; }
  const TStringList& EmptyTagNames() const { return FEmptyTagNames; }

  // Filled by Parse: the document; its text outside tags, comments, "script" and "style", as
  // written; the content of its first "title" without surrounding white space; the "href" of its
  // first "base" that has one (not with pmTextOnly, which parses no tags).
  const std::string& Source() const { return FSource; }
  const std::string& Text() const { return FText; }
  const std::string& Title() const { return FTitle; }
  const std::string& BaseUrl() const { return FBaseUrl; }

  TkxHtmlParseTagEvent OnParseTag;
  TkxHtmlParseAttributeEvent OnParseAttribute;
  TkxHtmlParseFormEvent OnParseForm;
  TkxHtmlParseLinkEvent OnParseLink;
  TkxHtmlParseFrameEvent OnParseFrame;
  TkxHtmlParseImageEvent OnParseImage;
  TkxHtmlParseFormControlEvent OnParseFormControl;
  TkxHtmlParseTableEvent OnParseTable;
  TkxHtmlParseTableRowEvent OnParseTableRow;
  TkxHtmlParseTableCellEvent OnParseTableCell;
  TkxHtmlParseTableCellTagEvent OnParseTableCellTag;
  TkxHtmlParseMetaTagEvent OnParseMetaTag;

 private:
  friend class TkxHtmlScanner;
  void CheckNotScanning() const;

  TkxHtmlParseMethod FParseMethod = pmTagsOnly;
  bool FIncludeClosingTags = false;
  TkxHtmlTagList FTags{true};
  TkxHtmlFormList FForms;
  TkxHtmlLinkList FLinks;
  TkxHtmlImageList FImages;
  TkxHtmlFrameList FFrames;
  TkxHtmlTableList FTables;
  TkxHtmlMetaTagList FMetaTags;
  std::vector<TkxHtmlTable*> FOpenTables;
  TkxHtmlLink* FOpenLink = nullptr;
  TStringList FEmptyTagNames;
  std::string FSource;
  std::string FText;
  std::string FTitle;
  std::string FBaseUrl;
  bool FScanning = false;
  std::array<std::string, 12> FEventNames;  // stored handler names of the events
};

}  // namespace kx
