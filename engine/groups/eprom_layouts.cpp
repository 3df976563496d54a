/*
 * Builds the tables of configuration-page layouts that CfgTableSize and CfgTableLayout serve:
 * check-box labels, radio groups and number fields for each index. A request goes through TableOf
 * to one function per table, whose static Table runs a builder lambda for each index on the first
 * call. The lambda fills a Layout through chained calls, often with texts computed from sector
 * sizes, and Table then seals it into a TOptionLayout of plain pointers. Those pointers lead into
 * strings and vectors the Layout owns, so a Layout must be complete before it is sealed and must
 * neither change nor move afterwards.
 */
#include "engine/groups/eprom_layouts.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- Radio groups and numbers the tables share ----------------------------------------------

const char* const kBlockProtectItems[] = {"Disable", "Bottom Block Pt", "Top Block Pt"};
const char* const kBottomItems[] = {"1.Disable", "2.Bottom Block 64k", "3.Bottom Block 16k"};
const char* const kTopItems[] = {"1.Disable", "2.Top Block 64k", "3.Top Block 16k"};
// Enable comes first here and in kSoftwareProtectionItems, while the block-protect and boot-lock
// lists start with Disable, so the first choice does not mean "off" throughout.
const char* const kSdpItems[] = {"1.Enable", "2.Disable"};
const char* const kBootLockItems[] = {"1.Disable", "2.Boot lock 16k", "3.Boot lock 64k"};
const char* const kBplItems[] = {"1.BPL = 0", "2.BPL = 1"};
// The ranges lie in a 64 KB space and grow down from its top: 1/4 is the last 16 KB from C000H,
// 1/2 the last 32 KB from 8000H.
const char* const kBpItems[] = {"1.None       = NONE", "2.Protect 1/4= C000H-FFFFH",
                                "3.Protect 1/2= 8000H-FFFFH", "4.Protect All= 0000H-FFFFH"};
const char* const kActiveItems[] = {"1.active LOW", "2.active HIGH"};
const char* const kDeviceSelectItems[] = {"1.Flash 1", "2.Flash 2"};
const char* const kSoftwareProtectionItems[] = {"1.Enable", "2.Disable"};

// The counts in these groups are written by hand and must match the lengths of their lists; a
// larger count would make a reader run past the end of the array.
const TOptionGroup kBlockProtect{"Block Protect", 3, kBlockProtectItems};
const TOptionGroup kBottomProtect{"Bottom Protect", 3, kBottomItems};
const TOptionGroup kTopProtect{"Top Protect", 3, kTopItems};
const TOptionGroup kEepromSdp{"EEPROM SDP", 2, kSdpItems};
const TOptionGroup kBootBlockLock{"Boot Block Lock", 3, kBootLockItems};
const TOptionGroup kBplGroup{" Block Protection Lock Down ", 2, kBplItems};
const TOptionGroup kBpGroup{" Block Protect ", 4, kBpItems};
const TOptionGroup kCeGroup{"CE", 2, kActiveItems};
const TOptionGroup kOeGroup{"OE", 2, kActiveItems};
const TOptionGroup kDeviceSelect{"DEVICE SELECT", 2, kDeviceSelectItems};
const TOptionGroup kSoftwareProtection{"Software protection", 2, kSoftwareProtectionItems};

// The attribute stands on a separate declaration because GCC rejects it on a definition. It checks
// literal formats against their arguments.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Holds 63 characters and the terminating zero; vsnprintf cuts a longer text without any error
  // here.
  char text[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// One layout being built: its labels (bit 0 up), radio groups and numbers.
class Layout {
 public:
  // Each label takes the next bit, so the order of calls is the bit assignment, and a label
  // inserted in the middle shifts those after it.
  Layout& Label(std::string text) {
    labels_.push_back(std::move(text));
    return *this;
  }
  // count sectors of `size` bytes from `base`: format gets (start >> shift, end).
  Layout& Ranges(const char* format, int shift, uint32_t base, uint32_t size, int count) {
    // With "Protect %02X>%05Xh", shift 12, base 0 and size 0x4000, i = 1 gives start 0x4000,
    // printed as 04, and end 0x7FFF: "Protect 04>07FFFh".
    for (int i = 0; i < count; ++i) {
      const uint32_t start = base + static_cast<uint32_t>(i) * size;
      Label(Format(format, start >> shift, start + size - 1));
    }
    return *this;
  }
  // The same with the sector's number first: format gets (number, start >> shift, end).
  Layout& Numbered(const char* format, int first, int shift, uint32_t base, uint32_t size,
                   int count) {
    // `first` changes only the printed number, not the address, so a caller that begins at a later
    // sector must pass the matching base too, as PtSectors does.
    for (int i = 0; i < count; ++i) {
      const uint32_t start = base + static_cast<uint32_t>(i) * size;
      Label(Format(format, first + i, start >> shift, start + size - 1));
    }
    return *this;
  }
  // Ends only: format gets the end of each sector.
  Layout& Ends(const char* format, uint32_t size, int count) {
    // Counts from 1 because i * size - 1 is the last address of the i-th sector: size 0x4000 gives
    // 03FFF, 07FFF and so on.
    for (int i = 1; i <= count; ++i)
      Label(Format(format, static_cast<uint32_t>(i) * size - 1));
    return *this;
  }
  // Names: format gets i for i in [first, first + count).
  Layout& Names(const char* format, int first, int count) {
    for (int i = first; i < first + count; ++i)
      Label(Format(format, i));
    return *this;
  }
  // Sector names padded to one width, then "Protect": "SA0       Protect" (width 10),
  // "S0      Protect" (width 8).
  Layout& Padded(const char* prefix, int first, int last, int groupOf, int width = 10) {
    for (int i = first; i <= last; i += groupOf) {
      // Cuts the last group at `last`: going from 8 to 70 by 4, the final i is 68, and since 71 is
      // past the end the name becomes SA68-SA70.
      const int to = i + groupOf - 1 <= last ? i + groupOf - 1 : last;
      const std::string name =
          to > i ? Format("%s%d-%s%d", prefix, i, prefix, to) : Format("%s%d", prefix, i);
      // The width is passed as an argument and pads on the right; a name that fills it would run
      // straight into "Protect".
      Label(Format("%-*sProtect", width, name.c_str()));
    }
    return *this;
  }
  // Copies the group but not the list of choices it points to, so that list must outlive the
  // layout.
  Layout& Radio(const TOptionGroup& group) {
    radios_.push_back(group);
    return *this;
  }
  Layout& Number(std::string title, int16_t width, int32_t maximum) {
    numberTitles_.push_back(std::move(title));
    // The title stays null until Seal sets it. numberTitles_ and numbers_ grow in step, so entry i
    // of one belongs to entry i of the other.
    numbers_.push_back({nullptr, width, 16, maximum, 0});
    return *this;
  }
  // Numbers of eight blocks each, up to `blocks`: "Block[0-7]" ... "Block[120-127]".
  Layout& BlockNumbers(const char* name, int blocks) {
    // One number covers eight blocks, and its limit of 255 is the range of eight bits. A count
    // that is no multiple of eight shortens the last title: 67 blocks give nine numbers, ending
    // with [64-66].
    for (int b = 0; b < blocks; b += 8)
      Number(Format("%s[%d-%d]", name, b, b + 7 < blocks ? b + 7 : blocks - 1), 3, 255);
    return *this;
  }
  // The "Register(85H)" to "Register(88H)" numbers.
  Layout& Registers(int first = 0x85, int count = 4, int step = 1) {
    // A step lets the register numbers skip: first 0x20 with step 2 gives 20H, 22H, 24H and 26H.
    for (int i = 0; i < count; ++i)
      Number(Format("Register(%02XH)", first + i * step), 6, 65535);
    return *this;
  }

  // Fixes the texts in place and gives the layout (once: the layout is complete).
  const TOptionLayout& Seal() {
    // Pointers are taken only now because a growing vector moves its strings, and a short string
    // can keep its text inside the object that moves. A second call would append the pointers
    // again and double the label count.
    for (const std::string& label : labels_)
      labelPointers_.push_back(label.c_str());
    for (size_t i = 0; i < numbers_.size(); ++i)
      numbers_[i].title = numberTitles_[i].c_str();
    // data() of an empty vector need not be null, so an empty list is set to null explicitly, with
    // a count of 0.
    layout_ = {labelPointers_.empty() ? nullptr : labelPointers_.data(),
               static_cast<int>(labelPointers_.size()),
               radios_.empty() ? nullptr : radios_.data(),
               static_cast<int>(radios_.size()),
               numbers_.empty() ? nullptr : numbers_.data(),
               static_cast<int>(numbers_.size())};
    return layout_;
  }

 private:
  std::vector<std::string> labels_;
  std::vector<const char*> labelPointers_;
  std::vector<TOptionGroup> radios_;
  std::deque<std::string> numberTitles_;
  std::vector<TNumberSetting> numbers_;
  TOptionLayout layout_{};
};

// A table of layouts, each built by a function of its index.
class Table {
 public:
  // Calls build(index, layout) once per index in rising order, each time with a fresh, empty
  // Layout.
  template <class Build>
  Table(int size, Build build) {
    for (int i = 0; i < size; ++i) {
      // Each Layout has its own heap allocation, so the sealed layout inside it keeps its address
      // when the unique_ptr is moved or layouts_ grows.
      auto layout = std::make_unique<Layout>();
      build(i, *layout);
      sealed_.push_back(&layout->Seal());
      layouts_.push_back(std::move(layout));
    }
  }
  int Size() const { return static_cast<int>(sealed_.size()); }
  const TOptionLayout* At(int64_t index) const {
    // The full 64-bit index is checked before the cast, so a huge value gives null instead of
    // wrapping round to a valid entry.
    return index >= 0 && index < Size() ? sealed_[static_cast<size_t>(index)] : nullptr;
  }

 private:
  std::vector<std::unique_ptr<Layout>> layouts_;
  std::vector<const TOptionLayout*> sealed_;
};

// ---- The tables --------------------------------------------------------------------------------

// Sectors in the "Protect 00>03FFFh" form: the start shortened to its leading digits.
Layout& ShortRanges(Layout& l, uint32_t size, int count, uint32_t base = 0) {
  // Shift 12 drops three hex digits, which loses nothing as long as sectors start at multiples of
  // 0x1000.
  return l.Ranges("Protect %02X>%05Xh", 12, base, size, count);
}

const Table& Amd29() {
  // The size and the cases must agree: an index without its own case gets the default layout, so
  // raising 16 alone would only repeat that one.
  static const Table table(16, [](int i, Layout& l) {
    switch (i) {
      case 0:
        // Both runs start at address 0: bits 0 to 7 are the 16 KB sectors, bits 8 to 15 the 64 KB
        // ones.
        ShortRanges(l, 0x4000, 8);
        ShortRanges(l, 0x10000, 8);
        break;
      case 1:
        ShortRanges(l, 0x10000, 8);
        break;
      case 2:
        ShortRanges(l, 0x4000, 4);
        break;
      case 3:  // bottom boot: 16K, 8K, 8K, 32K, then 64K sectors
        l.Label("Protect 00>03FFFh").Label("Protect 04>05FFFh").Label("Protect 06>07FFFh");
        l.Label("Protect 08>0FFFFh");
        // The first 64 KB is covered by the four small sectors above, so this run starts at
        // 0x10000 and takes bits 4 to 10.
        ShortRanges(l, 0x10000, 7, 0x10000);
        break;
      case 4:  // top boot
        ShortRanges(l, 0x10000, 7);
        // The last 64 KB is split in the reverse order, 32K, 8K, 8K, 16K, on bits 7 to 10.
        l.Label("Protect 70>77FFFh").Label("Protect 78>79FFFh").Label("Protect 7A>7BFFFh");
        l.Label("Protect 7C>7FFFFh");
        break;
      case 5:
        l.Ends("Protect >%05Xh", 0x10000, 16);
        break;
      case 6:
        l.Label("Protect All Block").Label("Pt Boot Block");
        break;
      case 7:
        l.Label("Bottom Block Protect ").Label("Top Block Protect ");
        break;
      case 8:
        // %05X sets only a minimum width: from the 17th sector on, the ends take six digits,
        // 10FFFF to 1FFFFF.
        l.Ends("Protect >%05Xh", 0x10000, 32);
        break;
      case 9:
        // The master lock is bit 0, which puts the sector ending at 03FFF on bit 1.
        l.Label("Master Lock").Ends("Lock Bit >%05X", 0x4000, 8);
        break;
      case 10:
        l.Padded("SA", 0, 7, 1);
        break;
      case 11:
        for (int s = 0; s < 16; s += 4)
          l.Label(Format("Protect SA%d - SA%d", s, s + 3));
        break;
      case 12:
        l.Radio(kEepromSdp);
        break;
      case 13:
        l.Radio(kBlockProtect);
        break;
      case 14:
        l.Radio(kBootBlockLock);
        break;
      default:  // 15
        l.Radio(kBottomProtect).Radio(kTopProtect);
        break;
    }
  });
  return table;
}

// "Pt.k" sectors of 128 KB, numbered from 1 at address 0 ("Pt.1  00>01FFFFh").
Layout& PtSectors(Layout& l, int first, int count) {
  // The base follows from the number, which keeps a list split over several tables continuous:
  // sector 32 starts at 31 * 0x20000 = 0x3E0000, shown as 3E.
  return l.Numbered("Pt.%-2d %02X>%06Xh", first, 16, static_cast<uint32_t>(first - 1) * 0x20000,
                    0x20000, count);
}

// Four sectors at each end around a block of the rest ("Pt.0   00>01FFFFh", "Pt.4-Pt.123
// Block", "Pt.124 F8>F9FFFFh").
Layout& EndSectors(Layout& l, int sectors) {
  // Numbers start at 0 here, not at 1 as in PtSectors. The middle sectors share one label, so the
  // result has nine: bits 0 to 3, bit 4 for the block, and bits 5 to 8.
  l.Numbered("Pt.%-3d %02X>%06Xh", 0, 16, 0, 0x20000, 4);
  l.Label(Format("Pt.4-Pt.%-3d Block", sectors - 5));
  l.Numbered("Pt.%-3d %02X>%06Xh", sectors - 4, 16, static_cast<uint32_t>(sectors - 4) * 0x20000,
             0x20000, 4);
  return l;
}

const Table& Amd29FirstPage0() {
  static const Table table(29, [](int i, Layout& l) {
    switch (i) {
      case 10:
        l.Label("Master Lock");
        // With the master lock these make 32 labels; sectors 32 to 63 and sector 64 follow in the
        // tables for pages 1 and 2.
        PtSectors(l, 1, 31);
        break;
      case 16:
        EndSectors(l, 128).Label("Protect Register").Registers();
        break;
      case 14:
        EndSectors(l, 32).Label("Protect Register");
        break;
      case 15:
        EndSectors(l, 64).Label("Protect Register");
        break;
      case 17:
        l.Label("Pt.All Main Block").Label("Pt.All Parameter").Label("Pt.All Boot Block");
        l.Label("Permanent Lock");
        break;
      case 18:
        // Four labels per chip, so those of IC2 start at bit 4.
        for (const char* chip : {"IC1", "IC2"}) {
          l.Label(Format("%s Main Block", chip)).Label(Format("%s Parameter", chip));
          l.Label(Format("%s Boot Block", chip)).Label(Format("%s PermanentLock", chip));
        }
        break;
      case 19:
        l.Label("Master Lock Chip1").Label("Master Lock Chip2");
        break;
      case 20:
        PtSectors(l, 1, 30).Label("Extend Sector Pt").Label("SecSi Factory Pt");
        break;
      case 21:
        l.Label("Boot Block Lock").Label("Protect Register");
        break;
      case 22:
        l.Label("Master Lock ").Label("Portect All Block");
        break;
      case 23:  // 64 KB sectors by their full start and end: "Pt. 000000>00FFFF"
      case 24:
        l.Ranges("Pt. %06X>%06X", 0, 0, 0x10000, i == 23 ? 16 : 32);
        break;
      default:
        // Indices 0 to 9 work in pairs, the odd one with the master lock on bit 0. The sector
        // count is 4, 8, 16 and 32 for the first four pairs and stays at 32 for 8 and 9; i = 5
        // gives 4 << 2 = 16 sectors on bits 1 to 16.
        if (i < 10) {
          // Sector lists of 4 to 32 sectors, half of them behind a master lock.
          if (i % 2 == 1) l.Label("Master Lock");
          PtSectors(l, 1, 4 << (i / 2 > 3 ? 3 : i / 2));
        } else {
          // Reached for 11 to 13 and 25 to 28: i = 11 gives 9 sectors, i = 25 gives 23, and the
          // register's bit comes right after the last sector.
          PtSectors(l, 1, 8 + (i - 10));
          l.Label("Protect Register");
        }
        break;
    }
  });
  return table;
}

const Table& Amd29FirstPage1() {
  static const Table table(1, [](int, Layout& l) { PtSectors(l, 32, 32); });
  return table;
}

const Table& Amd29FirstPage2() {
  static const Table table(1, [](int, Layout& l) { PtSectors(l, 64, 1); });
  return table;
}

// The 39 sectors of a part with a SecSi sector, grouped ("SA0", "SA1-SA3" ... "SA31-SA33",
// "SA34" ... "SA38"), then its extended and SecSi sector protections.
Layout& SectorGroupsAndSecSi(Layout& l) {
  // 1 + 11 + 5 = 17 labels, which puts the two protections below on bits 17 and 18.
  l.Padded("SA", 0, 0, 1).Padded("SA", 1, 33, 3).Padded("SA", 34, 38, 1);
  return l.Label("Extend Sector Pt").Label("SecSi Factory Pt");
}

Layout& BootLockAndSecSi(Layout& l) {
  return l.Label("Boot Block Lock").Label("Extend Sector Pt").Label("SecSi Factory Pt");
}

const Table& EpromRdCtl() {
  static const Table table(9, [](int i, Layout& l) {
    switch (i) {
      case 0:
        SectorGroupsAndSecSi(l);
        break;
      case 1:
        l.Padded("SA", 0, 0, 1).Padded("SA", 1, 30, 3).Padded("SA", 31, 34, 1);
        break;
      case 2:
        l.Padded("SA", 0, 18, 1);
        break;
      case 3:
        // Eight single sectors and 16 groups, the last with only three sectors, put "Extend Sector
        // Pt" on bit 24.
        l.Padded("SA", 0, 7, 1).Padded("SA", 8, 70, 4).Label("Extend Sector Pt");
        break;
      case 4:
        for (const char* b : {"09-08h", "0B-0Ah", "0D-0Ch", "0F-0Eh"})
          l.Number(Format("Boundary %s", b), 5, 65535);
        l.Number("Short time", 3, 255).Number("Long time", 3, 255);
        break;
      case 5:
        l.Label("Master Lock").Label("Protect Register");
        break;
      case 6:
        BootLockAndSecSi(l);
        break;
      case 7:
        for (const char* bit : {"HR0= 0", "HR1= 0", "RCE= 0", "WD= 0", "WR0= 0", "WR1= 0", "WR2= 0",
                                "WR3= 0", "AF= 0"})
          l.Label(bit);
        break;
      default:  // 8
        l.Radio(kBplGroup).Radio(kBpGroup);
        break;
    }
  });
  return table;
}

// The 19 sectors of a 256 KB top-boot part: 15 of 16K, then 8K, 4K, 2K, 2K.
Layout& TopBoot19(Layout& l) {
  // Each run starts where the one before ends: 15 * 0x4000 = 0x3C000, then 0x3E000 and 0x3F000.
  // Shift 8 is needed because the last two sectors start at 0x3F000 and 0x3F800, and both would
  // read 3F with shift 12.
  l.Ranges("Protect %03X>%05Xh", 8, 0, 0x4000, 15);
  l.Ranges("Protect %03X>%05Xh", 8, 0x3C000, 0x2000, 1);
  l.Ranges("Protect %03X>%05Xh", 8, 0x3E000, 0x1000, 1);
  l.Ranges("Protect %03X>%05Xh", 8, 0x3F000, 0x800, 2);
  return l;
}

const Table& Eprom16() {
  static const Table table(35, [](int i, Layout& l) {
    switch (i) {
      case 8:
        l.Radio(kCeGroup).Radio(kOeGroup);
        break;
      case 20:
        l.Label("Protect Register").Label("Security Block").Registers();
        break;
      case 30:
        l.Ranges("Pt. %06X>%06X", 0, 0, 0x10000, 32);
        break;
      case 33:
        TopBoot19(l).Label("Security On");
        break;
      case 21:
        l.Registers(0x20, 4, 2);
        break;
      case 22:
        l.Label("Secure Sector Pt").Label("Factory Pt").Label("Customer Lock Bit");
        l.Label("Factory Lock Bit").Label("Factory Lock");
        break;
      case 23:
        l.Label("EEPROM Lock ").Label("Secode Block Pt");
        break;
      case 24:
        // Twelve blocks have a bit each; bit 12 then stands for the 111 blocks from 12 to 122.
        l.Names("Protect BA%d", 0, 12).Label("Protect BA12-122");
        break;
      case 25:
        l.Label("Block Protect").Label("Chip Protect").Label("Boot Block Protect");
        break;
      case 26:
        l.Label("Lock 16K-Block").Label("Lock lower block").Label("Lock upper block");
        break;
      case 27:
        l.Padded("S", 0, 15, 1, 8);
        break;
      case 28:
        l.Padded("BA", 0, 15, 1);
        break;
      case 29:
        l.Ends("BitLock >%05Xh", 0x8000, 8);
        break;
      case 31:
        l.Ranges("Pt. %02X>%06Xh", 16, 0, 0x20000, 16);
        break;
      case 32:
        l.Ranges("Ptect %05X>%05Xh", 0, 0, 0x10000, 16);
        break;
      case 34:
        l.Label("Pt.All Boot Block").Label("Pt.All Parameter").Label("Pt.All Main Block");
        l.Label("Permanent Lock").Label("Protect All Block");
        break;
      // Indices 0 to 7 give 4 to 32 sectors of 64 KB in steps of four; 9 to 19 give 4 to 14
      // sectors of 128 KB, one more each time. Index 8 has its own case above.
      default:
        // Uniform sector lists of 4 to 32 sectors of 64 KB or 128 KB.
        if (i < 8)
          l.Ranges("Protect %02X>%05Xh", 12, 0, 0x10000, 4 + 4 * i);
        else
          l.Ranges("Pt. %06X>%06X", 0, 0, 0x20000, 4 + (i - 9));
        break;
    }
  });
  return table;
}

const Table& Eprom16RdCtl() {
  static const Table table(29, [](int i, Layout& l) {
    switch (i) {
      case 10:
        l.Numbered("SGA%-2d %02X>%06Xh", 0, 16, 0, 0x20000, 32);
        break;
      case 11:
        // Blocks 12 to 58 share bit 12, so BA59 is on bit 13 and the bit no longer equals the
        // block number.
        l.Names("Protect BA%d", 0, 12).Label("Protect BA12-BA58").Names("Protect BA%d", 59, 12);
        break;
      case 20:
        for (const char* chip : {"F1", "F2"}) {
          for (const char* item : {"All Boot Block", "All Parameter", "All Main Block",
                                   "Permanent Lock", "Customer Lock Bit"})
            l.Label(Format("%s %s", chip, item));
        }
        break;
      case 21:
        l.Label("Protect Register").Label("Security Block").Registers();
        break;
      case 22:
        l.Label("Pt.All Boot Block").Label("Pt.All Parameter").Label("Pt.All Main Block");
        l.Label("Permanent Lock").Label("Customer Lock Bit");
        break;
      case 12:
        SectorGroupsAndSecSi(l);
        break;
      case 13:
        BootLockAndSecSi(l);
        break;
      case 14:
        l.BlockNumbers("Pt SGA", 48);
        break;
      // Indices 0 to 9 give 4 to 22 sectors of 128 KB in steps of two. The rest that arrive here,
      // 15 to 19 and 23 to 28, give i - 6 sectors of 64 KB, so 15 gives 9.
      default:
        if (i < 10)
          l.Numbered("SGA%-2d %02X>%06Xh", 0, 16, 0, 0x20000, 4 + 2 * i);
        else
          l.Ranges("Pt. %06X>%06X", 0, 0, 0x10000, i - 6);
        break;
    }
  });
  return table;
}

const Table& Eprom16RdCtlDummy() {
  static const Table table(16, [](int i, Layout& l) {
    switch (i) {
      case 11:
        l.Label("Protect Register").Radio(kDeviceSelect);
        // The blocks take sixteen numbers, so the registers are entries 16 to 19 of the number
        // list.
        l.BlockNumbers("Block", 128).Registers();
        break;
      case 12:
        l.Radio(kDeviceSelect);
        break;
      default:
        l.Names("Protect BA%d", 0, 4 + 2 * i);
        break;
    }
  });
  return table;
}

const Table& Eprom29() {
  static const Table table(12, [](int i, Layout& l) {
    switch (i) {
      case 0:
        l.Label("Ptect 00000>0FFFFh").Label("Ptect F0000>FFFFFh").Radio(kSoftwareProtection);
        break;
      case 1:
        l.Label("Ptect 00000>0FFFFh").Label("Ptect 30000>3FFFFh").Radio(kSoftwareProtection);
        break;
      case 2:
        l.Radio(kSoftwareProtection);
        break;
      case 8:
        // Counts down, so the bit is 17 - g: GA17 is bit 0 and GA01 is bit 16.
        for (int g = 17; g >= 1; --g)
          l.Label(Format("Protect. GA%02d", g));
        break;
      case 6:
        l.BlockNumbers("Pt Block", 64);
        break;
      case 7:
        l.BlockNumbers("Pt Block", 67);
        break;
      case 9:
        l.BlockNumbers("Pt Block", 36);
        break;
      case 10:
        l.Label("Lock lower block").Label("Lock upper block");
        break;
      case 11:
        l.Label("Boot Block Protect").Label("Chip Protect");
        break;
      // Only 3, 4 and 5 arrive here, giving 2, 4 and 8 sectors; a lower index would make the shift
      // count negative.
      default:
        l.Ranges("Ptect %05X>%05Xh", 0, 0, 0x10000, 2 << (i - 3));
        break;
    }
  });
  return table;
}

const Table& TableOf(TCfgTable table) {
  // Without a default label, compilers can warn when a new table has no case. k29Eprom, and a
  // value outside the enum, end at the return below the switch.
  switch (table) {
    case TCfgTable::kAmd29:
      return Amd29();
    case TCfgTable::kAmd29FirstPage0:
      return Amd29FirstPage0();
    case TCfgTable::kAmd29FirstPage1:
      return Amd29FirstPage1();
    case TCfgTable::kAmd29FirstPage2:
      return Amd29FirstPage2();
    case TCfgTable::kEpromRdCtl:
      return EpromRdCtl();
    case TCfgTable::k16Eprom:
      return Eprom16();
    case TCfgTable::k16EpromRdCtl:
      return Eprom16RdCtl();
    case TCfgTable::k16EpromRdCtlDummy:
      return Eprom16RdCtlDummy();
    case TCfgTable::k29Eprom:
      break;
  }
  return Eprom29();
}

}  // namespace

int CfgTableSize(TCfgTable table) {
  // The first call builds the whole table, texts included, even if only its size is wanted.
  return TableOf(table).Size();
}

const TOptionLayout* CfgTableLayout(TCfgTable table, int64_t index) {
  return TableOf(table).At(index);
}
