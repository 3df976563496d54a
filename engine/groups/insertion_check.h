// The socket contact test of the selected device, and the automatic identification of an
// EPROM that is not selected yet ("Auto Select EPROM").
//
// The programmer reports which socket positions touch a pin (a 12-byte contact report: bytes
// 0..5 the pins that are not grounds, bytes 6..11 the ground pins). The check compares the
// report with the device's pin code: in place, shifted, unmatched, poor contact, missing.
// TProgramableDevGroup::CheckInsertion (dev_group.h) is the check of the current group.
#pragma once

#include <cstdint>
#include <string>

#include "devicedb/pin_desc.h"

class TPinCode;

// The row words of the two patterns of a contact report: bytes 0..5 (x) and 6..11 (y).
void ContactReportToRows(const uint8_t report[12], RowWords* x, RowWords* y);

// The lowest and the highest row where either word has a bit set; answers last - first + 1
// (0 with first = last = 0 when no bit is set).
int FindContactSpan(const RowWords& rows, int* first, int* last);

// The insertion check of a device with pin code `pins` on a contact report already read:
// fills the text and status (TInsertionStatus) and answers 1 when the device is in place.
// Leaves the contacts and masks for the socket picture in gSocketContacts and its neighbours.
int JudgeInsertion(const TPinCode& pins, const uint8_t report[12], int emptyAdapterTest,
                   std::string* text, int* status);

// One identification recipe: socket positions of the supplies and control pins, the data
// pins (in bit order) and the address pins the search walks through.
struct TIdRecipe {
  int pinCount;
  int vccPin;
  int groundPin1;
  int groundPin2;
  int vhh2Pin;
  int selectPin;
  int enablePin;
  int dataPinCount;
  uint8_t dataPins[16];
  int addressPinCount;
  uint8_t addressPins[2];
};
inline constexpr int kIdRecipes = 6;
extern const TIdRecipe ID_RECIPES[kIdRecipes];

// Reads the maker and device codes with a recipe; 1 when an attempt succeeded.
int ReadIdByRecipe(const TIdRecipe& recipe, uint16_t* manufacturer, uint16_t* device);
// The "Auto Select EPROM" search: the contact span gives the pin count and its recipe, the
// recipe the codes. Every refusal is logged at level 3; 1 with both codes on success.
int AutoSearchById(uint16_t* manufacturer, uint16_t* device);
