/*
 * Judges from the socket's contact pattern whether the part sits correctly, and reads the
 * identification codes of a part by driving its pins directly. A twelve-byte report becomes two
 * patterns of two 24-bit rows; JudgeInsertion compares them with the masks of the selected device
 * and also leaves masks and contacts in the gSocket globals. AutoSearchById instead derives a pin
 * count from the rows, looks up the wiring in ID_RECIPES and lets ReadIdByRecipe try address
 * patterns until a plausible maker code appears.
 */
#include "engine/groups/insertion_check.h"

#include <cstdio>

#include "devicedb/dev_record.h"
#include "devicedb/fam_setting.h"
#include "devicedb/script_records.h"
#include "engine/groups/dev_group.h"
#include "engine/kernel/hw_commands.h"
#include "engine/link/engine_state.h"
#include "services/shell.h"

namespace {

constexpr uint32_t kRowMask = 0xFFFFFF;

uint8_t ReverseByteBits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r = static_cast<uint8_t>(r | 1u << (7 - i));
  return r;
}

// The first row runs backwards through its bytes and the second forwards: bit 0 of bytes[0] lands
// in bit 23 of row 0, bit 0 of bytes[3] in bit 0 of row 1. Pins facing each other across the
// socket thus share a bit number.
void PatternToRows(const uint8_t* bytes, RowWords* rows) {
  (*rows)[0] = ReverseByteBits(bytes[2]) | ReverseByteBits(bytes[1]) << 8 |
               static_cast<uint32_t>(ReverseByteBits(bytes[0])) << 16;
  (*rows)[1] = bytes[3] | bytes[4] << 8 | static_cast<uint32_t>(bytes[5]) << 16;
}

bool IsZero(const RowWords& r) {
  return (r[0] & kRowMask) == 0 && (r[1] & kRowMask) == 0;
}

// The text of a formatted message.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

void ContactReportToRows(const uint8_t report[12], RowWords* x, RowWords* y) {
  PatternToRows(report, x);
  PatternToRows(report + 6, y);
}

// Both rows are merged, so a contact on either side counts. Contacts at bits 2 to 5 give first 2,
// last 5 and a span of 4, which callers double to get pins.
int FindContactSpan(const RowWords& rows, int* first, int* last) {
  const uint32_t any = (rows[0] | rows[1]) & kRowMask;
  if (any == 0) {
    *first = *last = 0;
    return 0;
  }
  int lo = 0;
  while (!(any & (1u << lo)))
    ++lo;
  int hi = 23;
  while (!(any & (1u << hi)))
    --hi;
  *first = lo;
  *last = hi;
  return hi - lo + 1;
}

int JudgeInsertion(const TPinCode& pins, const uint8_t report[12], int emptyAdapterTest,
                   std::string* text, int* status) {
  const RowWords& a = pins.deviceMask;
  const RowWords& b = pins.freeMask;
  const RowWords& c = pins.list1Mask;
  const RowWords& d = pins.list2Mask;
  gSocketDeviceMask = a;
  gSocketFreeMask = b;
  gSocketGroundMask = c;
  gSocketSupplyMask = d;

  RowWords x, y;
  ContactReportToRows(report, &x, &y);
  // With an adapter, the list 1 pins are taken as contacts once anything at all was reported; an
  // empty report stays empty so that it can still end as no device. Without an adapter they count
  // only where the second pattern shows them.
  if (pins.desc.adapter) {
    if (!IsZero(x)) {
      x[0] |= c[0];
      x[1] |= c[1];
    }
  } else {
    x[0] |= y[0] & c[0];
    x[1] |= y[1] & c[1];
  }
  gSocketContacts = x;

  // A device pin without contact is missing, a contact on a pin that must be free is extra; pins
  // in neither mask are not judged. Device mask 1111 with contacts 1011 gives missing 0100.
  const RowWords missing{a[0] & ~x[0] & kRowMask, a[1] & ~x[1] & kRowMask};
  const RowWords extra{b[0] & x[0] & kRowMask, b[1] & x[1] & kRowMask};
  auto set = [&](int s, const std::string& message) {
    if (status) *status = s;
    if (text) *text = message;
  };
  if (IsZero(missing) && IsZero(extra)) {
    set(kInsertInPlace, "A Device on socket !");
    return 1;
  }
  if (emptyAdapterTest && (x[0] & kRowMask) == ((c[0] | d[0]) & kRowMask) &&
      (x[1] & kRowMask) == ((c[1] | d[1]) & kRowMask)) {
    set(kInsertEmptyAdapter, "An empty adapter on socket !");
    return 0;
  }
  if (IsZero(x)) {
    set(kInsertNone, "No device on socket !");
    return 0;
  }

  // Unjudged pins are filled in as contacts, so that they do not shorten or shift the span
  // measured next. The global then holds this filled pattern instead of the reported one.
  x[0] = (x[0] | (~a[0] & ~b[0])) & kRowMask;
  x[1] = (x[1] | (~a[1] & ~b[1])) & kRowMask;
  gSocketContacts = x;
  int first = 0, last = 0;
  int span = FindContactSpan(x, &first, &last);
  const int n = pins.desc.pinCount / 2;
  // Bit n-1 is pin 1 in row 0 and the last pin in row 1. If neither is in the device mask,
  // contacts cannot show the full length, so the span is taken as n.
  if (n >= 1 && !((a[0] | a[1]) & (1u << (n - 1)))) span = n;

  if (first == 0 && span == n) {
    std::string list;
    int count = 0;
    // Row 0 counts down and row 1 up: with n = 14, bit 13 of row 0 is pin 1 and bit 0 of row 1 is
    // pin 15.
    for (int k = 1; k <= n; ++k) {
      if (missing[0] & (1u << (n - k))) {
        list += (count++ ? "," : "") + std::to_string(k);
      }
    }
    for (int k = 1; k <= n; ++k) {
      if (missing[1] & (1u << (k - 1))) {
        list += (count++ ? "," : "") + std::to_string(n + k);
      }
    }
    if (count > 10)
      set(kInsertPoorContact, "Device insertion error or damaged already !");
    else
      set(kInsertPoorContact, Format("Poor contact at pin %s !", list.c_str()));
    return 0;
  }
  if (first != 0 && span != n)
    set(kInsertMisplaced,
        Format("An unmatched device (%d pins) inserted upwards %d slot(s) !", span * 2, first));
  else if (first != 0)
    set(kInsertMisplaced, Format("Device inserted upwards %d slot(s) !", first));
  else
    set(kInsertMisplaced, Format("An unmatched device (%d pins) inserted !", span * 2));
  return 0;
}

int TProgramableDevGroup::CheckInsertion(std::string* text, int* status, int emptyAdapterTest) {
  const TPinCode* pins = deviceRecord != nullptr ? deviceRecord->pins.get() : nullptr;
  uint8_t report[12] = {};
  const int read = pins == nullptr      ? 0
                   : pins->desc.adapter ? HwReadAdapterContacts(report)
                                        : HwReadContacts(report);
  if (!read) {
    if (status) *status = kInsertMisplaced;
    // The message of an earlier check stays; with none, the failed check still says why, so no
    // question or status line is left without a text.
    if (text != nullptr && text->empty())
      *text = gLinkError == kLinkTimeout
                  ? "Socket contacts not read: the programmer does not answer !"
                  : "Socket contacts not read !";
    return 0;
  }
  return JudgeInsertion(*pins, report, emptyAdapterTest, text, status);
}

// ---- Automatic identification ----------------------------------------------------------------

// clang-format off
const TIdRecipe ID_RECIPES[kIdRecipes] = {
  {24, 35, 23, 23, 33, 19,  0,  8, {20, 21, 22, 24, 25, 26, 27, 28}, 0, {}},
  {28, 37, 23, 23, 33, 19,  0,  8, {20, 21, 22, 24, 25, 26, 27, 28}, 1, {36}},
  {32, 39, 23, 23, 33, 19, 37,  8, {20, 21, 22, 24, 25, 26, 27, 28}, 2, {38, 8}},
  {40, 43, 14, 33, 34, 24,  0, 16, {22, 21, 20, 19, 18, 17, 16, 15, 13, 12, 11, 10, 9, 8, 7, 6},
   0, {}},
  {42, 24, 14, 33, 42, 12,  0, 16, {16, 18, 20, 22, 25, 27, 29, 31, 17, 19, 21, 23, 26, 28, 30, 32},
   1, {34}},
  {44, 24, 14, 33, 42, 12,  0, 16, {16, 18, 20, 22, 25, 27, 29, 31, 17, 19, 21, 23, 26, 28, 30, 32},
   1, {44}},
};
// clang-format on

namespace {

// One attempt of a recipe with the address pins driven by the bits of `a`.
enum class Attempt { kDone, kFailed, kAddressFailed };

// The outputs are written only once every command has succeeded, so a failed attempt leaves the
// codes of an earlier one in place.
Attempt RunAttempt(const TIdRecipe& r, int a, uint16_t* man, uint16_t* dev) {
  if (!HwGroundPin(r.groundPin1, 1) || !HwGroundPin(r.groundPin2, 1)) return Attempt::kFailed;
  if (!HwSupplyPin(kDacVhh1A, r.vccPin, 1) || !HwSupplyPin(kDacVhh1B, r.vccPin, 1))
    return Attempt::kFailed;
  // The 12 V level is set here but switched to its pin later, after the address and enable pins
  // are driven and a delay has passed.
  if (!HwSetDac(kDacVhh1A, VoltsToCode(kDacVhh1A, 5.0f)) ||
      !HwSetDac(kDacVhh1B, VoltsToCode(kDacVhh1B, 5.0f)) ||
      !HwSetDac(kDacVhh2, VoltsToCode(kDacVhh2, 12.0f)))
    return Attempt::kFailed;
  // The attempt number is a bit pattern: with two address pins, 2 drives the first to 0 and the
  // second to 1.
  for (int k = 0; k < r.addressPinCount; ++k) {
    if (!HwDrivePin(r.addressPins[k], (a >> k) & 1)) return Attempt::kAddressFailed;
  }
  // The list starts with its length, followed by four times each pin number: pin 20 is sent as 80.
  uint8_t list[1 + 16] = {static_cast<uint8_t>(r.dataPinCount)};
  for (int i = 0; i < r.dataPinCount; ++i)
    list[1 + i] = static_cast<uint8_t>(r.dataPins[i] * 4);
  uint8_t bits[2] = {};
  if (!HwDrivePin(r.enablePin, 1) || !HwDelay(1000) || !HwSupplyPin(kDacVhh2, r.vhh2Pin, 1) ||
      !HwReadPinList(list, bits))
    return Attempt::kFailed;
  const uint16_t m = static_cast<uint16_t>(bits[0] | (r.dataPinCount > 8 ? bits[1] << 8 : 0));
  bits[0] = bits[1] = 0;
  if (!HwDrivePin(r.selectPin, 1) || !HwDelay(100) || !HwReadPinList(list, bits))
    return Attempt::kFailed;
  const uint16_t d = static_cast<uint16_t>(bits[0] | (r.dataPinCount > 8 ? bits[1] << 8 : 0));
  if (!HwSendIdle()) return Attempt::kFailed;
  *man = m;
  *dev = d;
  return Attempt::kDone;
}

}  // namespace

int ReadIdByRecipe(const TIdRecipe& recipe, uint16_t* manufacturer, uint16_t* device) {
  *manufacturer = 0;
  *device = 0;
  int result = 0;
  const int attempts = 1 << recipe.addressPinCount;
  for (int a = 0; a < attempts; ++a) {
    const Attempt attempt = RunAttempt(recipe, a, manufacturer, device);
    // An address failure ends the search with whatever an earlier attempt found, while any other
    // failure ends it only before the first success.
    if (attempt == Attempt::kAddressFailed) return result;
    if (attempt == Attempt::kFailed) {
      if (!result) return 0;
    } else {
      result = 1;
    }
    // A maker code of 0 or FF is taken as no answer and the next address pattern is tried; if none
    // does better, the last codes read stand and 1 is returned.
    if (result && *manufacturer != 0 && *manufacturer != 0xFF) break;
  }
  return result;
}

int AutoSearchById(uint16_t* manufacturer, uint16_t* device) {
  uint8_t report[12] = {};
  if (!HwReadContacts(report)) return 0;
  RowWords x, y;
  ContactReportToRows(report, &x, &y);
  if (IsZero(x)) {
    PrintMsg(kMsgError, "No device on socket !");
    return 0;
  }
  int first = 0, last = 0;
  const int span = FindContactSpan(x, &first, &last);
  // Recipes name fixed socket pins, so a shifted part cannot be read with them.
  if (first != 0) {
    PrintMsg(kMsgError, "Device inserted upwards %d slot(s) !", first);
    return 0;
  }
  const TIdRecipe* recipe = nullptr;
  for (const TIdRecipe& r : ID_RECIPES)
    if (r.pinCount == span * 2) recipe = &r;
  if (recipe == nullptr) {
    PrintMsg(kMsgError, "The %d pin device isn't supported !", span * 2);
    return 0;
  }
  if (!ReadIdByRecipe(*recipe, manufacturer, device)) return 0;
  PrintMsg(kMsgResult, "Searching for %d pin device (man=%4Xh,dev=%4Xh)...", span * 2,
           *manufacturer, *device);
  return 1;
}
