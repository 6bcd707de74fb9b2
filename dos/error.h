// DOS error codes as the host layer returns them. Every call of the layer
// returns one of these (0 for success); results go out through parameters.
#pragma once
#include <cstdint>

namespace dos {

using Error = std::uint16_t;

constexpr Error DOS_OK = 0;
constexpr Error DOS_EINVAL_FUNCTION = 1;
constexpr Error DOS_ENOT_FOUND = 2;          // file not found
constexpr Error DOS_EPATH_NOT_FOUND = 3;
constexpr Error DOS_ETOO_MANY_OPEN = 4;
constexpr Error DOS_EACCESS = 5;             // access denied
constexpr Error DOS_EBAD_HANDLE = 6;
constexpr Error DOS_EMCB_DESTROYED = 7;
constexpr Error DOS_ENO_MEMORY = 8;
constexpr Error DOS_EBAD_BLOCK = 9;          // invalid memory block address
constexpr Error DOS_EBAD_ENVIRONMENT = 10;
constexpr Error DOS_EBAD_FORMAT = 11;
constexpr Error DOS_EBAD_ACCESS_CODE = 12;
constexpr Error DOS_EBAD_DATA = 13;
constexpr Error DOS_EBAD_DRIVE = 15;
constexpr Error DOS_ECURRENT_DIR = 16;       // attempt to remove the current directory
constexpr Error DOS_ENOT_SAME_DEVICE = 17;
constexpr Error DOS_ENO_MORE_FILES = 18;
constexpr Error DOS_EWRITE_PROTECT = 19;
constexpr Error DOS_ENOT_READY = 21;
constexpr Error DOS_ESEEK = 25;
constexpr Error DOS_EWRITE_FAULT = 29;
constexpr Error DOS_EREAD_FAULT = 30;
constexpr Error DOS_EGENERAL = 31;
constexpr Error DOS_ESHARING = 32;
constexpr Error DOS_EDISK_FULL = 39;         // host ENOSPC where no short count can say it
constexpr Error DOS_EFILE_EXISTS = 80;
constexpr Error DOS_ECANNOT_MAKE = 82;

// A call that ended in a critical error which the 24h handler failed
// returns 256 plus the critical-error code (0 write-protect, 2 not ready ...).
constexpr Error DOS_CRITICAL_BASE = 256;

}  // namespace dos
