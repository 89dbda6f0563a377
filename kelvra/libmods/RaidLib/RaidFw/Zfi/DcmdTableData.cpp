// Tables of the DCMD opcodes: direction, data length and mailbox flag byte.
#include "DcmdTableData.h"
#include "ZvLibCmd.h"
// Sorted by opcode: looked up by binary search.

namespace zfi {
namespace tables {

const U32 dirNone[] = {
    0x01030200, 0x01030300, 0x01030400, 0x01030500, 0x01040200, 0x01050000, 0x01070400, 0x01070500, 0x01070600,
    0x01090100, 0x010A0200, 0x010A0300, 0x010A0400, 0x010D0000, 0x010E0103, 0x010E0204, 0x010F0100, 0x010F0300,
    0x010F0400, 0x01101000, 0x01120200, 0x01120500, 0x01130100, 0x01150900, 0x01170100, 0x01180100, 0x01190000,
    0x011A0200, 0x011B0100, 0x011C0200, 0x01200400, 0x01200600, 0x0200E100, 0x0200E101, 0x02020400, 0x02030100,
    0x02040100, 0x02040200, 0x02050100, 0x02050200, 0x02070100, 0x02070200, 0x02080100, 0x02080200, 0x02090100,
    0x02090200, 0x020B0100, 0x020B0200, 0x020C0100, 0x020C0300, 0x020C0500, 0x020E0100, 0x020E0200, 0x020F0100,
    0x020F0200, 0x020F0300, 0x03040010, 0x03040020, 0x03040030, 0x03040070, 0x03040080, 0x03050100, 0x03050200,
    0x03060100, 0x03060200, 0x03090000, 0x030A0100, 0x030A0200, 0x030C0000, 0x030D0100, 0x030E0000, 0x030F0200,
    0x030F0D00, 0x03110100, 0x03110300, 0x03120100, 0x03120200, 0x03130100, 0x03130200, 0x03140100, 0x04030000,
    0x04050000, 0x04060400, 0x04060500, 0x04070200, 0x05040000, 0x05060100, 0x05060200, 0x07050000, 0x07060000,
    0x09020000, 0x0A030000, 0x0C030000, 0x0C040000,
};
const unsigned dirNoneCount = sizeof(dirNone) / sizeof(dirNone[0]);

const U32 dirWrite[] = {
    0x01020200, 0x01070300, 0x01080102, 0x01080202, 0x010C0200, 0x010C0400, 0x010E0202, 0x010E0385,
    0x010EE101, 0x010F0200, 0x01130200, 0x01140300, 0x01150100, 0x01150302, 0x01150500, 0x01150700,
    0x01150800, 0x01190500, 0x01200200, 0x01300200, 0x01300300, 0x03040000, 0x03070100, 0x030F0100,
    0x030F0400, 0x030F0500, 0x030F0600, 0x030F0700, 0x03100100, 0x03100400, 0x03150300, 0x03150400,
    0x04020000, 0x04040000, 0x04060000, 0x05050200, 0x07020200, 0x0B050000, 0x0C060000,
};
const unsigned dirWriteCount = sizeof(dirWrite) / sizeof(dirWrite[0]);

const U32 dirBoth[] = {
    0x010F0600, 0x01300100, 0x01400100, 0x020D0200, 0x03020200, 0x030F0300, 0x04070100, 0x07040000,
};
const unsigned dirBothCount = sizeof(dirBoth) / sizeof(dirBoth[0]);

const OpcodeLength fixedLength[] = {
    {0x01010000, 2488}, {0x01030100, 1},    {0x01030200, 0},    {0x01030300, 0},     {0x01030400, 0},
    {0x01030500, 0},    {0x01040100, 20},   {0x01040200, 0},    {0x01040400, 4},     {0x01040500, 256},
    {0x01050000, 0},    {0x01070100, 16},   {0x01070400, 0},    {0x01070500, 0},     {0x01070600, 0},
    {0x01080101, 8},    {0x01080102, 8},    {0x01080201, 4},    {0x01080202, 4},     {0x01090100, 0},
    {0x010A0100, 1},    {0x010A0200, 0},    {0x010A0300, 0},    {0x010A0400, 0},     {0x010C0100, 64},
    {0x010C0200, 64},   {0x010C0300, 1032}, {0x010C0400, 4},    {0x010D0000, 0},     {0x010E0100, 8},
    {0x010E0101, 8},    {0x010E0103, 0},    {0x010E0201, 80},   {0x010E0202, 80},    {0x010E0203, 80},
    {0x010E0204, 0},    {0x010E0301, 32},   {0x010E0302, 32},   {0x010E8481, 24},    {0x010F0100, 0},
    {0x010F0300, 0},    {0x010F0400, 0},    {0x01101000, 0},    {0x01102000, 24},    {0x01120200, 0},
    {0x01120500, 0},    {0x01130100, 0},    {0x01130200, 1032}, {0x01130300, 16928}, {0x01140100, 16},
    {0x01150100, 364},  {0x01150200, 256},  {0x01150301, 256},  {0x01150302, 256},   {0x01150500, 104},
    {0x01150700, 104},  {0x01150800, 104},  {0x01150900, 0},    {0x01170100, 0},     {0x01190000, 0},
    {0x01190200, 32},   {0x011C0100, 24},   {0x011C0200, 0},    {0x01200400, 0},     {0x01200600, 0},
    {0x0200E100, 0},    {0x0200E101, 0},    {0x02020000, 512},  {0x02020100, 32},    {0x02020300, 256},
    {0x02020400, 0},    {0x02030100, 0},    {0x02040100, 0},    {0x02040200, 0},     {0x02050100, 0},
    {0x02050200, 0},    {0x02060000, 32},   {0x02070100, 0},    {0x02070200, 0},     {0x02080100, 0},
    {0x02080200, 0},    {0x02090100, 0},    {0x02090200, 0},    {0x020A0000, 4},     {0x020B0100, 0},
    {0x020B0200, 0},    {0x020C0100, 0},    {0x020C0300, 0},    {0x020C0500, 0},     {0x020E0100, 0},
    {0x020E0200, 0},    {0x020F0100, 0},    {0x020F0200, 0},    {0x020F0300, 0},     {0x02200000, 1},
    {0x03010000, 4104}, {0x03020000, 384},  {0x03030000, 32},   {0x03040000, 32},    {0x03040010, 0},
    {0x03040020, 0},    {0x03040030, 0},    {0x03040070, 0},    {0x03040080, 0},     {0x03050100, 0},
    {0x03050200, 0},    {0x03060100, 0},    {0x03060200, 0},    {0x03070100, 136},   {0x03070200, 136},
    {0x03080000, 36},   {0x03090000, 0},    {0x030A0100, 0},    {0x030A0200, 0},     {0x030C0000, 0},
    {0x030D0100, 0},    {0x030E0000, 0},    {0x030F0200, 0},    {0x030F0D00, 0},     {0x03110100, 0},
    {0x03110300, 0},    {0x03120100, 0},    {0x03120200, 0},    {0x03130100, 0},     {0x03130200, 0},
    {0x03140100, 0},    {0x04030000, 0},    {0x04040000, 40},   {0x04050000, 0},     {0x04060100, 196},
    {0x04060400, 0},    {0x04060500, 0},    {0x04070000, 4},    {0x04070100, 16},    {0x04070200, 0},
    {0x05010000, 64},   {0x05020000, 48},   {0x05030000, 64},   {0x05040000, 0},     {0x05050100, 32},
    {0x05050200, 32},   {0x05060100, 0},    {0x05060200, 0},    {0x05070200, 64},    {0x07010000, 392},
    {0x07020100, 5},    {0x07020200, 5},    {0x07030000, 168},  {0x07050000, 0},     {0x07060000, 0},
    {0x09020000, 0},    {0x0A010000, 864},  {0x0A030000, 0},
};
const unsigned fixedLengthCount = sizeof(fixedLength) / sizeof(fixedLength[0]);

const OpcodeLength defaultLength[] = {
    {0x01020100, 64},     {0x01020200, 64},   {0x01040300, 20},     {0x01070200, 208},   {0x01070300, 208},
    {0x01090200, 1024},   {0x010B0100, 1024}, {0x010C0700, 64},     {0x010F0500, 80},    {0x010F0600, 24},
    {0x01120100, 204800}, {0x01120400, 72},   {0x01140200, 168},    {0x01140300, 168},   {0x01170300, 44},
    {0x01170400, 65544},  {0x01170500, 4},    {0x01170600, 8472},   {0x01180200, 32768}, {0x01180300, 40},
    {0x01190500, 80},     {0x011A0100, 1},    {0x011A0200, 1},      {0x011B0100, 1},     {0x011C0300, 80},
    {0x01200100, 16},     {0x01200200, 16},   {0x01200300, 16},     {0x01300100, 1312},  {0x01300200, 4104},
    {0x01300300, 8},      {0x01400100, 32},   {0x02010000, 32},     {0x02010100, 32},    {0x020D0100, 32},
    {0x020D0200, 32},     {0x03010100, 16},   {0x03010200, 40},     {0x03020200, 28},    {0x030B0000, 4},
    {0x030D0000, 8},      {0x030E0100, 32},   {0x030E0200, 262152}, {0x030F0100, 16},    {0x030F0300, 72},
    {0x030F0400, 8},      {0x030F0500, 72},   {0x030F0600, 8},      {0x030F0700, 8},     {0x030F0800, 288},
    {0x030F0900, 144},    {0x030F0A00, 152},  {0x030F0B00, 16},     {0x030F0C00, 40},    {0x03100100, 16},
    {0x03100200, 16},     {0x03100300, 20},   {0x03100400, 8},      {0x03110200, 872},   {0x03150100, 16},
    {0x03150200, 32},     {0x03150300, 16},   {0x03150400, 32},     {0x04010000, 872},   {0x04020000, 872},
    {0x04060000, 288},    {0x04060200, 872},  {0x04060300, 872},    {0x05070100, 12},    {0x07040000, 32},
    {0x09010000, 4616},   {0x0A020000, 96},   {0x0B050000, 8},      {0x0B060000, 8},     {0x0C010000, 392},
    {0x0C020000, 80},     {0x0C050000, 32},   {0x0C060000, 16},
};
const unsigned defaultLengthCount = sizeof(defaultLength) / sizeof(defaultLength[0]);

const U32 callerLength[] = {
    0x010E0384, 0x010E0385, 0x010EE100, 0x010EE101, 0x010F0200,
    0x010F0800, 0x01170200, 0x02020200, 0x0C030000, 0x0C040000,
};
const unsigned callerLengthCount = sizeof(callerLength) / sizeof(callerLength[0]);

// What each DCMD is about: an opcode's own entry before its function's.
// Every function of the catalogue has one (a test checks it).
#define KV_OBJ_FN(op, kind, id, in)                                                                                    \
    { op, true, ReadObject::kind, id, in }
#define KV_OBJ(op, kind, id, in)                                                                                       \
    { op, false, ReadObject::kind, id, in }
#define KV_REC(op, r)                                                                                                  \
    { op, true, ReadObject::kRecord, ReadObject::r, OBJECT_FIXED }
const OpcodeObject objects[] = {
    // Opcodes of a function that are about another object.
    KV_OBJ(0x010E0100, kController, 0, OBJECT_FIXED), // the PCI record
    KV_OBJ(0x010E0101, kController, 0, OBJECT_FIXED),
    KV_OBJ(0x010E8481, kController, 0, OBJECT_FIXED), // the OEM record
    KV_OBJ(0x010E8483, kController, 0, OBJECT_FIXED),
    KV_OBJ(0x010EE100, kRecord, ReadObject::kBattery, OBJECT_FIXED), // the energy pack's gas gauge
    KV_OBJ(0x010EE101, kRecord, ReadObject::kBattery, OBJECT_FIXED),
    KV_OBJ(0x010EE300, kRecord, ReadObject::kBattery, OBJECT_FIXED),
    KV_OBJ(0x010C0600, kRecord, ReadObject::kDiagnostics, OBJECT_FIXED), // host information
    KV_OBJ(0x010C0700, kRecord, ReadObject::kDiagnostics, OBJECT_FIXED),
    KV_OBJ(0x01102000, kRecord, ReadObject::kPinnedCache, OBJECT_FIXED), // the SSD cache's flush status
    KV_OBJ(0x02010000, kList, ReadObject::kDrives, OBJECT_FIXED),
    KV_OBJ(0x02010100, kList, ReadObject::kDrives, OBJECT_FIXED),
    KV_OBJ(0x02020200, kDevice, 0, OBJECT_STATS),
    KV_OBJ(0x020A0100, kList, ReadObject::kDrives, OBJECT_FIXED),  // every drive's allowed operations
    KV_OBJ(0x020D0100, kDevice, ReadObject::kAnyId, OBJECT_FIXED), // power states of listed drives
    KV_OBJ(0x020D0200, kDevice, ReadObject::kAnyId, OBJECT_FIXED),
    KV_OBJ(0x03010000, kList, ReadObject::kVds, OBJECT_FIXED),
    KV_OBJ(0x03010100, kList, ReadObject::kVds, OBJECT_FIXED),
    KV_OBJ(0x03010200, kList, ReadObject::kVds, OBJECT_FIXED),
    KV_OBJ(0x03020200, kVd, ReadObject::kAnyId, OBJECT_FIXED), // the span list of every virtual drive
    KV_OBJ(0x03040040, kList, ReadObject::kVds, OBJECT_FIXED), // the atomic-write volumes
    KV_OBJ(0x03040050, kList, ReadObject::kVds, OBJECT_FIXED),
    KV_OBJ(0x030B0100, kList, ReadObject::kVds, OBJECT_FIXED), // every virtual drive's allowed operations
    KV_OBJ(0x030E0200, kList, ReadObject::kVds, OBJECT_FIXED), // the bad-block log list
    KV_OBJ(0x030F0A00, kVd, ReadObject::kAnyId, OBJECT_FIXED), // snapshot views and repositories
    KV_OBJ(0x030F0B00, kVd, ReadObject::kAnyId, OBJECT_FIXED),
    KV_OBJ(0x030F0C00, kVd, ReadObject::kAnyId, OBJECT_FIXED),
    KV_OBJ(0x03100200, kList, ReadObject::kVds, OBJECT_FIXED), // the caching volumes
    KV_OBJ(0x03100300, kList, ReadObject::kVds, OBJECT_FIXED),
    KV_OBJ(0x03150200, kList, ReadObject::kVds, OBJECT_FIXED), // every virtual drive's function map
    KV_OBJ(0x03150400, kList, ReadObject::kVds, OBJECT_FIXED),
    KV_OBJ(0x09010000, kList, ReadObject::kEnclosures, OBJECT_FIXED),
    // The controller.
    KV_OBJ_FN(0x01000000, kController, 0, OBJECT_FIXED),
    KV_OBJ_FN(0x01010000, kController, 0, OBJECT_FIXED),
    KV_REC(0x01020000, kProperties),
    KV_REC(0x01030000, kAlarm),
    KV_REC(0x01040000, kEvents),
    KV_REC(0x01050000, kDiagnostics), // shutdown
    KV_REC(0x01060000, kDiagnostics), // hibernate
    KV_REC(0x01070000, kSchedule),    // patrol read
    KV_REC(0x01080000, kTime),
    KV_REC(0x01090000, kEvents), // the terminal log
    KV_REC(0x010A0000, kBattery),
    KV_REC(0x010B0000, kDiagnostics), // environment
    KV_REC(0x010C0000, kBios),
    KV_REC(0x010D0000, kProperties), // factory defaults
    KV_REC(0x010E0000, kProperties), // manufacturing
    KV_REC(0x010F0000, kFlash),
    KV_REC(0x01100000, kFlash), // the cache
    KV_REC(0x01120000, kDiagnostics),
    KV_REC(0x01130000, kFlash), // drive firmware download
    KV_REC(0x01140000, kSchedule),
    KV_REC(0x01150000, kSecurity),
    KV_REC(0x01170000, kDiagnostics), // metrics
    KV_REC(0x01180000, kDiagnostics),
    KV_REC(0x01190000, kDiagnostics),
    KV_REC(0x011A0000, kProperties), // high availability
    KV_REC(0x011B0000, kProperties), // maintenance mode
    KV_REC(0x011C0000, kPersonality),
    KV_REC(0x011D0000, kProperties),
    KV_REC(0x011E0000, kFlash), // non-volatile memory
    KV_REC(0x011F0000, kDiagnostics),
    KV_REC(0x01200000, kDiagnostics), // snapdumps and traces
    KV_REC(0x01300000, kSecurity),
    KV_REC(0x01400000, kProperties), // configuration pages
    // Drives and enclosures, by device id.
    KV_OBJ_FN(0x02000000, kList, ReadObject::kDrives, OBJECT_FIXED),
    KV_OBJ_FN(0x02020000, kDevice, 0, OBJECT_WORD0),
    KV_OBJ_FN(0x02030000, kDevice, 0, OBJECT_WORD0),
    KV_OBJ_FN(0x02040000, kDevice, 0, OBJECT_WORD0),
    KV_OBJ_FN(0x02050000, kDevice, 0, OBJECT_WORD0),
    KV_OBJ_FN(0x02060000, kDevice, 0, OBJECT_WORD0),
    KV_OBJ_FN(0x02070000, kDevice, 0, OBJECT_WORD0),
    KV_OBJ_FN(0x02080000, kDevice, 0, OBJECT_WORD0),
    KV_OBJ_FN(0x02090000, kDevice, 0, OBJECT_WORD0),
    KV_OBJ_FN(0x020A0000, kDevice, 0, OBJECT_WORD0),
    KV_OBJ_FN(0x020B0000, kDevice, 0, OBJECT_WORD0),
    KV_OBJ_FN(0x020C0000, kDevice, 0, OBJECT_WORD0),
    KV_OBJ_FN(0x020D0000, kDevice, 0, OBJECT_WORD0),
    KV_OBJ_FN(0x020E0000, kDevice, 0, OBJECT_WORD0),
    KV_OBJ_FN(0x020F0000, kDevice, 0, OBJECT_WORD0),
    KV_OBJ(0x0200E100, kDevice, 0, OBJECT_WORD0), // task management
    KV_OBJ_FN(0x02200000, kDevice, 0, OBJECT_WORD0),
    // Virtual drives, by target id.
    KV_OBJ_FN(0x03000000, kList, ReadObject::kVds, OBJECT_FIXED),
    KV_OBJ_FN(0x03020000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x03030000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x03040000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x03050000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x03060000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x03070000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x03080000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x03090000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x030A0000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x030B0000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x030C0000, kVd, 0, OBJECT_BYTE0),
    KV_REC(0x030D0000, kPinnedCache),
    KV_OBJ_FN(0x030E0000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x030F0000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x03100000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x03110000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x03120000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x03130000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x03140000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x03150000, kVd, 0, OBJECT_BYTE0),
    KV_OBJ_FN(0x03160000, kList, ReadObject::kVds, OBJECT_FIXED), // every virtual drive's counters
    // The configuration and the foreign configuration.
    KV_OBJ_FN(0x04000000, kList, ReadObject::kConfiguration, OBJECT_FIXED),
    KV_OBJ_FN(0x04010000, kList, ReadObject::kConfiguration, OBJECT_FIXED),
    KV_OBJ_FN(0x04020000, kList, ReadObject::kConfiguration, OBJECT_FIXED),
    KV_OBJ_FN(0x04030000, kList, ReadObject::kConfiguration, OBJECT_FIXED),
    KV_OBJ_FN(0x04040000, kList, ReadObject::kConfiguration, OBJECT_FIXED),
    KV_OBJ_FN(0x04050000, kList, ReadObject::kConfiguration, OBJECT_FIXED),
    KV_OBJ_FN(0x04060000, kForeign, 0, OBJECT_FIXED),
    KV_OBJ_FN(0x04070000, kList, ReadObject::kConfiguration, OBJECT_FIXED),
    // The battery, the applications, PHYs and connectors, clusters.
    KV_REC(0x05000000, kBattery),
    KV_REC(0x05010000, kBattery),
    KV_REC(0x05020000, kBattery),
    KV_REC(0x05030000, kBattery),
    KV_REC(0x05040000, kBattery),
    KV_REC(0x05050000, kBattery),
    KV_REC(0x05060000, kBattery),
    KV_REC(0x05070000, kBattery),
    KV_REC(0x05080000, kBattery),
    KV_REC(0x06000000, kDiagnostics),
    KV_REC(0x06010000, kDiagnostics),
    KV_REC(0x06020000, kDiagnostics),
    KV_REC(0x06030000, kDiagnostics),
    KV_REC(0x06040000, kDiagnostics),
    KV_REC(0x06050000, kDiagnostics),
    KV_REC(0x06060000, kDiagnostics),
    KV_REC(0x06070000, kDiagnostics),
    KV_REC(0x07000000, kPhy),
    KV_REC(0x07010000, kPhy),
    KV_REC(0x07020000, kPhy),
    KV_REC(0x07030000, kPhy),
    KV_REC(0x07040000, kProperties), // configuration pages
    KV_REC(0x07050000, kPhy),
    KV_REC(0x07060000, kPhy),
    KV_REC(0x08000000, kDiagnostics),
    KV_REC(0x08010000, kDiagnostics),
    // Enclosures.
    KV_OBJ_FN(0x09000000, kList, ReadObject::kEnclosures, OBJECT_FIXED),
    KV_OBJ_FN(0x09020000, kDevice, 0, OBJECT_WORD0),
    KV_OBJ_FN(0x09030000, kDevice, ReadObject::kAnyId, OBJECT_FIXED), // the backplane's data
    KV_OBJ_FN(0x09040000, kDevice, 0, OBJECT_WORD0),
    // Performance monitoring, out-of-band management, PCIe links.
    KV_REC(0x0A000000, kDiagnostics),
    KV_REC(0x0A010000, kDiagnostics),
    KV_OBJ_FN(0x0A020000, kDevice, 0, OBJECT_WORD0),
    KV_REC(0x0A030000, kDiagnostics),
    KV_REC(0x0B000000, kProperties),
    KV_REC(0x0B010000, kProperties),
    KV_REC(0x0B020000, kProperties),
    KV_REC(0x0B030000, kProperties),
    KV_REC(0x0B040000, kProperties),
    KV_REC(0x0B050000, kProperties),
    KV_REC(0x0B060000, kProperties),
    KV_REC(0x0B070000, kProperties),
    KV_REC(0x0C000000, kPhy),
    KV_REC(0x0C010000, kPhy),
    KV_REC(0x0C020000, kPhy),
    KV_REC(0x0C030000, kPhy),
    KV_REC(0x0C040000, kPhy),
    KV_OBJ_FN(0x0C050000, kDevice, ReadObject::kAnyId, OBJECT_FIXED), // the NVMe drives that failed to start
    KV_OBJ_FN(0x0C060000, kDevice, ReadObject::kAnyId, OBJECT_FIXED),
    // The driver's requests.
    KV_OBJ_FN(0xF0010000, kController, 0, OBJECT_FIXED),
    KV_OBJ_FN(0xF0020000, kController, 0, OBJECT_FIXED),
    KV_OBJ_FN(0xF0040000, kController, 0, OBJECT_FIXED),
};
#undef KV_OBJ_FN
#undef KV_OBJ
#undef KV_REC
const unsigned objectsCount = sizeof(objects) / sizeof(objects[0]);

const U32 mboxFlagByte0[] = {
    0x01010000, 0x01170200, 0x03010000, 0x03010200, 0x030B0100, 0x030D0000,
    0x030E0200, 0x03150200, 0x03150400, 0x04010000, 0x04020000, 0x04070000,
};
const unsigned mboxFlagByte0Count = sizeof(mboxFlagByte0) / sizeof(mboxFlagByte0[0]);

const U32 mboxFlagByte1[] = {
    0x04030000, 0x04060200, 0x04060300, 0x04060400, 0x04060500,
};
const unsigned mboxFlagByte1Count = sizeof(mboxFlagByte1) / sizeof(mboxFlagByte1[0]);

const U32 mboxFlagByte2[] = {
    0x01170600,
    0x03010100,
    0x030D0100,
};
const unsigned mboxFlagByte2Count = sizeof(mboxFlagByte2) / sizeof(mboxFlagByte2[0]);

const U32 mboxFlagByte4[] = {
    0x03040010,
    0x03070100,
    0x03100200,
    0x03100300,
};
const unsigned mboxFlagByte4Count = sizeof(mboxFlagByte4) / sizeof(mboxFlagByte4[0]);

const U32 mboxFlagByte5[] = {
    0x03090000,
};
const unsigned mboxFlagByte5Count = sizeof(mboxFlagByte5) / sizeof(mboxFlagByte5[0]);

// The library command type of the object each DCMD serves.
const OpcodeType commandType[] = {
    {TZ_DCMD_CTRL_GET_INFO, ZV_CTRL_CMD_TYPE},
    {TZ_DCMD_CTRL_PROPERTIES_GET, ZV_CTRL_CMD_TYPE},
    {TZ_DCMD_CTRL_PROPERTIES_SET, ZV_CTRL_CMD_TYPE},
    {TZ_DCMD_CTRL_ALARM_GET, ZV_CTRL_CMD_TYPE},
    {TZ_DCMD_CTRL_ALARM_ENABLE, ZV_CTRL_CMD_TYPE},
    {TZ_DCMD_CTRL_ALARM_DISABLE, ZV_CTRL_CMD_TYPE},
    {TZ_DCMD_CTRL_ALARM_SILENCE, ZV_CTRL_CMD_TYPE},
    {TZ_DCMD_CTRL_EVENT_GET_INFO, ZV_EVENT_CMD_TYPE},
    {TZ_DCMD_CTRL_EVENT_CLEAR, ZV_EVENT_CMD_TYPE},
    {TZ_DCMD_CTRL_EVENT_GET, ZV_EVENT_CMD_TYPE},
    {TZ_DCMD_CTRL_PR_GET_STATUS, ZV_CTRL_CMD_TYPE},
    {TZ_DCMD_CTRL_PR_GET_PROPERTIES, ZV_CTRL_CMD_TYPE},
    {TZ_DCMD_CTRL_PR_SET_PROPERTIES, ZV_CTRL_CMD_TYPE},
    {TZ_DCMD_CTRL_PR_START, ZV_CTRL_CMD_TYPE},
    {TZ_DCMD_CTRL_PR_STOP, ZV_CTRL_CMD_TYPE},
    {TZ_DCMD_CTRL_DIAG_SELF_CHECK, ZV_CTRL_CMD_TYPE},
    {TZ_DCMD_PD_GET_LIST, ZV_CTRL_CMD_TYPE},
    {TZ_DCMD_PD_GET_INFO, ZV_PD_CMD_TYPE},
    {TZ_DCMD_PD_STATE_SET, ZV_PD_CMD_TYPE},
    {TZ_DCMD_PD_REBUILD_START, ZV_PD_CMD_TYPE},
    {TZ_DCMD_PD_REBUILD_ABORT, ZV_PD_CMD_TYPE},
    {TZ_DCMD_PD_CLEAR_START, ZV_PD_CMD_TYPE},
    {TZ_DCMD_PD_CLEAR_ABORT, ZV_PD_CMD_TYPE},
    {TZ_DCMD_PD_GET_PROGRESS, ZV_PD_CMD_TYPE},
    {TZ_DCMD_PD_LOCATE_START, ZV_PD_CMD_TYPE},
    {TZ_DCMD_PD_LOCATE_STOP, ZV_PD_CMD_TYPE},
    {TZ_DCMD_PD_MISSING_MARK, ZV_PD_CMD_TYPE},
    {TZ_DCMD_PD_MISSING_REPLACE, ZV_PD_CMD_TYPE},
    {TZ_DCMD_PD_REMOVE_PREP, ZV_PD_CMD_TYPE},
    {TZ_DCMD_PD_REMOVE_UNDO, ZV_PD_CMD_TYPE},
    {TZ_DCMD_LD_GET_LIST, ZV_CTRL_CMD_TYPE},
    {TZ_DCMD_LD_GET_INFO, ZV_LD_CMD_TYPE},
    {TZ_DCMD_LD_GET_PROPERTIES, ZV_LD_CMD_TYPE},
    {TZ_DCMD_LD_SET_PROPERTIES, ZV_LD_CMD_TYPE},
    {TZ_DCMD_LD_CC_START, ZV_LD_CMD_TYPE},
    {TZ_DCMD_LD_CC_ABORT, ZV_LD_CMD_TYPE},
    {TZ_DCMD_LD_INIT_START, ZV_LD_CMD_TYPE},
    {TZ_DCMD_LD_INIT_ABORT, ZV_LD_CMD_TYPE},
    {TZ_DCMD_LD_RECONS_START, ZV_LD_CMD_TYPE},
    {TZ_DCMD_LD_RECONS_GET_INFO, ZV_LD_CMD_TYPE},
    {TZ_DCMD_LD_PROGRESS, ZV_LD_CMD_TYPE},
    {TZ_DCMD_LD_DELETE, ZV_LD_CMD_TYPE},
    {TZ_DCMD_LD_LOCATE_START, ZV_LD_CMD_TYPE},
    {TZ_DCMD_LD_LOCATE_STOP, ZV_LD_CMD_TYPE},
    {TZ_DCMD_CFG_READ, ZV_CONFIG_CMD_TYPE},
    {TZ_DCMD_CFG_ADD, ZV_CONFIG_CMD_TYPE},
    {TZ_DCMD_CFG_CLEAR, ZV_CONFIG_CMD_TYPE},
    {TZ_DCMD_CFG_MAKE_SPARE, ZV_PD_CMD_TYPE},
    {TZ_DCMD_CFG_REMOVE_SPARE, ZV_PD_CMD_TYPE},
    {0x04060000, ZV_CONFIG_CMD_TYPE},
    {TZ_DCMD_SCAN_FOR_FOREIGN_CONFIGS, ZV_CONFIG_CMD_TYPE},
    {TZ_DCMD_CFG_FOREIGN_READ, ZV_CONFIG_CMD_TYPE},
    {TZ_DCMD_CFG_FOREIGN_READ_AFTER_IMPORT, ZV_CONFIG_CMD_TYPE},
    {TZ_DCMD_CFG_FOREIGN_IMPORT, ZV_CONFIG_CMD_TYPE},
    {TZ_DCMD_CFG_FOREIGN_CLEAR, ZV_CONFIG_CMD_TYPE},
    {TZ_DCMD_BBU_GET_STATUS, ZV_BBU_CMD_TYPE},
    {TZ_DCMD_BBU_GET_CAPACITY_INFO, ZV_BBU_CMD_TYPE},
    {TZ_DCMD_BBU_GET_DESIGN_INFO, ZV_BBU_CMD_TYPE},
    {TZ_DCMD_BBU_LEARN, ZV_BBU_CMD_TYPE},
    {TZ_DCMD_BBU_PROPERTIES_GET, ZV_BBU_CMD_TYPE},
    {TZ_DCMD_BBU_PROPERTIES_SET, ZV_BBU_CMD_TYPE},
    {TZ_DCMD_BBU_MFG_SLEEP, ZV_BBU_CMD_TYPE},
    {TZ_DCMD_BBU_MFG_SEAL, ZV_BBU_CMD_TYPE},
    {TZ_DCMD_ENCL_GET_LIST, ZV_CTRL_CMD_TYPE},
    {TZ_DCMD_ENCL_LOCATE, ZV_ENCL_CMD_TYPE},
};
const unsigned commandTypeCount = sizeof(commandType) / sizeof(commandType[0]);

} // namespace tables
} // namespace zfi
