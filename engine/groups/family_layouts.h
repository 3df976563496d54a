// The configuration-page layouts of the special memory and microcontroller families: check-box
// labels by bit, radio groups and number settings of configuration option page 0.
#pragma once

#include "devicedb/option_layout.h"

extern const TOptionLayout XIPROM_CONFIG_PAGE_LAYOUT;    // TXiPROMGroup
extern const TOptionLayout ENCARY_CONFIG_PAGE_LAYOUT;    // TEncAryDevGroup
extern const TOptionLayout MPU_CONFIG_PAGE_LAYOUT;       // TMPUGroup, TPSDGroup
extern const TOptionLayout XMPU_CONFIG_PAGE_LAYOUT;      // TxMPUGroup
extern const TOptionLayout MOTOROLA_CONFIG_PAGE_LAYOUT;  // TMotorolaMPUGroup
extern const TOptionLayout PIC_CONFIG_PAGE_LAYOUT;       // TPICGroup
