// Small streamable classes for the stream tests and fuzzers: owning and borrowed pointers,
// a self reference, a shared object and a collection of owned objects.
#pragma once

#include <cstdint>

#include "streams/object_stream.h"
#include "streams/resource_file.h"

namespace zx::test {

// A 16-bit value; its record is exactly 12 bytes ("TValue" has 6 characters).
class TValue : public TStreamable, public TObject {
 public:
  static constexpr char name[] = "TValue";
  static TStreamable* Build() { return new TValue; }
  TValue() = default;
  explicit TValue(uint16_t v) : value(v) {}
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override {
    is >> value;
    return this;
  }
  void Write(opstream& os) const override { os << value; }

  uint16_t value = 0;
};

// A leaf with a number and an owned text.
class TSampleLeaf : public TStreamable, public TObject {
 public:
  static constexpr char name[] = "TSampleLeaf";
  static TStreamable* Build() { return new TSampleLeaf; }
  TSampleLeaf() = default;
  TSampleLeaf(int32_t n, const char* t) : number(n), text(NewStr(t)) {}
  ~TSampleLeaf() override { delete[] text; }
  TSampleLeaf(const TSampleLeaf&) = delete;
  TSampleLeaf& operator=(const TSampleLeaf&) = delete;
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override {
    is >> number;
    text = is.ReadString();
    return this;
  }
  void Write(opstream& os) const override {
    os << number;
    os.WriteString(text);
  }

  int32_t number = 0;
  char* text = nullptr;
};

// A collection of owned streamable objects (items are TStreamable pointers).
class TSampleList : public TCollection {
 public:
  static constexpr char name[] = "TSampleList";
  static TStreamable* Build() { return new TSampleList; }
  TSampleList() = default;
  TSampleList(int32_t aLimit, int32_t aDelta) : TCollection(aLimit, aDelta) {}
  const char* StreamName() const override { return name; }
  void FreeItem(void* item) override { zx::DestroyStreamable(static_cast<TStreamable*>(item)); }
  void* ReadItem(ipstream& is) override { return static_cast<void*>(is.ReadOwned<TStreamable>()); }
  void WriteItem(opstream& os, void* item) const override {
    os.WritePointer(static_cast<const TStreamable*>(item));
  }
  void Add(TStreamable* object) { Insert(static_cast<void*>(object)); }
  TStreamable* Item(int32_t i) const { return static_cast<TStreamable*>(At(i)); }
};

// A node: TObject first, so its TStreamable part is not at the object's start. It owns its
// name, its leaf and its children; its parent, itself and a shared leaf are borrowed.
class TSampleNode : public TObject, public TStreamable {
 public:
  static constexpr char name[] = "TSampleNode";
  static TStreamable* Build() { return new TSampleNode; }
  TSampleNode() = default;
  explicit TSampleNode(const char* n) : label(NewStr(n)) {}
  ~TSampleNode() override { Release(); }
  TSampleNode(const TSampleNode&) = delete;
  TSampleNode& operator=(const TSampleNode&) = delete;
  void Dispose() override { Release(); }
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override {
    label = is.ReadString();
    parent = is.ReadBorrowed<TSampleNode>();
    self = is.ReadBorrowed<TSampleNode>();
    leaf = is.ReadOwned<TSampleLeaf>();
    shared = is.ReadBorrowed<TSampleLeaf>();
    children = is.ReadOwned<TSampleList>();
    return this;
  }
  void Write(opstream& os) const override {
    os.WriteString(label);
    os.WritePointer(parent);
    os.WritePointer(self);
    os.WritePointer(leaf);
    os.WritePointer(shared);
    os.WritePointer(children);
  }
  TSampleNode* Child(int32_t i) const {
    return children ? dynamic_cast<TSampleNode*>(children->Item(i)) : nullptr;
  }

  char* label = nullptr;
  TSampleNode* parent = nullptr;  // borrowed
  TSampleNode* self = nullptr;    // borrowed
  TSampleLeaf* leaf = nullptr;    // owned
  TSampleLeaf* shared = nullptr;  // borrowed
  TSampleList* children = nullptr;

 private:
  void Release() {
    delete[] label;
    label = nullptr;
    zx::DestroyStreamable(leaf);
    leaf = nullptr;
    zx::DestroyStreamable(children);
    children = nullptr;
  }
};

// root { leaf L, children [a { parent root, shared L }, b { parent root, children [c] }] }
inline TSampleNode* MakeSampleGraph() {
  auto* root = new TSampleNode("root");
  root->self = root;
  root->leaf = new TSampleLeaf(1, "owned by root");
  root->children = new TSampleList(2, 5);
  auto* a = new TSampleNode("a");
  a->parent = root;
  a->self = a;
  a->shared = root->leaf;
  auto* b = new TSampleNode("b");
  b->parent = root;
  b->leaf = new TSampleLeaf(2, nullptr);
  b->children = new TSampleList(1, 5);
  auto* c = new TSampleNode("c");
  c->parent = b;
  c->shared = a->shared;
  b->children->Add(c);
  root->children->Add(a);
  root->children->Add(b);
  return root;
}

// Registers the sample classes and the library's own.
inline void RegisterSampleTypes() {
  zx::RegisterStreamsTypes();
  zx::RegisterStreamable<TValue>();
  zx::RegisterStreamable<TSampleLeaf>();
  zx::RegisterStreamable<TSampleList>();
  zx::RegisterStreamable<TSampleNode>();
}

}  // namespace zx::test
