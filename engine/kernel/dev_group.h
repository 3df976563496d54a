// TProgramableDevGroup: the algorithm group of the selected device, as the group factory
// (dev_group_factory.h) creates and destroys it.
//
// A group is built in two steps: the constructor only keeps the selected-device record and
// takes the opened group script file; Initialise then loads the script's objects, installs the
// device into the kernel and binds the script names, and answers whether the group can serve
// the device. A group whose Initialise failed is only released and deleted, so a damaged
// script file leaves no half-built group behind. The group classes derive from this one.
#pragma once

#include <cstdint>

#include "devicedb/selected_device.h"
#include "streams/object.h"

class TDNCol;
class TResourceFile;

class TProgramableDevGroup : public TObject {
 public:
  // Keeps the record's address (not a copy) and takes ownership of the script file. Does
  // nothing that can fail.
  TProgramableDevGroup(TSelectedDevice* device, TResourceFile* script)
      : selectedDevice(device), scriptFile(script) {}
  // Deletes the script file when ReleaseResources has not.
  ~TProgramableDevGroup() override;
  TProgramableDevGroup(const TProgramableDevGroup&) = delete;
  TProgramableDevGroup& operator=(const TProgramableDevGroup&) = delete;

  // The second construction step. 1 when the group serves the device; 0 after the reason was
  // reported (a missing or damaged script object, a required name the script lacks).
  virtual int Initialise() = 0;
  // Frees what the group holds before it is deleted; the base closes the script file (and
  // takes it out of the kernel tables).
  virtual void ReleaseResources();

  TSelectedDevice* selectedDevice;  // the factory's record of the device; not owned
  TResourceFile* scriptFile;        // the open group script file; owned

 protected:
  // The value of a name of the script's "DefineName" table. A name the table lacks is
  // reported with the error box "The internal defined name '%s' doesn't exist !" and answers
  // false: a required name that is missing makes the group refuse to start (its Initialise
  // answers 0); it never binds to another entry.
  static bool RequireDefinedIndex(TDNCol* names, const char* name, int16_t* value);
};
