#pragma once
// The microcode receiver of each simulated drive and enclosure device:
// WRITE BUFFER in modes 05h (whole image), 07h (chunks at offsets, save and
// activate), 0Eh (chunks, activation deferred) and 0Fh (activate the
// deferred image), and for SATA drives ATA PASS-THROUGH(12) carrying
// DOWNLOAD MICROCODE (features 03h with offsets, 07h whole image). Chunks
// must come in order. The bytes received go to "microcode<ctrl>_<dev>.bin"
// in the simulator's folder, the image the tests compare with the file; a
// deferred image waits in "microcode<ctrl>_<dev>.deferred" until 0Fh.
// A device's "microcode": {"refuseModes": [7, ...]} refuses those modes
// (ATA features 03h count as mode 7, 07h as mode 5).
#include <cstdint>
#include <string>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// True when the CDB is one of the download commands; `ok` false with the
// additional sense code `asc` when the device refuses it. `journal` gets the
// whole CDB and the transfer length.
bool microcodeScsi(const std::string &dir, uint32_t ctrlId, const Json &dev, uint16_t devId, bool isEnclosure,
                   const uint8_t *cdb, uint8_t cdbLen, const uint8_t *data, uint32_t dataLen, bool &ok, uint8_t &asc,
                   std::string &journal);

// The drive-download DCMDs: offline enable (0x01130100, mailbox byte 0),
// prepare (0x01130200, device id in the mailbox, the 1032-byte record) and
// progress (0x01130300). A prepare for an unknown device id answers
// DEVICE_NOT_FOUND. A parallel prepare (mailbox byte 2 set) names its drives
// in the record's map; once the image has reached the addressed drive, every
// mapped drive holds it and the progress record lists them with their
// status (a drive's "microcode": {"parallelStatus": n}, default 0).
bool microcodeDcmd(const std::string &dir, uint32_t ctrlId, const Json &ctrl, uint32_t opcode, const uint8_t *mbox,
                   const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply, bool &read, uint32_t &status);

} // namespace parvelsim
