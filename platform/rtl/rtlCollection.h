// Collections: ordered lists of owned items of one item class, with update brackets and change
// notification to the collection's owner.
#pragma once

#include <kxsoap/platform/rtl/rtlPersistent.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kx {

class TCollection;

enum class TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

// An item of a collection; reports its changes to the collection.
class TCollectionItem : public TPersistent {
 public:
  TCollectionItem() = default;
  ~TCollectionItem() override = default;

  TCollection* Collection() const { return FCollection; }
  int Index() const;
  // Moves the item to another position in its collection.
  void SetIndex(int Value);
  int ID() const { return FID; }
  virtual std::string DisplayName() const { return ClassName(); }
  TPersistent* GetOwner() const override;

 protected:
  // Tells the collection that this item (or, with AllItems, every item) changed.
  void Changed(bool AllItems);

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  int FID = 0;
};

using TCollectionItemFactory = std::function<std::unique_ptr<TCollectionItem>()>;

// An ordered list that owns items made by its item factory.
class TCollection : public TPersistent {
 public:
  TCollection(TPersistent* Owner, TCollectionItemFactory ItemFactory);
  ~TCollection() override;

  int Count() const { return static_cast<int>(FItems.size()); }
  // Raise EListError "List index out of bounds (%d)" for a bad index.
  TCollectionItem* GetItem(int Index) const;
  TCollectionItem* Add();
  TCollectionItem* Insert(int Index);
  void Delete(int Index);
  void Clear();
  TCollectionItem* FindItemID(int ID) const;
  // Makes a new item of this collection's class (without adding it).
  std::unique_ptr<TCollectionItem> CreateItem() const { return FItemFactory(); }

  // Copies the items of another collection: clears, then adds one item per source item and
  // assigns the source item to it, inside an update bracket.
  void Assign(const TPersistent& Source) override;
  TPersistent* GetOwner() const override { return FOwner; }

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  // Raised after an item changes (nullptr: several or all items) outside update brackets,
  // after the virtual Update ran.
  std::function<void(TCollection& Sender, TCollectionItem* Item)> OnChange;

 protected:
  friend class TCollectionItem;
  // Called when Item (nullptr: the whole collection) changed and no update is in progress.
  virtual void Update(TCollectionItem* Item);
  virtual void Notify(TCollectionItem* Item, TCollectionNotification Action);
  void Changed();
  void ItemChanged(TCollectionItem* Item);

 private:
  void MoveItem(int From, int To);
  TPersistent* FOwner;
  TCollectionItemFactory FItemFactory;
  std::vector<std::unique_ptr<TCollectionItem>> FItems;
  int FUpdateCount = 0;
  int FNextID = 0;
};

// A collection whose items are of type T (derived from TCollectionItem, default-constructible).
template <class T>
class TTypedCollection : public TCollection {
 public:
  explicit TTypedCollection(TPersistent* Owner)
      : TCollection(Owner, [] { return std::unique_ptr<TCollectionItem>(std::make_unique<T>()); }) {
  }
  T* Add() { return static_cast<T*>(TCollection::Add()); }
  T* Insert(int Index) { return static_cast<T*>(TCollection::Insert(Index)); }
  T* Items(int Index) const { return static_cast<T*>(GetItem(Index)); }
};

}  // namespace kx
