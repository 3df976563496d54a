// The root of every model object.
#pragma once

// Model objects are released in two steps: the owner first calls Dispose, which releases what
// the object owns, and then deletes the object.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject() = default;

  // Releases what the object owns; the object itself stays until it is deleted.
  virtual void Dispose() {}
};
