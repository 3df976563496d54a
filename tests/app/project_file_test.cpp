// Project files: the layout of version 1420, the older versions, and damaged files.
#include "app/project_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace zx::app;

// A block with every field its own value.
TOptionBlock Block(uint32_t seed) {
  TOptionBlock b;
  b.checkMask = seed;
  b.radioMask = seed + 1;
  b.numberMask = seed + 2;
  b.optionFlags = seed * 3;
  for (int i = 0; i < kOptionNumbers; ++i)
    b.numbers[i] = static_cast<int32_t>(seed * 7 + static_cast<uint32_t>(i)) - 40;
  for (int r = 0; r < kOptionRadios; ++r)
    b.radioValues[r] = static_cast<uint16_t>(seed + static_cast<uint32_t>(r) * 3);
  return b;
}

// A snapshot with every field its own value.
ProjectSnapshot Sample(int pages, bool map) {
  ProjectSnapshot s;
  s.vendorName = "Generic";
  s.deviceName = "27C256";
  s.options = Block(0x11);
  for (int i = 0; i < pages; ++i)
    s.pages[static_cast<size_t>(i)] = Block(0x100 + static_cast<uint32_t>(i));
  if (map) {
    TConfigMap m;
    m.radioMask = 0x0000F00F;
    m.numberMask = 0x00FF0000;
    for (int w = 0; w < kConfigWords; ++w) {
      m.valid[w] = 0xF0u + static_cast<uint32_t>(w);
      m.options[w] = 0x0F00u + static_cast<uint32_t>(w);
      m.numbers[w] = -1000 + w;
      m.radios[w] = static_cast<int16_t>(w % 5);
    }
    s.map = m;
    s.mapFlag = 1;
  }
  ClearFileOptions(&s.fileOptions);
  SetOptionsFileName(&s.fileOptions, "/data/sample.hex");
  s.fileOptions.fromFileAddress = 0x1234;
  s.fileOptions.bufferAddress = 0x5678;
  s.fileOptions.size = 0x8000;
  s.fileOptions.format = kFormatIntelHex;
  s.fileOptions.fileLaneMode = 3;
  s.fileOptions.bufferLaneMode = 4;
  s.fileOptions.clearMode = 5;
  s.checksumRange = TChecksumRange{0x10, 0x7FFF, 1};
  return s;
}

// Every field of two snapshots compared.
void ExpectSameSnapshot(const ProjectSnapshot& read, const ProjectSnapshot& written) {
  EXPECT_EQ(read.vendorName, written.vendorName);
  EXPECT_EQ(read.deviceName, written.deviceName);
  EXPECT_EQ(read.options, written.options);
  EXPECT_EQ(read.pages, written.pages);
  EXPECT_EQ(read.mapFlag, written.map ? 1 : 0);
  EXPECT_EQ(read.map, written.map);
  uint8_t a[kFileOptionsBytes], b[kFileOptionsBytes];
  StoreFileOptions(read.fileOptions, a);
  StoreFileOptions(written.fileOptions, b);
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << "the load/save options";
  ASSERT_EQ(read.checksumRange.has_value(), written.checksumRange.has_value());
  if (read.checksumRange) {
    EXPECT_EQ(read.checksumRange->start, written.checksumRange->start);
    EXPECT_EQ(read.checksumRange->end, written.checksumRange->end);
    EXPECT_EQ(read.checksumRange->flags, written.checksumRange->flags);
  }
}

std::string Write(const ProjectSnapshot& s, const ProjectDescription& d = {"Board A", "QA"}) {
  std::ostringstream out;
  EXPECT_TRUE(WriteProjectHeader(out, d, s));
  out << "BUFFER";
  return out.str();
}

TEST(ProjectFile, WritesVersion1420AndReadsItBack) {
  for (int pages : {0, 2, kMaxOptionPages}) {
    for (bool map : {false, true}) {
      const std::string bytes = Write(Sample(pages, map));
      ASSERT_GE(bytes.size(), 377u + 1044 + 12) << pages << map;
      EXPECT_EQ(std::string(bytes.data(), 12), "Project File");
      EXPECT_EQ(bytes[20], 'B');
      EXPECT_EQ(bytes[90], 'Q');
      EXPECT_EQ(static_cast<uint8_t>(bytes[120]) | static_cast<uint8_t>(bytes[121]) << 8, 1420);
      EXPECT_EQ(std::string(bytes.data() + 122), "Generic");
      EXPECT_EQ(std::string(bytes.data() + 145), "27C256");
      const size_t expected = 377 + 210u * static_cast<size_t>(pages) +
                              (pages < kMaxOptionPages ? 2 : 0) + 2 + (map ? 456 : 0) + 1044 + 12 +
                              6;
      EXPECT_EQ(bytes.size(), expected) << pages << map;
      // The configuration-map flag: 1 before a map, 0 without one.
      const size_t flagAt =
          377 + 210u * static_cast<size_t>(pages) + (pages < kMaxOptionPages ? 2 : 0);
      ASSERT_GT(bytes.size(), flagAt + 1) << pages << map;
      EXPECT_EQ(static_cast<uint8_t>(bytes[flagAt]) | static_cast<uint8_t>(bytes[flagAt + 1]) << 8,
                map ? 1 : 0)
          << pages << map;

      std::istringstream in(bytes);
      ProjectDescription d;
      ProjectSnapshot s;
      ASSERT_EQ(ReadProjectHeader(in, &d, &s), ProjectReadResult::kOk);
      EXPECT_EQ(d.description, "Board A");
      EXPECT_EQ(d.author, "QA");
      EXPECT_EQ(s.version, 1420);
      ExpectSameSnapshot(s, Sample(pages, map));
      for (int i = 0; i < kMaxOptionPages; ++i)
        EXPECT_EQ(s.pages[static_cast<size_t>(i)].has_value(), i < pages) << i;
      std::string rest;
      in >> rest;
      EXPECT_EQ(rest, "BUFFER");
    }
  }
  // A map whose flag was left 0 still goes behind the flag 1, never behind a 0 that would
  // make a reader take the map for the file options.
  ProjectSnapshot unflagged = Sample(0, true);
  unflagged.mapFlag = 0;
  const std::string bytes = Write(unflagged);
  EXPECT_EQ(bytes, Write(Sample(0, true)));
}

void Put16(std::string& b, uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}

// A project of version 200: a 76-byte device record, two option blocks, the 100-byte file
// options, no map, no checksum range.
std::string Version200() {
  std::string b = "Project File";
  b.resize(20, '\0');
  std::string desc = "Old board";
  desc.resize(70, '\0');
  std::string author = "Someone";
  author.resize(30, '\0');
  b += desc + author;
  Put16(b, 200);
  std::string record(76, '\0');
  std::memcpy(&record[0], "Philips Semiconductors", 22);
  std::memcpy(&record[23], "27C256", 6);
  b += record;
  b += std::string(208, '\x01');
  b += std::string(208, '\x02');
  std::string options(100, '\0');
  std::memcpy(&options[0], "C:\\DATA\\OLD.HEX", 15);
  options[80] = 0x34;  // from file address 0x1234
  options[81] = 0x12;
  options[84] = 0x78;  // buffer address 0x5678
  options[85] = 0x56;
  options[88] = 0x00;
  options[89] = '\x80';  // size 0x8000
  options[92] = 2;       // Intel HEX
  options[94] = 3;       // file lanes
  options[96] = 4;       // buffer lanes
  options[98] = 5;       // clear mode
  b += options;
  return b + "BUF";
}

// A project read into a snapshot that held another one keeps nothing of it: every field, the
// bytes after the file name's end among them, is the file's.
TEST(ProjectFile, AProjectReadOverAnotherKeepsNothingOfIt) {
  ProjectSnapshot used = Sample(kMaxOptionPages, true);
  SetOptionsFileName(&used.fileOptions, std::string(kFileNameSize - 1, 'Z').c_str());
  for (const std::string& bytes : {Version200(), Write(Sample(0, false)), Write(Sample(3, true))}) {
    ProjectDescription d;
    ProjectSnapshot fresh, over = used;
    std::istringstream a(bytes), b(bytes);
    ASSERT_EQ(ReadProjectHeader(a, &d, &fresh), ProjectReadResult::kOk);
    ASSERT_EQ(ReadProjectHeader(b, &d, &over), ProjectReadResult::kOk);
    EXPECT_EQ(over.version, fresh.version);
    EXPECT_EQ(over.mapFlag, fresh.mapFlag);
    ExpectSameSnapshot(over, fresh);
  }
}

TEST(ProjectFile, ReadsTheOlderVersions) {
  std::istringstream in(Version200());
  ProjectDescription d;
  ProjectSnapshot s;
  ASSERT_EQ(ReadProjectHeader(in, &d, &s), ProjectReadResult::kOk);
  EXPECT_EQ(s.version, 200);
  EXPECT_EQ(s.vendorName, "Philips");
  EXPECT_EQ(s.deviceName, "27C256");
  EXPECT_EQ(s.options.checkMask, 0x01010101u);
  ASSERT_TRUE(s.pages[0]);
  EXPECT_EQ(s.pages[0]->checkMask, 0x02020202u);
  EXPECT_FALSE(s.pages[1]);
  EXPECT_FALSE(s.map);
  EXPECT_FALSE(s.checksumRange);
  EXPECT_STREQ(s.fileOptions.fileName, "C:\\DATA\\OLD.HEX");
  EXPECT_EQ(s.fileOptions.fromFileAddress, 0x1234u);
  EXPECT_EQ(s.fileOptions.bufferAddress, 0x5678u);
  EXPECT_EQ(s.fileOptions.size, 0x8000u);
  EXPECT_EQ(s.fileOptions.format, kFormatIntelHex);
  EXPECT_EQ(s.fileOptions.fileLaneMode, 3);
  EXPECT_EQ(s.fileOptions.bufferLaneMode, 4);
  EXPECT_EQ(s.fileOptions.clearMode, 5);
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "BUF");
}

// Every older layout at the versions where it changes: the device record (76, 63, 65 and 47
// bytes), the option pages (one block, then pages behind markers), the configuration-map flag,
// the file options (100, then 1044 bytes) and the checksum range. A field read at the wrong
// place shows in the blocks, the file name or the buffer data that follows.
TEST(ProjectFile, ReadsEveryOlderLayoutAtItsEdges) {
  const struct {
    uint16_t version;
    size_t record;
    bool pageMarkers, mapFlag, longFileOptions, range;
  } layouts[] = {
      {235, 76, false, false, false, false}, {236, 63, false, false, false, false},
      {284, 63, false, false, false, false}, {285, 63, true, false, false, false},
      {410, 63, true, false, false, false},  {411, 63, true, true, false, false},
      {412, 63, true, true, true, false},    {501, 63, true, true, true, false},
      {502, 65, true, true, true, false},    {750, 65, true, true, true, false},
      {751, 65, true, true, true, true},     {830, 65, true, true, true, true},
      {831, 47, true, true, true, true},
  };
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.version);
    std::string b = "Project File";
    b.resize(120, '\0');
    Put16(b, l.version);
    std::string record(l.record, '\0');
    std::memcpy(&record[0], "Generic", 7);
    std::memcpy(&record[23], "27C256", 6);
    b += record;
    b += std::string(208, '\x01');
    if (l.pageMarkers) Put16(b, 1);
    b += std::string(208, '\x02');
    if (l.pageMarkers) Put16(b, 0);
    if (l.mapFlag) Put16(b, 0);
    std::string options(l.longFileOptions ? 1044 : 100, '\0');
    std::memcpy(&options[0], "/data/old.hex", 13);
    b += options;
    if (l.range) {
      std::string range(12, '\0');
      range[0] = 0x10;
      range[4] = 0x1F;
      range[8] = 1;
      b += range;
    }
    std::istringstream in(b + "BUF");
    ProjectDescription d;
    // Read over a snapshot that holds every part: what the file lacks is left empty.
    ProjectSnapshot s = Sample(kMaxOptionPages, true);
    s.mapFlag = 7;
    ASSERT_EQ(ReadProjectHeader(in, &d, &s), ProjectReadResult::kOk);
    EXPECT_EQ(s.mapFlag, 0);
    EXPECT_EQ(s.deviceName, "27C256");
    EXPECT_EQ(s.options.checkMask, 0x01010101u);
    ASSERT_TRUE(s.pages[0]);
    EXPECT_EQ(s.pages[0]->checkMask, 0x02020202u);
    EXPECT_FALSE(s.pages[1]);
    EXPECT_FALSE(s.map);
    EXPECT_STREQ(s.fileOptions.fileName, "/data/old.hex");
    ASSERT_EQ(s.checksumRange.has_value(), l.range);
    if (l.range) {
      EXPECT_EQ(s.checksumRange->start, 0x10);
      EXPECT_EQ(s.checksumRange->end, 0x1F);
    }
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "BUF");
    // Cut short anywhere, the header is refused.
    for (size_t n = 0; n < b.size(); ++n) {
      std::istringstream cut(b.substr(0, n));
      ProjectDescription cd;
      ProjectSnapshot cs;
      ASSERT_EQ(ReadProjectHeader(cut, &cd, &cs), ProjectReadResult::kBadFormat) << n;
    }
  }
}

TEST(ProjectFile, RefusesNewerDamagedAndForeignFiles) {
  std::string newer = Write(Sample(1, false));
  ASSERT_GT(newer.size(), 121u);
  newer[120] = static_cast<char>(1421 & 0xFF);
  newer[121] = static_cast<char>(1421 >> 8);
  {
    std::istringstream in(newer);
    ProjectDescription d;
    ProjectSnapshot s;
    EXPECT_EQ(ReadProjectHeader(in, &d, &s), ProjectReadResult::kNewer);
    EXPECT_EQ(s.version, 1421);
  }
  const std::string good = Write(Sample(3, true));
  ASSERT_GT(good.size(), 377u + 2 * 210);
  struct Damage {
    const char* what;
    size_t at;
    char value;
  };
  const Damage damages[] = {
      {"signature", 0, 'p'},
      {"page marker 2", 377 + 2 * 210, 2},
      {"vendor without terminator", 122 + 22, 'x'},
  };
  for (const Damage& damage : damages) {
    std::string bad = good;
    bad[damage.at] = damage.value;
    if (damage.at == 122 + 22) std::memset(&bad[122], 'x', 23);
    std::istringstream in(bad);
    ProjectDescription d;
    ProjectSnapshot s;
    EXPECT_EQ(ReadProjectHeader(in, &d, &s), ProjectReadResult::kBadFormat) << damage.what;
  }
  // A checksum range whose start lies past its end.
  ProjectSnapshot reversed = Sample(0, false);
  reversed.checksumRange = TChecksumRange{9, 8, 1};
  std::istringstream in(Write(reversed));
  ProjectDescription d;
  ProjectSnapshot s;
  EXPECT_EQ(ReadProjectHeader(in, &d, &s), ProjectReadResult::kBadFormat);
  // The checksum range at its edges: one byte is a range; a negative address is none.
  const struct {
    int start, end;
    bool accepted;
  } ranges[] = {{0, 0, true},  {5, 5, true},   {0, 0x7FFFFFFF, true},
                {6, 5, false}, {-1, 5, false}, {0, -1, false}};
  for (const auto& r : ranges) {
    ProjectSnapshot ranged = Sample(0, false);
    ranged.checksumRange = TChecksumRange{r.start, r.end, 2};
    std::istringstream rin(Write(ranged));
    ProjectDescription rd;
    ProjectSnapshot rs;
    EXPECT_EQ(ReadProjectHeader(rin, &rd, &rs) == ProjectReadResult::kOk, r.accepted)
        << r.start << ".." << r.end;
  }

  // Every truncation of the header is refused (the buffer data is the group's).
  const std::string header = good.substr(0, good.size() - 6);
  for (size_t n = 0; n < header.size(); ++n) {
    std::istringstream cut(header.substr(0, n));
    ProjectDescription cd;
    ProjectSnapshot cs;
    EXPECT_EQ(ReadProjectHeader(cut, &cd, &cs), ProjectReadResult::kBadFormat) << n;
  }
}

// Texts are cut to their fields (69 and 29 bytes), at the end of a whole UTF-8 character: a
// character that does not fit whole is left out, never split.
TEST(ProjectFile, TextsAreCutToTheirFieldsAtWholeCharacters) {
  const std::string e = "\xC3\xA9";             // é, 2 bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // U+1D11E, 4 bytes
  const struct {
    std::string description, author;
    std::string keptDescription, keptAuthor;
  } cases[] = {
      {std::string(100, 'd'), std::string(40, 'a'), std::string(69, 'd'), std::string(29, 'a')},
      {std::string(67, 'd') + e, std::string(27, 'a') + e, std::string(67, 'd') + e,
       std::string(27, 'a') + e},
      {std::string(68, 'd') + e, std::string(28, 'a') + e, std::string(68, 'd'),
       std::string(28, 'a')},
      {std::string(66, 'd') + clef, std::string(26, 'a') + clef + "b", std::string(66, 'd'),
       std::string(26, 'a')},
      {std::string(65, 'd') + clef + "x", e + clef, std::string(65, 'd') + clef, e + clef},
      // A lead byte followed by nothing but continuation bytes is one broken character: none
      // of it is written.
      {"\xC3" + std::string(80, '\x80'), "\xC3" + std::string(40, '\x80'), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keptDescription);
    const std::string bytes = Write(Sample(0, false), {c.description, c.author});
    std::istringstream in(bytes);
    ProjectDescription d;
    ProjectSnapshot s;
    ASSERT_EQ(ReadProjectHeader(in, &d, &s), ProjectReadResult::kOk);
    EXPECT_EQ(d.description, c.keptDescription);
    EXPECT_EQ(d.author, c.keptAuthor);
  }

  // A file whose description fields lack their terminators (written elsewhere) gives what fits
  // before the last byte of each field.
  std::string bytes = Write(Sample(0, false), {"Board", "Me"});
  const size_t at = bytes.find("Board");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.compare(at + kDescriptionBytes, 2, "Me"), 0);
  bytes.replace(at, kDescriptionBytes, std::string(kDescriptionBytes - 1, 'd') + "D");
  bytes.replace(at + kDescriptionBytes, kAuthorBytes, std::string(kAuthorBytes - 1, 'a') + "A");
  std::istringstream in(bytes);
  ProjectDescription d;
  ProjectSnapshot s;
  ASSERT_EQ(ReadProjectHeader(in, &d, &s), ProjectReadResult::kOk);
  EXPECT_EQ(d.description, std::string(kDescriptionBytes - 1, 'd'));
  EXPECT_EQ(d.author, std::string(kAuthorBytes - 1, 'a'));
}

}  // namespace
