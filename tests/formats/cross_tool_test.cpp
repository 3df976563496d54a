// Cross-checks against independent tools, in both directions: a file the other tool wrote loads
// to the same image, and a file this system wrote is read by the other tool to the same image.
// srec_cat (srecord) for binary lanes, Intel HEX, Motorola S, MOS Technology and Tektronix;
// xxd for straight ASCII hex; jedutil (mame-tools) for JEDEC. The tools run as subprocesses
// with fixed argument vectors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "buffers/vector_table.h"
#include "formats/file_io.h"
#include "tests/formats/formats_fixture.h"
#include "tests/formats/jedec_fixture.h"

namespace {

using zx::test::FormatsTest;
using zx::test::HaveTool;
using zx::test::ReadFileBytes;
using zx::test::RunTool;
using zx::test::WriteFileBytes;
using Bytes = std::vector<uint8_t>;

std::string Hex(uint64_t v) {
  char s[24];
  std::snprintf(s, sizeof s, "0x%llX", static_cast<unsigned long long>(v));
  return s;
}

Bytes Pseudo(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>(seed >> 16);
  }
  return b;
}

struct Segment {
  uint32_t address;
  Bytes bytes;
};

class CrossTool : public FormatsTest {
 protected:
  void SetUp() override {
    if (!HaveTool("srec_cat")) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
  }

  // The srec_cat inputs of a set of segments: one binary file per segment with its offset.
  std::vector<std::string> SegmentArgs(const std::vector<Segment>& segments) {
    std::vector<std::string> args;
    for (size_t i = 0; i < segments.size(); ++i) {
      const std::string path = files.File("seg" + std::to_string(i) + ".bin");
      WriteFileBytes(path, segments[i].bytes);
      args.insert(args.end(), {path, "-binary", "-offset", Hex(segments[i].address)});
    }
    return args;
  }

  // srec_cat writes the segments in its format; we load the file with the from-file address at
  // `base` into an erased buffer and compare with the segments (gaps stay erased).
  void ToolWritesWeRead(const std::vector<Segment>& segments, uint32_t base, const char* toolFormat,
                        uint16_t format) {
    std::vector<std::string> args = {"srec_cat"};
    const std::vector<std::string> inputs = SegmentArgs(segments);
    args.insert(args.end(), inputs.begin(), inputs.end());
    const std::string out = files.File(std::string("tool") + toolFormat);
    args.insert(args.end(), {"-o", out, toolFormat});
    ASSERT_EQ(RunTool(args), 0);
    uint32_t end = 0;
    for (const Segment& s : segments)
      end = std::max<uint32_t>(end, s.address + static_cast<uint32_t>(s.bytes.size()) - base);
    TBuffer b(0x100, 16);
    options.fromFileAddress = base;
    options.bufferAddress = 0;
    const std::string text(reinterpret_cast<const char*>(ReadFileBytes(out).data()),
                           ReadFileBytes(out).size());
    ASSERT_EQ(Load(&b, format, text), 1) << shell.LogText();
    Bytes want(std::max<uint32_t>(end, 0x100), 0xFF);
    for (const Segment& s : segments)
      std::copy(s.bytes.begin(), s.bytes.end(), want.begin() + (s.address - base));
    ASSERT_EQ(b.Size(), static_cast<int>(want.size()));
    EXPECT_EQ(Range(b, 0, b.Size()), want) << toolFormat;
  }

  // We write a buffer range in the format; srec_cat converts the file back to binary, moved down
  // by the start address, and the bytes equal the range.
  void WeWriteToolReads(TBuffer* b, uint32_t from, uint32_t size, const char* toolFormat,
                        uint16_t format) {
    options.bufferAddress = from;
    options.size = size;
    int result = 0;
    const std::string text = Save(b, format, &result);
    ASSERT_EQ(result, 1);
    const std::string ours = files.File(std::string("ours") + toolFormat);
    WriteFileBytes(ours, Bytes(text.begin(), text.end()));
    const std::string back = files.File("back.bin");
    ASSERT_EQ(
        RunTool({"srec_cat", ours, toolFormat, "-offset", "-" + Hex(from), "-o", back, "-binary"}),
        0)
        << toolFormat;
    EXPECT_EQ(ReadFileBytes(back), Range(*b, static_cast<int>(from), static_cast<int>(size)))
        << toolFormat;
  }
};

TEST_F(CrossTool, IntelHexAndMotorolaBothWays) {
  // Gaps, odd sizes, a 64 KB boundary inside a segment, and addresses above 16 MB.
  const uint32_t base = 0x12340000;
  const std::vector<Segment> segments = {
      {base + 0x0000, Pseudo(37, 1)},
      {base + 0x1003, Pseudo(1, 2)},
      {base + 0xFFF1, Pseudo(301, 3)},
      {base + 0x23457, Pseudo(4097, 4)},
  };
  ToolWritesWeRead(segments, base, "-intel", kFormatIntelHex);
  ToolWritesWeRead(segments, base, "-motorola", kFormatMotorola);

  // Our files: a range that ends above 0xFFFFFF (S3 records, several extended linear address
  // records), one below 0xFFFF (S1) and one in between (S2).
  TBuffer b(0x1000100, 16);
  for (const auto& [from, size] : std::vector<std::pair<uint32_t, uint32_t>>{
           {0xFEFF01, 0x20203}, {0x11, 0x7FF}, {0xFFF3, 0x10001}}) {
    const Bytes bytes = Pseudo(size, from);
    b.Write(bytes.data(), static_cast<int>(from), static_cast<int>(size));
    WeWriteToolReads(&b, from, size, "-intel", kFormatIntelHex);
    WeWriteToolReads(&b, from, size, "-motorola", kFormatMotorola);
  }
}

TEST_F(CrossTool, MosTechnologyAndTektronixBothWays) {
  const std::vector<Segment> segments = {
      {0x0000, Pseudo(37, 5)},
      {0x1003, Pseudo(1, 6)},
      {0xFE01, Pseudo(511, 7)},  // up to the last 16-bit address
  };
  ToolWritesWeRead(segments, 0, "-MOS_Technologies", kFormatMos);
  ToolWritesWeRead(segments, 0, "-Tektronix", kFormatTektronix);

  // Our Tektronix files end with "/00000000" (address 0000, count 00, header checksum 00).
  // srec_cat reads that form and rejects the longer "/0000000000" with "end-of-line expected",
  // so the writer uses the short form; the reader takes both.
  TBuffer b(0x10000, 16);
  const Bytes bytes = Pseudo(0x10000, 8);
  b.Write(bytes.data(), 0, 0x10000);
  for (const auto& [from, size] :
       std::vector<std::pair<uint32_t, uint32_t>>{{0x123, 0xFEDD}, {0x7, 0x13}}) {
    WeWriteToolReads(&b, from, size, "-MOS_Technologies", kFormatMos);
    WeWriteToolReads(&b, from, size, "-Tektronix", kFormatTektronix);
  }
}

TEST_F(CrossTool, BinaryLanesAgainstSplitAndUnsplit) {
  for (const size_t n : {1001u, 1000u}) {
    const Bytes file = Pseudo(n, static_cast<unsigned>(n));
    const std::string in = files.File("lanes.bin");
    WriteFileBytes(in, file);
    const std::string out = files.File("split.bin");
    for (uint16_t mode = 1; mode < 7; ++mode) {
      const std::string stride = std::to_string(LaneStride(mode));
      const std::string offset = std::to_string(LaneOffset(mode));
      // Load with a file lane: the bytes of srec_cat's split.
      ASSERT_EQ(
          RunTool({"srec_cat", in, "-binary", "-split", stride, offset, "-o", out, "-binary"}), 0);
      TBuffer b(0, 16);
      options.fileLaneMode = mode;
      options.bufferLaneMode = kLaneNormal;
      ASSERT_EQ(Load(&b, kFormatBinary, std::string(file.begin(), file.end())), 1);
      EXPECT_EQ(Range(b, 0, b.Size()), ReadFileBytes(out)) << n << " file lane " << mode;

      // Save with a buffer lane: the same bytes.
      TBuffer whole(static_cast<int>(n), 16);
      whole.Write(file.data(), 0, static_cast<int>(n));
      options.bufferLaneMode = mode;
      options.size = static_cast<uint32_t>(n);
      const std::string saved = Save(&whole, kFormatBinary);
      EXPECT_EQ(Bytes(saved.begin(), saved.end()), ReadFileBytes(out))
          << n << " buffer lane " << mode;
      options.size = 0xFFFFFFFF;

      // Load with a buffer lane into an erased buffer: srec_cat's unsplit over the same span,
      // the other lanes erased.
      const std::string span = std::to_string((n - 1) * LaneStride(mode) + LaneOffset(mode) + 1);
      ASSERT_EQ(RunTool({"srec_cat", in, "-binary", "-unsplit", stride, offset, "-fill", "0xFF",
                         "0", span, "-o", out, "-binary"}),
                0);
      TBuffer spread(0, 16);
      options.fileLaneMode = kLaneNormal;
      options.bufferLaneMode = mode;
      ASSERT_EQ(Load(&spread, kFormatBinary, std::string(file.begin(), file.end())), 1);
      EXPECT_EQ(Range(spread, 0, spread.Size()), ReadFileBytes(out)) << n << " unsplit " << mode;
      options.bufferLaneMode = kLaneNormal;
    }
  }
}

TEST_F(CrossTool, StraightHexAgainstXxd) {
  if (!HaveTool("xxd")) GTEST_SKIP() << "xxd is not installed";
  const Bytes data = Pseudo(1001, 9);
  const std::string bin = files.File("plain.bin");
  const std::string text = files.File("plain.txt");
  WriteFileBytes(bin, data);
  ASSERT_EQ(RunTool({"xxd", "-p", bin, text}), 0);
  TBuffer b(0, 16);
  const Bytes written = ReadFileBytes(text);
  ASSERT_EQ(Load(&b, kFormatAsciiHex, std::string(written.begin(), written.end())), 1);
  EXPECT_EQ(Range(b, 0, b.Size()), data);

  options.size = static_cast<uint32_t>(data.size());
  const std::string ours = Save(&b, kFormatAsciiHex);
  WriteFileBytes(text, Bytes(ours.begin(), ours.end()));
  ASSERT_EQ(RunTool({"xxd", "-r", "-p", text, bin}), 0);
  EXPECT_EQ(ReadFileBytes(bin), data);
}

// jedutil's binary form: the fuse count (32 bits, big-endian), then the fuses packed eight to a
// byte, least significant bit first.
Bytes JedutilBinary(const std::vector<int>& fuses) {
  const uint32_t n = static_cast<uint32_t>(fuses.size());
  Bytes b = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
             static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  b.resize(4 + (n + 7) / 8);
  for (uint32_t i = 0; i < n; ++i)
    if (fuses[i]) b[4 + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  return b;
}

TEST_F(CrossTool, JedecAgainstJedutil) {
  if (!HaveTool("jedutil")) GTEST_SKIP() << "jedutil (Debian package mame-tools) is not installed";
  const int count = 1003;
  std::vector<int> fuses(count);
  const Bytes noise = Pseudo(count, 11);
  for (int i = 0; i < count; ++i)
    fuses[static_cast<size_t>(i)] = noise[static_cast<size_t>(i)] & 1;
  const std::string bin = files.File("fuses.bin");
  const std::string jed = files.File("fuses.jed");
  WriteFileBytes(bin, JedutilBinary(fuses));
  ASSERT_EQ(RunTool({"jedutil", "-convert", bin, jed}), 0);

  zx::test::FakeFuseMap map(count, std::vector<uint16_t>(17, 59));
  TBuffer vectorData(0, 16);
  TVectorTable vectors(20, &vectorData);
  uint32_t flags = 0;
  FileIO io(&options, &vectors, &map, nullptr, nullptr, &flags, 0);
  {
    std::ifstream in(jed, std::ios::binary);
    ASSERT_EQ(io.ReadJedec(in), 1) << shell.LogText();
  }
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(map.linear.GetByte(i), fuses[static_cast<size_t>(i)]) << i;

  // Our file, read by jedutil (which also checks the fuse checksum), gives the same fuses.
  for (int i = 0; i < count; i += 3)
    map.linear.SetByte(i, static_cast<uint8_t>(1 - map.linear.GetByte(i)));
  {
    std::ofstream out(jed, std::ios::binary | std::ios::trunc);
    ASSERT_EQ(io.WriteJedec(out), 1);
  }
  ASSERT_EQ(RunTool({"jedutil", "-convert", jed, bin}), 0);
  std::vector<int> ours(count);
  for (int i = 0; i < count; ++i)
    ours[static_cast<size_t>(i)] = map.linear.GetByte(i);
  EXPECT_EQ(ReadFileBytes(bin), JedutilBinary(ours));
}

}  // namespace
