// The zxasm command: what it writes where, that a failing assembly writes nothing, the
// placeholder files, and the sample data the build put into the runtime folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "devicedb/dev_record.h"
#include "devicedb/vendor_list.h"
#include "streams/le_bytes.h"
#include "tests/tools/tools_fixture.h"
#include "tools/assembler_cli.h"
#include "tools/placeholder_blobs.h"

namespace {

using zx::test::FolderNames;
using zx::test::ReadFileBytes;
using zx::test::RuntimeFile;
using zx::test::TempDir;
using zx::test::WriteFileBytes;
using zx::test::WriteFileText;
using zx::tools::RunAssembler;
using Bytes = std::vector<uint8_t>;

// A small but complete group source that assembles without errors: one group, one family with its
// power-on function, one pin set and one device. Tests append routines to it or pair it with a
// broken source, so that a failure comes from what they added.
const char kGood[] =
    "group 1000\n"
    "function _FUN_POWERON\n"
    "family F {\n"
    "  function _FUN_POWERON {\n"
    "    IDLE\n"
    "  }\n"
    "}\n"
    "pins S {\n  count 8\n}\n"
    "device \"D1\" {\n  family F\n  pins S\n  size 16\n  list \"V\"\n}\n";

// Runs the command inside the test process, with sources and outputs in separate temporary
// folders. A listing of `out` therefore shows just what a run wrote or what the test put there
// beforehand.
class AssemblerCli : public zx::test::ToolsTest {
 protected:
  // Returns the exit status: 0 for success, 1 when assembling or writing fails, 2 for a command
  // line that is refused. Both streams are emptied first, so a check after a second run cannot
  // match text left by the first.
  int Run(const std::vector<std::string>& args) {
    err.str("");
    said.str("");
    return RunAssembler(args, said, err);
  }
  TempDir src;
  TempDir out;
  std::ostringstream err;
  std::ostringstream said;
};

// One run takes several --database options and writes the same database under each name, next to
// the script file of group 1000. The expected names stand in byte order, capitals before small
// letters.
TEST_F(AssemblerCli, WritesTheGroupScriptAndEachDatabase) {
  WriteFileText(src.File("g.zxs"), kGood);
  ASSERT_EQ(Run({"--out-dir", out.path(), "--database", "a.rez", "--database", "b.rez",
                 src.File("g.zxs")}),
            0)
      << err.str();
  EXPECT_EQ(FolderNames(out.path()), (std::vector<std::string>{"GA_____.rez", "a.rez", "b.rez"}));
  EXPECT_EQ(ReadFileBytes(out.File("a.rez")), ReadFileBytes(out.File("b.rez")));
  const auto file = zx::test::OpenBytes(ReadFileBytes(out.File("GA_____.rez")));
  // The device record is stored in the group script under the device's own name.
  EXPECT_TRUE(zx::test::GetObject<TMemDev>(*file, "D1"));
}

// The good source comes first and the bad one second, so the error turns up when one group has
// already been read without fault. Even then neither that group's script nor the database may
// appear.
TEST_F(AssemblerCli, AFailingSourceWritesNothingAndLeavesOldFiles) {
  WriteFileText(src.File("g.zxs"), kGood);
  WriteFileText(src.File("bad.zxs"), "group 1001\nroutine R {\n  FOO\n}\n");
  // This is the name that g.zxs assembles to, so a run that wrote early would replace these three
  // bytes.
  WriteFileBytes(out.File("GA_____.rez"), {1, 2, 3});
  EXPECT_EQ(Run({"--out-dir", out.path(), "--database", "db.rez", src.File("g.zxs"),
                 src.File("bad.zxs")}),
            1);
  EXPECT_NE(err.str().find(src.File("bad.zxs") + ":3: unknown instruction 'FOO'\n"),
            std::string::npos)
      << err.str();
  EXPECT_NE(err.str().find("1 error; nothing written"), std::string::npos) << err.str();
  EXPECT_EQ(FolderNames(out.path()), std::vector<std::string>{"GA_____.rez"});
  EXPECT_EQ(ReadFileBytes(out.File("GA_____.rez")), (Bytes{1, 2, 3}));
}

// Files are written all or none: a file that cannot be written keeps the others from
// replacing their targets, and no temporary file is left behind.
TEST_F(AssemblerCli, OutputsAreReplacedAllOrNone) {
  WriteFileBytes(out.File("a.rez"), {1});
  std::string error;
  // The first target could be written, but the second lies in a folder that does not exist. The
  // call has to prepare both before it replaces either, or a.rez would already hold {2, 2} when
  // the second one fails.
  EXPECT_FALSE(zx::tools::WriteFilesAtomically(
      {{out.File("a.rez"), {2, 2}}, {out.File("missing/b.rez"), {3}}}, &error));
  EXPECT_NE(error.find("cannot create a temporary file beside " + out.File("missing/b.rez")),
            std::string::npos)
      << error;
  EXPECT_EQ(FolderNames(out.path()), std::vector<std::string>{"a.rez"});
  EXPECT_EQ(ReadFileBytes(out.File("a.rez")), Bytes{1});

  // Without the impossible target the same content goes through, which shows that the other file
  // alone held it back.
  ASSERT_TRUE(zx::tools::WriteFilesAtomically({{out.File("a.rez"), {2, 2}}}, &error));
  EXPECT_EQ(ReadFileBytes(out.File("a.rez")), (Bytes{2, 2}));
  EXPECT_EQ(FolderNames(out.path()), std::vector<std::string>{"a.rez"});

  WriteFileText(src.File("g.zxs"), kGood);
  // The same failure reached through the command gives status 1, as for a failed assembly, and not
  // the 2 of a bad command line.
  EXPECT_EQ(Run({"--out-dir", out.File("missing"), src.File("g.zxs")}), 1);
  EXPECT_NE(err.str().find("zxasm: cannot create a temporary file"), std::string::npos);
}

// Two sources of one group would both produce the same script file, so the second is refused, even
// though h.zxs holds nothing but its group statement. The error stands at that statement and names
// the earlier source.
TEST_F(AssemblerCli, RefusesTwoSourcesOfOneGroupAndMissingFiles) {
  WriteFileText(src.File("g.zxs"), kGood);
  WriteFileText(src.File("h.zxs"), "group 1000\n");
  EXPECT_EQ(Run({"--out-dir", out.path(), src.File("g.zxs"), src.File("h.zxs")}), 1);
  EXPECT_NE(err.str().find(src.File("h.zxs") + ":1: group 1000 is also assembled from " +
                           src.File("g.zxs")),
            std::string::npos)
      << err.str();
  EXPECT_EQ(Run({"--out-dir", out.path(), src.File("none.zxs")}), 1);
  EXPECT_NE(err.str().find(src.File("none.zxs") + ": cannot open the file"), std::string::npos);
  EXPECT_TRUE(FolderNames(out.path()).empty());
}

// Every device is installed as the program installs it: a routine the program's compiler
// refuses for a device is reported at its statement, and nothing is written.
TEST_F(AssemblerCli, RoutinesTheCompilerRefusesForADeviceAreErrors) {
  std::string text =
      "group 1000\nsetting _VAR_VCC\nfunction _FUN_X\npinlist L0 = 0, GND, SUP, WIDE\n"
      "family F {\n  setting _VAR_VCC = 5V channel VCC\n  function _FUN_X {\n";
  // Each LIST_ON over 47 pins compiles into 47 x 9 words: the 39th passes 16384.
  for (int i = 0; i < 45; ++i)
    text += "    LIST_ON WIDE, _VAR_VCC\n";
  // The pin set counts 48 pins and its WIDE list takes 1 to 47, which gives each LIST_ON the 47
  // pins that the word count above relies on.
  text += "  }\n}\npins S {\n  count 48\n  list WIDE =";
  for (int pin = 1; pin <= 47; ++pin)
    text += " " + std::to_string(pin);
  text += "\n}\ndevice \"BIG\" {\n  family F\n  pins S\n  size 16\n  list \"V\"\n}\n";
  WriteFileText(src.File("g.zxs"), text);
  EXPECT_EQ(Run({"--out-dir", out.path(), src.File("g.zxs")}), 1);
  EXPECT_NE(err.str().find(src.File("g.zxs") + ":46: device \"BIG\": the compiler refuses routine "
                                               "'F._FUN_X': the code grows beyond 16384 words"),
            std::string::npos)
      << err.str();
  EXPECT_TRUE(FolderNames(out.path()).empty());
}

// --check has to win over every option that names an output: --out-dir, --database and
// --placeholders. With --placeholders it is tried on both sides, since the order of the options
// must not matter.
TEST_F(AssemblerCli, CheckAssemblesWithoutWriting) {
  WriteFileText(src.File("g.zxs"), kGood);
  EXPECT_EQ(Run({"--check", "--out-dir", out.path(), "--database", "db.rez", src.File("g.zxs")}),
            0);
  EXPECT_TRUE(FolderNames(out.path()).empty());
  EXPECT_EQ(Run({"--placeholders", out.path(), "--check"}), 0) << err.str();
  EXPECT_EQ(Run({"--check", "--placeholders", out.path()}), 0) << err.str();
  EXPECT_TRUE(FolderNames(out.path()).empty());
}

// Help that was asked for is a success: status 0, with the text on the normal output and nothing
// on the error stream. A refused command line sends its usage text to the error stream instead.
TEST_F(AssemblerCli, HelpDescribesTheCommandLine) {
  for (const char* help : {"--help", "-h"}) {
    EXPECT_EQ(Run({help}), 0);
    EXPECT_NE(said.str().find("usage: zxasm"), std::string::npos);
    EXPECT_NE(said.str().find("--database NAME"), std::string::npos);
    EXPECT_TRUE(err.str().empty());
  }
  // Help takes precedence over the rest of the line: x.zxs is never created here, yet the status
  // is 0 rather than that of a file that cannot be opened.
  EXPECT_EQ(Run({"--check", "--help", "x.zxs"}), 0);
  EXPECT_TRUE(FolderNames(out.path()).empty());
}

// A database never replaces a group script file, of this run's groups or of any other, in any
// letter case.
TEST_F(AssemblerCli, ADatabaseNeverTakesAGroupScriptsName) {
  WriteFileText(src.File("g.zxs"), kGood);
  WriteFileBytes(out.File("GB_____.rez"), {7});
  // The three names are this run's own script file, the same name in other letter case, and the
  // script file of a group that this run does not assemble.
  for (const char* name : {"GA_____.rez", "ga_____.REZ", "GB_____.rez"}) {
    EXPECT_EQ(Run({"--out-dir", out.path(), "--database", name, src.File("g.zxs")}), 2) << name;
    EXPECT_NE(err.str().find("is the name of a group script file"), std::string::npos) << name;
  }
  // GA_____.rez is absent too: the refusal comes before any output is written, the group's own
  // script included.
  EXPECT_EQ(FolderNames(out.path()), std::vector<std::string>{"GB_____.rez"});
  EXPECT_EQ(ReadFileBytes(out.File("GB_____.rez")), Bytes{7});
}

// In order: no arguments, an unknown option, an option without its value, two database names that
// contain a folder, and --placeholders together with a source. Each gives status 2 and the usage
// text on the error stream.
TEST_F(AssemblerCli, BadCommandLines) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"--frob", "x.zxs"},
                                               {"--out-dir"},
                                               {"--database", "../db.rez", "x"},
                                               {"--database", "sub/db.rez", "x"},
                                               {"--placeholders", "d", "x.zxs"}}) {
    // front() must not be called on an empty vector, and the first case is one.
    EXPECT_EQ(Run(args), 2) << (args.empty() ? "" : args.front());
    EXPECT_NE(err.str().find("usage: zxasm"), std::string::npos);
  }
}

// A data file is checked before it is read: it must be a regular file that fits the routine.
TEST_F(AssemblerCli, DataFilesAreCheckedBeforeTheyAreRead) {
  // Writes a source whose routine holds one byte followed by the named file, runs the command on
  // it and returns the exit status. Each call overwrites g.zxs, so the cases do not affect each
  // other.
  const auto source = [&](const std::string& name) {
    WriteFileText(
        src.File("g.zxs"),
        std::string(kGood) + "routine Image type 4 {\n  byte 1\n  file \"" + name + "\"\n}\n");
    return Run({"--out-dir", out.path(), src.File("g.zxs")});
  };
  WriteFileBytes(src.File("big.bin"), Bytes(65535, 0));  // one byte more than fits after "byte 1"
  EXPECT_EQ(source("big.bin"), 1);
  EXPECT_NE(err.str().find("big.bin\" does not fit a routine"), std::string::npos) << err.str();
  // With the byte before it, this file makes a routine of 65535 bytes, the largest accepted;
  // big.bin would have made 65536.
  WriteFileBytes(src.File("fits.bin"), Bytes(65534, 0));
  EXPECT_EQ(source("fits.bin"), 0) << err.str();
  ASSERT_EQ(mkdir(src.File("folder").c_str(), 0700), 0);
  EXPECT_EQ(source("folder"), 1);
  EXPECT_NE(err.str().find("folder\" is not a regular file"), std::string::npos) << err.str();
  // A pipe nobody writes to is refused at once, not waited on.
  ASSERT_EQ(mkfifo(src.File("pipe").c_str(), 0600), 0);
  EXPECT_EQ(source("pipe"), 1);
  EXPECT_NE(err.str().find("pipe\" is not a regular file"), std::string::npos) << err.str();
  // /dev/zero has no end, so reading it to find its size would never finish.
  ASSERT_EQ(symlink("/dev/zero", src.File("zero").c_str()), 0);
  EXPECT_EQ(source("zero"), 1);
  EXPECT_NE(err.str().find("zero\" is not a regular file"), std::string::npos) << err.str();
}

// The source names image.bin without a folder, and it is found beside g.zxs whatever folder the
// test program runs in.
TEST_F(AssemblerCli, SourcesIncludeDataFilesBesideThem) {
  WriteFileBytes(src.File("image.bin"), {9, 8, 7});
  WriteFileText(src.File("g.zxs"), std::string(kGood) +
                                       "routine Image = 0x50 type 4 {\n  byte 1\n  file "
                                       "\"image.bin\"\n}\n");
  ASSERT_EQ(Run({"--out-dir", out.path(), src.File("g.zxs")}), 0) << err.str();
  const auto file = zx::test::OpenBytes(ReadFileBytes(out.File("GA_____.rez")));
  // The routine's number forms its key in hexadecimal: 0x50 is stored as "W50".
  const auto image = zx::test::GetObject<TWaveCode>(*file, "W50");
  ASSERT_TRUE(image);
  // The content follows the order of the statements: first the literal byte, then the file's bytes
  // unchanged.
  EXPECT_EQ(image->code, (Bytes{1, 9, 8, 7}));
}

TEST_F(AssemblerCli, PlaceholdersAreWrittenAndSaySo) {
  ASSERT_EQ(Run({"--placeholders", out.path()}), 0) << err.str();
  EXPECT_EQ(
      FolderNames(out.path()),
      (std::vector<std::string>{"Chord.wav", "Ding.wav", "adapter_contacts.bin", "pin_driver_0.bin",
                                "pin_driver_1.bin", "zxr7usb_firmware.bin"}));
  for (int image : {0, 1}) {
    const Bytes bytes = ReadFileBytes(out.File("pin_driver_" + std::to_string(image) + ".bin"));
    // The size has to be asserted before the first 80 bytes are copied, since a shorter file would
    // be read past its end.
    ASSERT_EQ(bytes.size(), 2778u);
    const std::string text(bytes.begin(), bytes.begin() + 80);
    EXPECT_NE(text.find("PLACEHOLDER"), std::string::npos);
    // The last byte is the image's number, 0 or 1, so the two files differ and cannot be swapped
    // unnoticed.
    EXPECT_EQ(bytes.back(), image);
  }
  EXPECT_EQ(ReadFileBytes(out.File("adapter_contacts.bin")).size(), 476u);
  for (const char* wave : {"Ding.wav", "Chord.wav"}) {
    const Bytes w = ReadFileBytes(out.File(wave));
    // The checks below read up to byte 43, the end of the header, and the file must hold at least
    // one byte of sound after it.
    ASSERT_GT(w.size(), 44u);
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
    const auto u32 = [&](size_t at) { return zx::le::Get32(&w[at]); };
    // A RIFF size leaves out the 8 bytes of its own tag and size field. In the same way the data
    // size at offset 40 leaves out the whole 44-byte header.
    EXPECT_EQ(u32(4), w.size() - 8);
    EXPECT_EQ(u32(24), 22050u);  // sample rate
    EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
    EXPECT_EQ(u32(40), w.size() - 44);
  }
}

// The example of the format's description assembles.
TEST_F(AssemblerCli, TheReadmeExampleAssembles) {
  const std::string readme = zx::test::ReadFileText(zx::test::SourceDir() + "tools/README.md");
  const size_t section = readme.find("## Example");
  ASSERT_NE(section, std::string::npos);
  const size_t open = readme.find("```\n", section);
  // The search starts behind the opening fence, whose four characters would otherwise be found
  // again as the closing one. With fences at 100 and 150, the example is the 46 characters from
  // 104 on.
  const size_t close = readme.find("```\n", open + 4);
  ASSERT_NE(close, std::string::npos);
  const auto a = zx::test::Assemble(readme.substr(open + 4, close - open - 4), "README");
  EXPECT_TRUE(a->ok) << a->diagnostics.Text();
  EXPECT_EQ(a->group.devices.size(), 1u);
}

// The build assembled data/ into the runtime folder; it is what the sources say now.
TEST_F(AssemblerCli, RuntimeFolderHoldsTheAssembledSample) {
  // The group script is built again in memory from the source folder and compared byte for byte,
  // so a runtime file left from older sources fails, and so would a build whose result varied
  // between runs.
  zx::tools::GroupScript group;
  zx::tools::Diagnostics d;
  ASSERT_TRUE(zx::tools::LoadGroupSource(zx::test::SourceDir() + "data/group_1000.zxs", group, d))
      << d.Text();
  Bytes expected;
  ASSERT_TRUE(zx::tools::BuildGroupScript(group, expected, d));
  EXPECT_EQ(ReadFileBytes(RuntimeFile("GA_____.rez")), expected);

  const auto database = zx::test::OpenBytes(ReadFileBytes(RuntimeFile("devr7pl.rez")));
  TSelectedDevice device{};
  ASSERT_TRUE(zx::test::FindSample27C256(database.get(), device));
  // Unary plus gives EXPECT_EQ a promoted copy instead of a reference to the field, and a field of
  // a character type then prints as a number.
  EXPECT_EQ(+device.groupCode, 1000);
  EXPECT_EQ(+device.makerCode, 0x20);
  EXPECT_EQ(+device.deviceCode, 0x8D);
  EXPECT_EQ(+device.category, 0);
  // The runtime folder holds one database under two names, and they must not drift apart.
  EXPECT_EQ(ReadFileBytes(RuntimeFile("devr7usb.rez")), ReadFileBytes(RuntimeFile("devr7pl.rez")));
  for (const zx::tools::PlaceholderFile& f : zx::tools::AllPlaceholders())
    EXPECT_EQ(ReadFileBytes(RuntimeFile(f.name)), f.bytes) << f.name;
}

// A test program started by hand, without the environment ctest gives it, finds the same
// runtime folder; a folder the environment names is kept.
TEST(TestEnvironment, AProgramStartedByHandFindsTheRuntimeFolder) {
  // Both variables must be set on entry, since a std::string cannot be made from a null pointer.
  // The values are copied because the calls below may invalidate what getenv returned.
  const std::string given = std::getenv("ZX_RUNTIME_DIR");
  const std::string source = std::getenv("ZX_SOURCE_DIR");
  unsetenv("ZX_RUNTIME_DIR");
  unsetenv("ZX_SOURCE_DIR");
  zx::test::SetTestEnvironmentDefaults();
  // Reading one file from each folder shows that the defaults lead to real folders, not merely
  // that the variables were set.
  EXPECT_FALSE(ReadFileBytes(RuntimeFile("GA_____.rez")).empty());
  EXPECT_FALSE(ReadFileBytes(zx::test::SourceDir() + "data/group_1000.zxs").empty());
  setenv("ZX_RUNTIME_DIR", "/elsewhere", 1);
  zx::test::SetTestEnvironmentDefaults();
  EXPECT_STREQ(std::getenv("ZX_RUNTIME_DIR"), "/elsewhere");
  // The environment belongs to the whole process, so later tests need the old values back. The
  // checks above are EXPECTs, which let the test run on to this point after a mismatch.
  setenv("ZX_RUNTIME_DIR", given.c_str(), 1);
  setenv("ZX_SOURCE_DIR", source.c_str(), 1);
}

}  // namespace
