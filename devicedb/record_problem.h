// How the device-database records report a damaged record or script file.
//
// A record's Read that refuses its bytes notes why (NoteRecordProblem); whoever fetched the
// record by key reports the key with that reason. Every report goes to the message log at
// level 3 and is kept as the last problem for the caller.
#pragma once

#include <string>

#include "streams/object_stream.h"

class TResourceFile;

namespace zx {

// Notes why the record being read is refused (kept until the next fetch).
void NoteRecordProblem(const std::string& why);
// The reason noted since the last ClearRecordProblem, or "".
const std::string& RecordProblem();
void ClearRecordProblem();

// Writes "Script object <key>: <what> !" to the message log and keeps it as the last problem.
void ReportScriptProblem(const std::string& key, const std::string& what);
// The last problem reported, or "".
const std::string& LastScriptProblem();
void ClearLastScriptProblem();

// Fetches the object stored under `key`; a missing key or an object that cannot be read is
// reported ("not found in the script file", or "damaged" with the reason its record gave)
// and answers null. A null file is reported as no open script file.
TStreamable* FetchReported(TResourceFile* file, const std::string& key);
template <class T>
T* FetchReportedAs(TResourceFile* file, const std::string& key) {
  TStreamable* object = FetchReported(file, key);
  if (!object) return nullptr;
  if (T* typed = dynamic_cast<T*>(object)) return typed;
  DestroyStreamable(object);
  ReportScriptProblem(key, "holds a record of another kind");
  return nullptr;
}

// Reads an owned collection item; a null item refuses the collection (lists, lookups and
// walks over the records' collections never meet a null entry).
template <class T>
T* ReadOwnedItem(ipstream& is) {
  T* item = is.ReadOwned<T>();
  if (!item && !is.Fail()) {
    NoteRecordProblem("a list holds an empty entry");
    is.SetFailed();
  }
  return item;
}

}  // namespace zx
