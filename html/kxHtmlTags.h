// HTML tag objects: attributes, the plain tag, the typed tags (forms, links, frames, images,
// tables with rows and cells, meta tags) and the tag lists. Include kxHtmlParser.h to use them.
//
// Positions are 1-based byte positions in the parsed document; 0 means "no position".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kx {

class TkxHtmlParser;
class TkxHtmlTag;

// One attribute of a tag, in the order it was written.
class TkxHtmlAttribute {
 public:
  TkxHtmlAttribute(std::string Name, std::string Value, int32_t Position);
  TkxHtmlAttribute(const TkxHtmlAttribute&) = delete;
  TkxHtmlAttribute& operator=(const TkxHtmlAttribute&) = delete;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  const std::string& Value() const { return FValue; }
  void SetValue(const std::string& Value) { FValue = Value; }
  // Where the value starts in the document; 0 for an attribute written without a value.
  int32_t Position() const { return FPosition; }
  void SetPosition(int32_t Value) { FPosition = Value; }
  // The tag the attribute belongs to (set by TkxHtmlTag::AddAttribute).
  TkxHtmlTag* Owner() const { return FOwner; }

 private:
  friend class TkxHtmlTag;
  std::string FName;
  std::string FValue;
  int32_t FPosition;
  TkxHtmlTag* FOwner = nullptr;
};

// An ordered list of tags. An owning list frees its tags on Clear and destruction; whether it
// owns is fixed when it is made. Typed lists accept only tags of their class.
class TkxHtmlTagList {
 public:
  explicit TkxHtmlTagList(bool OwnsObjects = false);
  TkxHtmlTagList(const TkxHtmlTagList&) = delete;
  TkxHtmlTagList& operator=(const TkxHtmlTagList&) = delete;
  virtual ~TkxHtmlTagList();

  bool OwnsObjects() const { return FOwnsObjects; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EListError "List index out of bounds (%d)" for a bad index.
  TkxHtmlTag* Items(int Index) const;
  // The last tag, or nullptr when the list is empty.
  TkxHtmlTag* Last() const { return FItems.empty() ? nullptr : FItems.back(); }
  // Appends a borrowed tag to a list that does not own its tags. Raises EInvalidOperation on an
  // owning list, for a null tag and for a tag of another class than the list holds.
  void Add(TkxHtmlTag* Tag);
  // Appends a tag that an owning list takes over; returns it. Raises EInvalidOperation on a list
  // that does not own its tags, for a null tag and for a tag of the wrong class.
  TkxHtmlTag* Add(std::unique_ptr<TkxHtmlTag> Tag);
  // Empties the list, freeing the tags when it owns them.
  void Clear();

  std::vector<TkxHtmlTag*>::const_iterator begin() const { return FItems.begin(); }
  std::vector<TkxHtmlTag*>::const_iterator end() const { return FItems.end(); }

 protected:
  // Whether a tag is of the class this list holds; the plain list takes any tag.
  virtual bool Accepts(const TkxHtmlTag& Tag) const;

 private:
  void Check(const TkxHtmlTag* Tag, bool Owning) const;
  bool FOwnsObjects;
  std::vector<TkxHtmlTag*> FItems;
  std::vector<std::unique_ptr<TkxHtmlTag>> FOwned;  // the same tags, when the list owns them
};

// A tag list that holds tags of one class only.
template <class T>
class TkxHtmlTypedTagList : public TkxHtmlTagList {
 public:
  explicit TkxHtmlTypedTagList(bool OwnsObjects = false) : TkxHtmlTagList(OwnsObjects) {}
  T* Items(int Index) const { return static_cast<T*>(TkxHtmlTagList::Items(Index)); }
  T* Last() const { return static_cast<T*>(TkxHtmlTagList::Last()); }

  // Iterates the tags as their own class.
  class const_iterator {
   public:
    explicit const_iterator(std::vector<TkxHtmlTag*>::const_iterator It) : FIt(It) {}
    T* operator*() const { return static_cast<T*>(*FIt); }
    const_iterator& operator++() {
      ++FIt;
      return *this;
    }
    bool operator==(const const_iterator& Other) const { return FIt == Other.FIt; }

   private:
    std::vector<TkxHtmlTag*>::const_iterator FIt;
  };
  const_iterator begin() const { return const_iterator(TkxHtmlTagList::begin()); }
  const_iterator end() const { return const_iterator(TkxHtmlTagList::end()); }

 protected:
  bool Accepts(const TkxHtmlTag& Tag) const override {
    return dynamic_cast<const T*>(&Tag) != nullptr;
  }
};

// A tag or a text run of the document. A tag keeps the name as written (empty for a text run),
// its attributes, the tag that encloses it and the tag made after it.
class TkxHtmlTag {
 public:
  TkxHtmlTag(std::string Name, std::string Source, TkxHtmlTag* Owner, TkxHtmlParser& Parser);
  TkxHtmlTag(const TkxHtmlTag&) = delete;
  TkxHtmlTag& operator=(const TkxHtmlTag&) = delete;
  virtual ~TkxHtmlTag();

  int AttributeCount() const { return static_cast<int>(FAttributes.size()); }
  // Raises EListError "List index out of bounds (%d)" for a bad index.
  TkxHtmlAttribute* AttributeItems(int Index) const;
  // Appends an attribute and makes this tag its owner; returns it.
  TkxHtmlAttribute& AddAttribute(std::unique_ptr<TkxHtmlAttribute> Attribute);
  // The first attribute of that name (ASCII case ignored), or nullptr.
  TkxHtmlAttribute* FindAttribute(const std::string& Name) const;
  // The value of the first attribute of that name, or an empty text.
  std::string AttributeValue(const std::string& Name) const;

  const std::string& Name() const { return FName; }
  TkxHtmlTag* Owner() const { return FOwner; }
  const std::string& Text() const { return FText; }
  void SetText(const std::string& Value) { FText = Value; }
  bool IsText() const { return FIsText; }
  void SetIsText(bool Value) { FIsText = Value; }
  TkxHtmlParser& Parser() const { return *FParser; }
  // The text handed to the constructor: the tag text without tabs and line breaks, or the run.
  const std::string& Source() const { return FSource; }
  TkxHtmlTag* NextTag() const { return FNextTag; }
  void SetNextTag(TkxHtmlTag* Value) { FNextTag = Value; }
  // Where the tag's name (or the text run) starts in the document.
  int32_t Position() const { return FPosition; }
  void SetPosition(int32_t Value) { FPosition = Value; }

  // Puts the tag into the parser's typed list; the plain tag goes nowhere.
  virtual void Register();
  // Reports the tag through its own event; the plain tag named "input", "select" or "textarea"
  // joins the form that encloses it.
  virtual void Parsed();
  // Whether the tag counts as content of the table cell it stands in.
  virtual bool IsContent() const;

 private:
  std::vector<std::unique_ptr<TkxHtmlAttribute>> FAttributes;
  std::string FName;
  TkxHtmlTag* FOwner;
  std::string FText;
  bool FIsText = false;
  TkxHtmlParser* FParser;
  std::string FSource;
  TkxHtmlTag* FNextTag = nullptr;
  int32_t FPosition = 0;
};

// "form": collects the controls ("input", "select", "textarea") found inside it.
class TkxHtmlForm : public TkxHtmlTag {
 public:
  using TkxHtmlTag::TkxHtmlTag;
  void Register() override;
  void Parsed() override;
  TkxHtmlTagList& Controls() { return FControls; }
  const TkxHtmlTagList& Controls() const { return FControls; }

 private:
  TkxHtmlTagList FControls{false};
};

// "a": while it is the parser's open link, every tag and text run made is added to its Tags.
class TkxHtmlLink : public TkxHtmlTag {
 public:
  using TkxHtmlTag::TkxHtmlTag;
  void Register() override;
  void Parsed() override;
  TkxHtmlTagList& Tags() { return FTags; }
  const TkxHtmlTagList& Tags() const { return FTags; }

 private:
  TkxHtmlTagList FTags{false};
};

// "frame" and "iframe".
class TkxHtmlFrame : public TkxHtmlTag {
 public:
  using TkxHtmlTag::TkxHtmlTag;
  void Register() override;
  void Parsed() override;
};

// "img".
class TkxHtmlImage : public TkxHtmlTag {
 public:
  using TkxHtmlTag::TkxHtmlTag;
  void Register() override;
  void Parsed() override;
};

// "meta".
class TkxHtmlMetaTag : public TkxHtmlTag {
 public:
  using TkxHtmlTag::TkxHtmlTag;
  void Register() override;
  void Parsed() override;
};

// "td" and "th": the tags and text runs that stand in the cell.
class TkxHtmlTableCell : public TkxHtmlTag {
 public:
  using TkxHtmlTag::TkxHtmlTag;
  void Register() override;
  void Parsed() override;
  bool IsContent() const override;
  TkxHtmlTagList& Tags() { return FTags; }
  const TkxHtmlTagList& Tags() const { return FTags; }

 private:
  TkxHtmlTagList FTags{false};
};

using TkxHtmlTableCellList = TkxHtmlTypedTagList<TkxHtmlTableCell>;

// "tr": the cells of the row.
class TkxHtmlTableRow : public TkxHtmlTag {
 public:
  using TkxHtmlTag::TkxHtmlTag;
  void Register() override;
  void Parsed() override;
  bool IsContent() const override;
  TkxHtmlTableCellList& Cells() { return FCells; }
  const TkxHtmlTableCellList& Cells() const { return FCells; }

 private:
  TkxHtmlTableCellList FCells;
};

using TkxHtmlTableRowList = TkxHtmlTypedTagList<TkxHtmlTableRow>;

// "table": the rows of the table; registering it opens it on the parser's table stack.
class TkxHtmlTable : public TkxHtmlTag {
 public:
  using TkxHtmlTag::TkxHtmlTag;
  void Register() override;
  void Parsed() override;
  TkxHtmlTableRowList& Rows() { return FRows; }
  const TkxHtmlTableRowList& Rows() const { return FRows; }

 private:
  TkxHtmlTableRowList FRows;
};

using TkxHtmlFormList = TkxHtmlTypedTagList<TkxHtmlForm>;
using TkxHtmlLinkList = TkxHtmlTypedTagList<TkxHtmlLink>;
using TkxHtmlImageList = TkxHtmlTypedTagList<TkxHtmlImage>;
using TkxHtmlFrameList = TkxHtmlTypedTagList<TkxHtmlFrame>;
using TkxHtmlTableList = TkxHtmlTypedTagList<TkxHtmlTable>;
using TkxHtmlMetaTagList = TkxHtmlTypedTagList<TkxHtmlMetaTag>;

}  // namespace kx
