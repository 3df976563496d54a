// The contract between the parallel-port link and its plug-in modules.
//
// The link (CDrvLPT) fills a parameter block, puts a message code into a call record and
// passes the record through the driver kit to a plug-in module's KP_Call, which runs the whole
// byte exchange with the programmer and writes a result code. The plug-in reaches the port
// only through the callback table that the kit hands it at open.
//
// Everything here is a native structure in the program's own memory: the kit passes pointers
// through unchanged. This header needs nothing but <cstdint>; the plug-in modules include it
// and link nothing of the program.
#pragma once

#include <cstdint>

// ---- Port transfers ----------------------------------------------------------------------------

// One register access of the driver kit.
struct TPortTransfer {
  uint32_t command;    // kPortReadByte or kPortWriteByte
  uint32_t port;       // register address
  uint32_t bytes;      // 1 (0 in the speaker's records; not examined)
  uint32_t reserved0;  // 0
  uint32_t reserved1;  // 0
  uint32_t data;       // low byte: the byte written, or the byte read (stored by the kit)
};
static_assert(sizeof(TPortTransfer) == 24);

inline constexpr uint32_t kPortReadByte = 10;
inline constexpr uint32_t kPortWriteByte = 13;

// Registers of a parallel port, as offsets from its base.
inline constexpr uint32_t kRegData = 0;
inline constexpr uint32_t kRegStatus = 1;
inline constexpr uint32_t kRegControl = 2;
inline constexpr uint32_t kRegEppAddress = 3;
inline constexpr uint32_t kRegEppData = 4;
inline constexpr uint32_t kRegEcr = 0x402;  // extended control register of an ECP port

// ---- Open data, parameter block and call record ------------------------------------------------

// Handed to both plug-ins of a port when they are opened.
struct TKpOpenData {
  uint32_t portBase;
  uint32_t retryLimit;  // microseconds a plug-in's ready wait may last (20000 from the link)
};

// The parameter block shared by the link and the plug-in of every message.
struct TKpParams {
  uint32_t portBase;    // written on a port change; message 43 takes its new retry limit here
  char* text;           // message 47: buffer for the version record
  uint32_t textSize;    // bytes at text; the plug-in writes no further
  uint8_t result;       // the byte read, the packed answer or the status byte
  uint8_t ack;          // message 53: the data byte sent after every byte read
  uint8_t command;      // the command-channel byte
  uint8_t data1;        // first data byte
  uint8_t data2;        // second data byte
  uint8_t data3;        // third data byte
  uint8_t* buffer;      // blocks and streams; advanced by one per byte
  int16_t elementSize;  // bytes per element of the stream messages
  int16_t count;        // bytes of a block or elements of a stream; counted down
  uint32_t stopped;     // streams: 1 when the programmer stopped the stream
  uint8_t check;        // message 45: the byte read after each element
  uint8_t checkMask;    // message 45: the bits that the check byte may leave clear
};

// The call record of one plug-in message.
struct WD_KERNEL_PLUGIN_CALL {
  uint32_t handle;    // the plug-in, as the kit opened it
  uint32_t message;   // TKpMessage
  TKpParams* params;  // the parameter block
  uint32_t result;    // written by the plug-in
};

// ---- Messages and results ----------------------------------------------------------------------

enum TKpMessage : uint32_t {
  KPM_COMMAND = 29,                // C(command)
  KPM_COMMAND_DATA1 = 30,          // C, D(data1)
  KPM_COMMAND_DATA2 = 31,          // C, D, D
  KPM_COMMAND_DATA3 = 32,          // C, D, D, D
  KPM_COMMAND_READ = 33,           // C, R
  KPM_COMMAND_DATA1_READ = 34,     // C, D, R
  KPM_COMMAND_DATA2_READ = 35,     // C, D, D, R
  KPM_COMMAND_DATA3_READ = 36,     // C, D, D, D, R
  KPM_DATA = 37,                   // D(data1)
  KPM_DATA_READ = 38,              // D, R
  KPM_WAIT_READY = 39,             // the ready wait only
  KPM_READ_LOW_NIBBLE = 40,        // data register AND 0x0F
  KPM_READ = 41,                   // R
  KPM_RESET_PORT = 42,             // port records, mode and direction again
  KPM_SET_RETRY_LIMIT = 43,        // retry limit := portBase field
  KPM_WRITE_BLOCK = 44,            // count loop of D(*p)
  KPM_CHECKED_STREAM = 45,         // elements of D(*p), a check byte after each
  KPM_READ_BLOCK = 46,             // count loop of D(0), R
  KPM_VERSION = 47,                // version record into text
  KPM_READ_COMMAND = 48,           // R, C
  KPM_READ_DATA = 49,              // R, D
  KPM_COMMAND_ANSWER = 50,         // C, A
  KPM_DATA_ANSWER = 51,            // D, A
  KPM_ECHO_STREAM = 52,            // elements of D(*p), A after each byte
  KPM_READ_BLOCK_ACK = 53,         // count loop of R, D(ack)
  KPM_PACKET = 54,                 // count loop of C(*p)
  KPM_READ_REPLY = 55,             // count loop of C(command), R
  KPM_PIN_ANSWERS = 56,            // count loop of D(*p), A into *p
  KPM_DATA2 = 57,                  // D, D
  KPM_DATA3 = 58,                  // D, D, D
  KPM_DATA2_READ = 59,             // D, D, R
  KPM_DATA3_READ = 60,             // D, D, D, R
  KPM_ANSWER = 61,                 // A
  KPM_WRITE_BLOCK_RESUME = 62,     // after phase 10
  KPM_CHECKED_STREAM_RESUME = 63,  // after phase 11
  KPM_READ_BLOCK_RESUME = 64,      // after phase 12
  KPM_ECHO_STREAM_RESUME = 65,     // after phase 14
  KPM_READ_BLOCK_ACK_RESUME = 66,  // after phase 15
  KPM_PACKET_RESUME = 67,          // after phase 18
  KPM_READ_REPLY_RESUME = 68,      // after phase 16
  KPM_PIN_ANSWERS_RESUME = 69,     // after phase 17
  KPM_STATUS_STREAM = 70,          // elements of D(*p), stopped by the status line
  KPM_STATUS_STREAM_RESUME = 71,   // after phase 19
  KPM_COMMAND_STATUS = 72,         // C, S
  KPM_DATA_STATUS = 73,            // D, S
  KPM_STATUS = 74,                 // S
};

inline constexpr uint32_t kKpFirstMessage = 29;
inline constexpr uint32_t kKpLastMessage = 74;

// Result codes: 1 done, 2 not ready at the start (nothing done), 3 to 19 the phase at which
// the programmer stopped being ready, 4096 a message the plug-in does not serve.
inline constexpr uint32_t KPR_DONE = 1;
inline constexpr uint32_t KPR_NOT_READY = 2;
inline constexpr uint32_t KPR_UNKNOWN = 4096;

// Version record of message 47: this number as a little-endian u32, then the version text.
inline constexpr uint32_t kKpVersionNumber = 163;
inline constexpr uint32_t kKpVersionTextOffset = 4;

// ---- The kit's side: callbacks and the plug-in's entry points ----------------------------------

// What a plug-in may ask of the kit. `context` is passed back to every callback.
struct TKpKit {
  void* context;
  // Performs one transfer; a read stores its byte in the data field. 1 done, 0 refused.
  uint32_t (*transfer)(void* context, TPortTransfer* transfer);
  // Performs `count` transfers in order. 1 done, 0 when any was refused.
  uint32_t (*transferMany)(void* context, TPortTransfer* transfers, uint32_t count);
  // Returns after at least `us` microseconds.
  void (*sleepUs)(void* context, uint32_t us);
  // The program's monotonic clock in microseconds.
  uint64_t (*nowUs)(void* context);
};

// A wait that spins on the clock looks, after this many unsuccessful status reads, whether the
// clock moved at all; when it stands still (a virtual clock without a step per reading) the
// wait sleeps this long through the kit, so that it still ends.
inline constexpr uint32_t kWaitStandstillReads = 1024;
inline constexpr uint32_t kWaitStandstillSleepUs = 1000;

// The kit version a plug-in accepts.
inline constexpr uint32_t kKitVersion = 505;

// The six plug-in modules by port ([0] 0x378, [1] 0x3BC and any other base, [2] 0x278), each
// the EPP-family module first, then the byte-mode-family one.
inline constexpr const char* kKpPluginNames[3][2] = {
    {"ZXKPE1", "ZXKPB1"}, {"ZXKPE2", "ZXKPB2"}, {"ZXKPE3", "ZXKPB3"}};

struct KP_OPEN_CALL;
typedef int (*KP_FUNC_OPEN)(KP_OPEN_CALL* openCall, const TKpKit* kit, const TKpOpenData* openData,
                            void** context);
typedef void (*KP_FUNC_CLOSE)(void* context);
typedef void (*KP_FUNC_CALL)(void* context, WD_KERNEL_PLUGIN_CALL* call, uint32_t flag);

// Filled by KP_Init: the kit's version in, the plug-in's name and open callback out.
struct KP_INIT {
  uint32_t kitVersion;
  char name[12];
  KP_FUNC_OPEN open;
};

// Filled by the open callback: the plug-in's close and call callbacks.
struct KP_OPEN_CALL {
  KP_FUNC_CLOSE close;
  KP_FUNC_CALL call;
};

// The entry points every plug-in module exports.
extern "C" {
typedef int (*KP_FUNC_INIT)(KP_INIT* init);
}
