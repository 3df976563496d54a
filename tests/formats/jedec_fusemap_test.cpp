// The JEDEC reader and writer over real fuse maps laid out by fuse codes: a .jed file is loaded
// from disk, mapped, and written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffers/buffer.h"
#include "buffers/fuse_buffer.h"
#include "buffers/vector_table.h"
#include "formats/file_io.h"
#include "tests/buffers/fuse_program.h"
#include "tests/formats/formats_fixture.h"
#include "tests/formats/jedec_fixture.h"

namespace {

class JedecFuseMap : public zx::test::FormatsTest {
 protected:
  // 16 user-code fuses of type 2 in one row of 8 columns x 2 bits, written as two lines.
  static std::unique_ptr<TFuseCode> UserCode() {
    zx::test::FuseProgram u;
    u.Section('T').Run(2, 16).Section('P').Run(0, 16).Section('I').Run(0, 16, 2);
    u.Section('O').Run(0, 16, 1, 2).Section('R').Run(8, 2).End();
    return u.Code(0, 7, 1, 8, 2, 16);
  }

  static std::string Digits(const std::vector<int>& fuses, size_t from, size_t n) {
    std::string s;
    for (size_t i = from; i < from + n; ++i)
      s.push_back(static_cast<char>('0' + fuses[i]));
    return s;
  }

  std::unique_ptr<TFuseCode> code = zx::test::EightByEightCode();
  std::unique_ptr<TFuseCode> userCode = UserCode();
  TBuffer linear{64, 4};
  TBuffer userFuses{16, 4};
  TFuseMapBuffer map{"ZxFuse.swp", code.get(), &linear};
  TFuseMapBuffer userMap{"ufuse.swp", userCode.get(), &userFuses};
  TBuffer vectorData{0, 16};
  TVectorTable vectors{20, &vectorData};
  uint32_t flags = 0;
};

TEST_F(JedecFuseMap, LoadMapAndWriteBack) {
  std::vector<int> fuses(64), user(16);
  for (int i = 0; i < 64; ++i)
    fuses[static_cast<size_t>(i)] = (i * 7 + i / 5) % 3 == 0;
  for (int i = 0; i < 16; ++i)
    user[static_cast<size_t>(i)] = i % 3 == 1;
  // Lines of another width than the map's rows, as files of other tools have them.
  char sum[16];
  std::snprintf(sum, sizeof sum, "C%04X*", zx::test::PackedSum(fuses, 0));
  const std::string jed = "Made by hand\r\n\x02*QF64*\r\nL000000 " + Digits(fuses, 0, 20) +
                          "*\r\nL000020 " + Digits(fuses, 20, 44) + "*\r\nU" + Digits(user, 0, 16) +
                          "*\r\n" + sum + "\r\nV0001 0101HLHLXXXXNNNN1100*\r\n" +
                          "\x03"
                          "0000";
  const std::string path = files.File("device.jed");
  zx::test::WriteFileText(path, jed);

  RecentFileIn load(path.c_str(), &options, &vectors, &map, nullptr, &userMap, &flags, 0);
  ASSERT_EQ(load.Read(0), 1) << shell.LogText();
  EXPECT_TRUE(shell.Logged("Read file complete !"));
  EXPECT_EQ(vectors.count, 1);
  // The reader rebuilt both maps: fuse k of the main map in row k / 8, column k % 8.
  for (int k = 0; k < 64; ++k) {
    TFuseBuf r(map.N());
    ASSERT_EQ(map.ReadRecord(static_cast<uint16_t>(k / 8), static_cast<uint16_t>(k % 8), r.Bytes()),
              1);
    EXPECT_EQ(r.Type(), 1);
    EXPECT_EQ(r.TestBit(0), fuses[static_cast<size_t>(k)]) << k;
  }
  for (int k = 0; k < 16; ++k) {
    TFuseBuf r(userMap.N());
    userMap.ReadRecord(0, static_cast<uint16_t>(k / 2), r.Bytes());
    EXPECT_EQ(r.Type(), 2);
    EXPECT_EQ(r.TestBit(k % 2), user[static_cast<size_t>(k)]) << k;
  }

  // A change made in the map reaches the file through MapToLinear.
  TFuseBuf r(map.N());
  map.ReadRecord(5, 6, r.Bytes());
  r.Values()[0] ^= 1;
  map.WriteRecord(5, 6, r.Bytes());
  map.MapToLinear();
  fuses[46] ^= 1;

  const std::string saved = files.File("saved.jed");
  dialogs.saveAnswers.push_back(saved);
  FileIO save(&options, &vectors, &map, nullptr, &userMap, &flags, 0);
  ASSERT_EQ(save.Write(), 1);
  const std::string text = zx::test::ReadFileText(saved);
  for (int row = 0; row < 8; ++row) {
    char line[32];
    std::snprintf(line, sizeof line, "\r\nL%06d ", row * 8);
    EXPECT_NE(text.find(line + Digits(fuses, static_cast<size_t>(row) * 8, 8) + "*\r\n"),
              std::string::npos)
        << row;
  }
  EXPECT_NE(text.find("\r\nU" + Digits(user, 0, 16) + "*\r\n"), std::string::npos);
  EXPECT_NE(text.find("V00001 0101HLHLXXXXNNNN1100*"), std::string::npos);

  // And reads back to the same fuses.
  TBufRange clear{0, 63, 0};
  linear.Fill(&clear);
  RecentFileIn again(saved.c_str(), &options, &vectors, &map, nullptr, &userMap, &flags, 0);
  ASSERT_EQ(again.Read(0), 1) << shell.LogText();
  for (int k = 0; k < 64; ++k)
    EXPECT_EQ(linear.GetByte(k), fuses[static_cast<size_t>(k)]) << k;
  EXPECT_EQ(map.Faults(), 0u);
  EXPECT_EQ(userMap.Faults(), 0u);
}

}  // namespace
