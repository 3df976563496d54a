/*
 * Holds two strings shared by the record readers: why the current record was refused, and the last
 * full report. FetchReported clears the first, lets the file read the object, and builds the
 * report from whatever reason the read left behind.
 */
#include "devicedb/record_problem.h"

#include "services/shell.h"
#include "streams/resource_file.h"

namespace zx {

namespace {
std::string gRecordProblem;
std::string gLastScriptProblem;
}  // namespace

void NoteRecordProblem(const std::string& why) {
  // The first reason stays, so an outer record that fails because of an inner one cannot hide the
  // cause.
  if (gRecordProblem.empty()) gRecordProblem = why;
}
const std::string& RecordProblem() {
  return gRecordProblem;
}
void ClearRecordProblem() {
  gRecordProblem.clear();
}

void ReportScriptProblem(const std::string& key, const std::string& what) {
  gLastScriptProblem = "Script object " + key + ": " + what + " !";
  PrintMsg(kMsgError, "%s", gLastScriptProblem.c_str());
}
const std::string& LastScriptProblem() {
  return gLastScriptProblem;
}
void ClearLastScriptProblem() {
  gLastScriptProblem.clear();
}

TStreamable* FetchReported(TResourceFile* file, const std::string& key) {
  if (!file) {
    ReportScriptProblem(key, "no script file is open");
    return nullptr;
  }
  ClearRecordProblem();
  TStreamable* object = file->Get(key.c_str());
  if (object) return object;
  int32_t index = 0;
  // Searching the index tells a key that is absent from one whose record failed to read.
  if (!file->Index() || !file->Index()->Search(key.c_str(), index)) {
    ReportScriptProblem(key, "not found in the script file");
  } else if (RecordProblem().empty()) {
    ReportScriptProblem(key, "damaged");
  } else {
    ReportScriptProblem(key, "damaged (" + RecordProblem() + ")");
  }
  return nullptr;
}

}  // namespace zx
