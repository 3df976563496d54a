/*
 * Edits a byte buffer through a window copied out of it, shown as an address, a hex and a text
 * pane that share one cursor. Typing changes window_ alone; MoveTo, the block operations and the
 * search flush those changes before the window is loaded anew. Since saved_ holds the bytes as
 * last read or written, Undo can restore them and the kept checksum can be corrected without
 * summing the buffer again. The caller's start variable is updated as the window moves, so it must
 * outlive this object.
 */
#include "app/mem_edit_data.h"

#include <algorithm>

#include "app/number_text.h"

namespace zx::app {

namespace {
constexpr unsigned PaneBit(CMemEditData::Pane pane) {
  return 1u << static_cast<unsigned>(pane);
}
}  // namespace

CMemEditData::CMemEditData(int* windowStart, TBuffer* buffer, int blankFlag, int wordWidth,
                           int size)
    : windowStart_(windowStart), buffer_(buffer) {
  size_ = buffer ? std::clamp(size, 0, buffer->Size()) : 0;
  blankByte_ = blankFlag ? 0xFF : 0x00;
  if (*windowStart_ < 0 || *windowStart_ >= size_) *windowStart_ = 0;
  const int last = std::max(size_ - 1, 0);
  fillRange = {0, last, blankByte_};
  copyRange = {0, 0, 0};
  swapRange = {0, last, wordWidth};
  search.direction = 1;
  search.position = *windowStart_;
  Reload();
}

CMemEditData::~CMemEditData() {
  Flush();
}

int CMemEditData::LastWindowStart() const {
  // Puts the last line at the window's bottom. With 16-byte lines, a 256-byte window and 1000
  // bytes this is 1000 - 8 - 240 = 752, and the last line starts at 992.
  return std::max(size_ - size_ % kLineBytes - (kWindowSize - kLineBytes), 0);
}

bool CMemEditData::MoveTo(int64_t start) {
  if (start < 0) start = 0;
  // A start past the end is refused and the window stays, whereas a negative one was moved to 0.
  // Flush comes before the new start is stored because it writes at *windowStart_.
  if (start >= size_) return false;
  Flush();
  *windowStart_ = static_cast<int>(start);
  Reload();
  return true;
}

void CMemEditData::Reload() {
  // Bytes beyond the end of the data show as blank; valid_ marks where they begin, and Flush
  // writes no further.
  window_.fill(static_cast<uint8_t>(blankByte_));
  const int read = buffer_ ? buffer_->Read(window_.data(), *windowStart_, kWindowSize) : 0;
  valid_ = std::clamp(std::min(size_ - *windowStart_, read), 0, kWindowSize);
  saved_ = window_;
  dirty_ = false;
}

void CMemEditData::Flush() {
  if (!dirty_) return;
  if (valid_ > 0) {
    // The kept sum follows the bytes written, so a large buffer is not summed again.
    sum_ += WindowDelta(sumA_, sumB_);
    // The sum had to be corrected while dirty_ and saved_ still described the edits; once they are
    // reset below, WindowDelta gives 0.
    buffer_->Write(window_.data(), *windowStart_, valid_);
  }
  saved_ = window_;
  dirty_ = false;
}

void CMemEditData::Undo() {
  if (!dirty_) return;
  window_ = saved_;
  dirty_ = false;
}

std::string CMemEditData::AddressText(int line) const {
  const int64_t address = int64_t{*windowStart_} + int64_t{line} * kLineBytes;
  if (address >= size_) return std::string(kAddressDigits, ' ');
  return FormatRadixPadded(static_cast<uint32_t>(address), radix_, kAddressDigits);
}

std::string CMemEditData::CurrentAddressText() const {
  return FormatRadixPadded(static_cast<uint32_t>(CursorAddress()), radix_, kAddressDigits);
}

int CMemEditData::CaretColumn(Pane pane) const {
  switch (pane) {
    case Pane::kAddress:
      return addressCaret_;
    case Pane::kHex:
      // Each byte takes three columns, two digits and a gap: the low nibble of byte 2 is at column
      // 7.
      return 3 * (cursor_ % kLineBytes) + (highNibble_ ? 0 : 1);
    case Pane::kText:
      return cursor_ % kLineBytes;
  }
  return 0;
}

// ---- Keys ---------------------------------------------------------------------------------------

void CMemEditData::PreviousByte() {
  if (cursor_ > 0) {
    --cursor_;
    return;
  }
  MoveTo(int64_t{*windowStart_} - kLineBytes);
  cursor_ = kLineBytes - 1;
}

void CMemEditData::NextByte() {
  if (cursor_ < kWindowSize - 1) {
    ++cursor_;
    return;
  }
  // On the last line the window moves down a line; at the end of the buffer it stays and the
  // cursor still wraps to the line's first byte.
  MoveTo(int64_t{*windowStart_} + kLineBytes);
  cursor_ = kWindowSize - kLineBytes;
}

void CMemEditData::LineUp() {
  if (cursor_ >= kLineBytes)
    cursor_ -= kLineBytes;
  else
    MoveTo(int64_t{*windowStart_} - kLineBytes);
}

void CMemEditData::LineDown() {
  if (cursor_ < kWindowSize - kLineBytes)
    cursor_ += kLineBytes;
  else
    MoveTo(int64_t{*windowStart_} + kLineBytes);
}

bool CMemEditData::AddressKey(EditKey key, int n, bool ctrl) {
  const int64_t start = *windowStart_;
  const int row = cursor_ / kLineBytes;
  switch (key) {
    case EditKey::kLeft:
    case EditKey::kBackspace:
      addressCaret_ = std::max(addressCaret_ - n, 0);
      return true;
    case EditKey::kRight:
      addressCaret_ = std::min(addressCaret_ + n, kAddressDigits - 1);
      return true;
    case EditKey::kUp:
      // All n lines are taken at once: if they fit above the cursor it moves within the window,
      // otherwise the window moves by n lines and the cursor keeps its row.
      if (row - n < 0)
        MoveTo(start - int64_t{kLineBytes} * n);
      else
        cursor_ -= kLineBytes * n;
      return true;
    case EditKey::kDown:
      if (row + n > kLines - 1)
        MoveTo(start + int64_t{kLineBytes} * n);
      else
        cursor_ += kLineBytes * n;
      return true;
    case EditKey::kHome:
      addressCaret_ = 0;
      return true;
    case EditKey::kEnd:
      addressCaret_ = kAddressDigits - 1;
      return true;
    case EditKey::kPageUp:
      MoveTo(ctrl ? 0 : start - int64_t{kWindowSize} * n);
      return true;
    case EditKey::kPageDown:
      MoveTo(ctrl ? LastWindowStart() : start + int64_t{kWindowSize} * n);
      return true;
    case EditKey::kDelete:
      return false;
  }
  return false;
}

bool CMemEditData::DataKey(Pane pane, EditKey key, bool ctrl) {
  const bool hex = pane == Pane::kHex;
  const int64_t start = *windowStart_;
  switch (key) {
    case EditKey::kLeft:
    case EditKey::kBackspace:
      if (hex && !highNibble_) {
        highNibble_ = true;
      } else {
        PreviousByte();
        // Going back enters a byte at its low nibble in the hex pane; the text pane resets to the
        // high one.
        highNibble_ = !hex;
      }
      return true;
    case EditKey::kRight:
      if (hex && highNibble_) {
        highNibble_ = false;
      } else {
        NextByte();
        highNibble_ = true;
      }
      return true;
    case EditKey::kUp:
      LineUp();
      return true;
    case EditKey::kDown:
      LineDown();
      return true;
    case EditKey::kHome:
      cursor_ -= cursor_ % kLineBytes;
      highNibble_ = true;
      return true;
    case EditKey::kEnd:
      // Sets all the low offset bits, which needs a line length that is a power of two.
      cursor_ |= kLineBytes - 1;
      highNibble_ = true;
      return true;
    case EditKey::kPageUp:
      MoveTo(ctrl ? 0 : start - kWindowSize);
      return true;
    case EditKey::kPageDown:
      MoveTo(ctrl ? LastWindowStart() : start + kWindowSize);
      return true;
    case EditKey::kDelete:
      return false;
  }
  return false;
}

bool CMemEditData::Key(Pane pane, EditKey key, int count, bool ctrl) {
  count = std::max(count, 1);
  if (pane == Pane::kAddress) return AddressKey(key, count, ctrl);
  bool handled = false;
  for (int i = 0; i < count; ++i)
    handled = DataKey(pane, key, ctrl);
  return handled;
}

void CMemEditData::Click(Pane pane, int column, int row) {
  row = std::clamp(row, 0, kLines - 1);
  switch (pane) {
    case Pane::kAddress:
      addressCaret_ = std::clamp(column, 0, kAddressDigits - 1);
      cursor_ = row * kLineBytes + cursor_ % kLineBytes;
      break;
    case Pane::kHex:
      column = std::clamp(column, 0, 3 * kLineBytes - 2);
      // Reverses CaretColumn: column 7 gives byte 2 and its low nibble, and the gap at column 8
      // gives the same.
      cursor_ = row * kLineBytes + column / 3;
      highNibble_ = column % 3 == 0;
      break;
    case Pane::kText:
      cursor_ = row * kLineBytes + std::clamp(column, 0, kLineBytes - 1);
      break;
  }
}

void CMemEditData::Type(uint8_t byte) {
  window_[static_cast<size_t>(cursor_)] = byte;
  dirty_ = true;
}

bool CMemEditData::Char(Pane pane, char32_t ch, int count) {
  bool taken = false;
  for (int i = 0; i < std::max(count, 1); ++i)
    taken = CharOnce(pane, ch) || taken;
  return taken;
}

bool CMemEditData::CharOnce(Pane pane, char32_t ch) {
  switch (pane) {
    case Pane::kAddress: {
      if (HexDigitValue(ch) < 0) return false;
      int32_t value = 0;
      const int row = cursor_ / kLineBytes;
      const std::string shown = FormatRadixPadded(
          static_cast<uint32_t>(int64_t{*windowStart_} + int64_t{row} * kLineBytes), radix_,
          kAddressDigits);
      if (!TypeIntoNumber(shown, addressCaret_, ch, radix_, &value)) return true;
      addressCaret_ = std::min(addressCaret_ + 1, kAddressDigits - 1);
      // The typed address is to appear on the cursor's row, so that row's offset is taken off.
      // With 16-byte lines, address 256 typed on row 2 starts the window at 224.
      MoveTo(int64_t{value} - int64_t{row} * kLineBytes);
      return true;
    }
    case Pane::kHex: {
      const int digit = HexDigitValue(ch);
      if (digit < 0) return false;
      const uint8_t old = window_[static_cast<size_t>(cursor_)];
      // Replaces one nibble: on 3C, typing A gives AC, and after the move right typing 5 makes it
      // A5.
      Type(highNibble_ ? static_cast<uint8_t>((digit << 4) | (old & 0x0F))
                       : static_cast<uint8_t>((old & 0xF0) | digit));
      DataKey(Pane::kHex, EditKey::kRight, false);
      return true;
    }
    case Pane::kText: {
      uint8_t byte = 0;
      if (ch < 32 || !CodePage::Get(codePage).FromUnicode(ch, &byte)) return false;
      Type(byte);
      DataKey(Pane::kText, EditKey::kRight, false);
      return true;
    }
  }
  return false;
}

// ---- Checksum -----------------------------------------------------------------------------------

uint32_t CMemEditData::RangeSum(int a, int b) {
  if (size_ <= 0 || !buffer_) return 0;
  a = std::clamp(a, 0, size_ - 1);
  b = std::clamp(b, 0, size_ - 1);
  if (a > b) std::swap(a, b);
  // The buffer is summed again only for a new range or after a block operation; edits not yet
  // written are added as a difference. Changing the buffer outside this class would leave the kept
  // sum stale.
  if (!sumValid_ || a != sumA_ || b != sumB_) {
    sum_ = buffer_->Sum(a, b);
    sumValid_ = true;
    sumA_ = a;
    sumB_ = b;
  }
  return sum_ + WindowDelta(a, b);
}

uint32_t CMemEditData::WindowDelta(int a, int b) const {
  uint32_t delta = 0;
  if (!dirty_) return delta;
  const int64_t start = *windowStart_;
  const int from = static_cast<int>(std::clamp<int64_t>(a - start, 0, valid_));
  // Both ends are cut to the bytes that Flush would write; the upper one is one past the last.
  const int to = static_cast<int>(std::clamp<int64_t>(int64_t{b} - start + 1, 0, valid_));
  for (int i = from; i < to; ++i) {
    delta += window_[static_cast<size_t>(i)];
    // Unsigned wrap-around lets a byte go down: 9 changed to 5 adds 2^32 - 4, which takes 4 off
    // the sum.
    delta -= saved_[static_cast<size_t>(i)];
  }
  return delta;
}

// ---- Block operations ---------------------------------------------------------------------------

void CMemEditData::Fill(const TBufRange& range) {
  fillRange = range;
  if (size_ <= 0) return;
  // The order matters here and in Copy and Swap: typed bytes reach the buffer before the operation
  // works on it, then the kept sum is dropped and the window is read again.
  Flush();
  buffer_->Fill(&fillRange);
  sumValid_ = false;
  Reload();
}

void CMemEditData::Copy(const TBufRange& range) {
  copyRange = range;
  if (size_ <= 0) return;
  Flush();
  buffer_->CopyBlock(&copyRange);
  sumValid_ = false;
  Reload();
}

void CMemEditData::Swap(const TBufRange& range) {
  swapRange = range;
  if (size_ <= 0) return;
  Flush();
  buffer_->SwapBytes(&swapRange);
  sumValid_ = false;
  Reload();
}

bool CMemEditData::Next() {
  Flush();
  const int64_t here = CursorAddress();
  // After a backward match at address 0 the cursor cannot stand before it, so the flag makes the
  // next call start from -1 and report no match instead of finding the same one again. It counts
  // only while the cursor is still on 0, and for one call.
  const bool before0 = continueBefore0_ && here == 0;
  continueBefore0_ = false;
  search.position = before0 ? -1 : static_cast<int>(here);
  const int n = search.patternLength;
  // An empty pattern is never found; nor is one past the limit, and nothing is searched
  // before address 0.
  if (n < 1 || n > kPatternLimit || search.position < 0 || !buffer_ || !buffer_->Search(&search) ||
      search.position > size_) {
    search.position = static_cast<int>(here);
    return false;
  }
  const int64_t p = search.position;
  int64_t start = 0;
  int cursor = 0;
  if (search.direction != 0) {
    // The match is p - n .. p - 1 and the cursor goes to p, just past it.
    int e = static_cast<int>(p % kWindowSize);
    // The match began before this window, so more of the data above is taken in. With a 256-byte
    // window, 16-byte lines, n 5 and p 258, e goes from 2 to 16, start is 242 and the match takes
    // offsets 11 to 15.
    if (e < n) e = n - n % kLineBytes + kLineBytes;
    start = p - e;
    cursor = e;
    matchStart_ = e - n;
    matchEnd_ = e;
  } else if (p < 0) {
    // A match at address 0: the cursor stands on its first byte.
    start = 0;
    cursor = 0;
    matchStart_ = 0;
    matchEnd_ = n;
    continueBefore0_ = true;
  } else {
    // The match is p + 1 .. p + n and the cursor goes to p, just before it; a match that
    // would reach the window's edge moves up so that it is whole in view.
    int e = static_cast<int>(p % kWindowSize);
    // With a 256-byte window, 16-byte lines, n 5 and p 510, e goes from 254 to 238: the window
    // starts at 272 and the match takes offsets 239 to 243.
    if (e + n >= kWindowSize) e = n % kLineBytes + e - n - kLineBytes;
    start = p - e;
    cursor = e;
    matchStart_ = e + 1;
    matchEnd_ = e + n + 1;
  }
  *windowStart_ = static_cast<int>(start);
  cursor_ = cursor;
  highNibble_ = true;
  Reload();
  matchPanes_ = PaneBit(Pane::kHex) | PaneBit(Pane::kText);
  return true;
}

bool CMemEditData::TakeMatch(Pane pane) {
  // Each pane can collect the match once; its bit is cleared without touching the other pane's.
  const bool pending = (matchPanes_ & PaneBit(pane)) != 0;
  matchPanes_ &= ~PaneBit(pane);
  return pending;
}

}  // namespace zx::app
