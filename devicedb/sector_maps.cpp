// List C: the flash sector maps, as run-length sector tables.
#include <initializer_list>

#include "devicedb/builtin_lists.h"

namespace {

template <int N>
constexpr TSectorMapEntry Map(uint32_t id, const int32_t (&table)[N]) {
  return TSectorMapEntry{{id, nullptr}, table, N};
}

// 256 sectors of 1 KB.
constexpr int32_t kMapDB[] = {256, 128, 0x400, 128, 0x400};
// Bottom boot: 16 KB, two of 8 KB, 96 KB, 128 KB.
constexpr int32_t kMap01[] = {5, 0x4000, 2, 0x2000, 0x18000, 0x20000};
// The same, top boot.
constexpr int32_t kMap02[] = {5, 0x20000, 0x18000, 2, 0x2000, 0x4000};
constexpr int32_t kMap36[] = {3, 0x100000, 0x100000, 0x2000};
// 512 sectors of 128 KB and two of 256 bytes.
constexpr int32_t kMapB2[] = {514,     128, 0x20000, 128, 0x20000, 128,
                              0x20000, 128, 0x20000, 2,   0x100};
// 32 sectors of 4 KB, then 510 of 64 KB.
constexpr int32_t kMapD9[] = {542, 32, 0x1000, 255, 0x10000, 255, 0x10000};
// 16 sectors of 64 KB and three of 128 bytes.
constexpr int32_t kMapE5[] = {19, 16, 0x10000, 3, 0x80};

constinit TSectorMapEntry gMapDB = Map(0x600000DB, kMapDB);
constinit TSectorMapEntry gMap01 = Map(0x60000001, kMap01);
constinit TSectorMapEntry gMap02 = Map(0x60000002, kMap02);
constinit TSectorMapEntry gMap36 = Map(0x60000036, kMap36);
constinit TSectorMapEntry gMapB2 = Map(0x600000B2, kMapB2);
constinit TSectorMapEntry gMapD9 = Map(0x600000D9, kMapD9);
constinit TSectorMapEntry gMapE5 = Map(0x600000E5, kMapE5);

}  // namespace

namespace zx::detail {

void AppendSectorMaps(TTableList& list) {
  for (TSectorMapEntry* map : {&gMapDB, &gMap01, &gMap02, &gMap36, &gMapB2, &gMapD9, &gMapE5})
    list.Append(map);
}

}  // namespace zx::detail
