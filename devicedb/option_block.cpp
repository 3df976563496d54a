/*
 * Converts option blocks and option areas between their structs and a fixed little-endian byte
 * layout. The stream functions go through the same encoders and decoders, so a layout change must
 * be made in both directions and in the size constants together.
 */
#include "devicedb/option_block.h"

#include "streams/le_bytes.h"
#include "streams/object_stream.h"

namespace zx {

void DecodeOptionBlock(const uint8_t* bytes, TOptionBlock& block) {
  block.checkMask = le::Get32(bytes + 0);
  block.radioMask = le::Get32(bytes + 4);
  block.numberMask = le::Get32(bytes + 8);
  block.optionFlags = le::Get32(bytes + 12);
  // The 32 numbers fill bytes 16 to 143 and the 32 radio values bytes 144 to 207, which ends the
  // block at 208.
  for (int i = 0; i < kOptionNumbers; ++i)
    block.numbers[i] = static_cast<int32_t>(le::Get32(bytes + 16 + 4 * i));
  for (int i = 0; i < kOptionRadios; ++i)
    block.radioValues[i] = le::Get16(bytes + 144 + 2 * i);
}

void EncodeOptionBlock(const TOptionBlock& block, uint8_t* bytes) {
  le::Put32(bytes + 0, block.checkMask);
  le::Put32(bytes + 4, block.radioMask);
  le::Put32(bytes + 8, block.numberMask);
  le::Put32(bytes + 12, block.optionFlags);
  for (int i = 0; i < kOptionNumbers; ++i)
    le::Put32(bytes + 16 + 4 * i, static_cast<uint32_t>(block.numbers[i]));
  for (int i = 0; i < kOptionRadios; ++i)
    le::Put16(bytes + 144 + 2 * i, block.radioValues[i]);
}

// The capability word takes the first 4 bytes, so the block starts at offset 4 and the area ends
// at 4 + 208 = 212.
void DecodeOptionArea(const uint8_t* bytes, TOptionArea& area) {
  area.devcap = le::Get32(bytes);
  DecodeOptionBlock(bytes + 4, area.block);
}

void EncodeOptionArea(const TOptionArea& area, uint8_t* bytes) {
  le::Put32(bytes, area.devcap);
  EncodeOptionBlock(area.block, bytes + 4);
}

// The size is a template argument and must match the bytes the decoder reads.
bool ReadOptionBlock(ipstream& is, TOptionBlock& block) {
  return le::ReadEncoded<kOptionBlockBytes>(is, block, &DecodeOptionBlock);
}

void WriteOptionBlock(opstream& os, const TOptionBlock& block) {
  le::WriteEncoded<kOptionBlockBytes>(os, block, &EncodeOptionBlock);
}

bool ReadOptionArea(ipstream& is, TOptionArea& area) {
  return le::ReadEncoded<kOptionAreaBytes>(is, area, &DecodeOptionArea);
}

void WriteOptionArea(opstream& os, const TOptionArea& area) {
  le::WriteEncoded<kOptionAreaBytes>(os, area, &EncodeOptionArea);
}

}  // namespace zx
