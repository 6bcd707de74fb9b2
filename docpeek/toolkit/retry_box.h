// The viewer's answer to critical errors: the " Error " box with Retry and
// Abort, and its message table.
#pragma once

namespace docpeek {

constexpr int CRITICAL_MESSAGE_COUNT = 15;

// The message of an index 0-14.
const char* critical_message(int index);

// Index of the message for an error code: the code, at most 12; 12 becomes
// 14 when the extended error class is 3 (sharing), else 13 when the locus
// is 3 (network).
int critical_message_index(int code, int error_class, int locus);

// The box's first line: "Error on drive A" (drive 0 = A) when the device
// name is empty, else "Error on device NAME:" with the name upper-cased and
// its trailing blanks removed. Returns the length written to out.
int critical_first_line(int drive, const char* device, char* out, int out_size);

// The callback for install_critical_handler: shows the box (error colour
// set, centred at column 40, row 10, beep and key flush first) with the
// first line, the message and an empty line, buttons "Retry" and "Abort";
// saves and restores the cursor. Returns 1 (retry) for Retry, 2 (abort)
// for Abort or Esc.
int retry_abort_callback(int drive, int code, const char* device);

}  // namespace docpeek
