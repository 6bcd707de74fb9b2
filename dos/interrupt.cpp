/*
 * Turns asynchronous breaks and host failures into DOS-style events. A break only raises a flag,
 * which check_break acts on at the start of a later call, so handlers run at a defined point and
 * not inside a signal. A failed host operation enters through host_error, which either records a
 * plain DOS error or passes the failure to the installed critical handler and translates its
 * answer. Both routes leave their class, action and locus in one shared record that
 * get_extended_error returns.
 */
#include "dos/interrupt.h"

#include <cerrno>
#include <csignal>

#include "dos/fault_hooks.h"
#include "dos/host_call.h"
#include "dos/program.h"

namespace dos {
namespace {

// volatile sig_atomic_t because the flags are raised from signal handlers while normal code reads
// them.
volatile std::sig_atomic_t g_break_flag = 0;
// A termination signal arrived: the 23h handler runs, then the program ends.
volatile std::sig_atomic_t g_terminate_flag = 0;
BreakHandler g_break_handler = nullptr;
KeyBreakHandler g_key_break_handler = nullptr;
CriticalHandler g_critical_handler = nullptr;
// Holds the latest recorded failure only; a successful call does not reset it.
ExtendedError g_extended{0, 0, 0, 0};
bool g_in_critical = false;  // a handler's own DOS calls raise no nested critical error

// Class, suggested action and locus of the ordinary DOS errors.
struct ErrorInfo {
  Error code;
  std::uint8_t error_class, action, locus;
};
constexpr ErrorInfo ERROR_INFO[] = {
    {DOS_EINVAL_FUNCTION, 7, 4, 1}, {DOS_ENOT_FOUND, 8, 3, 2},   {DOS_EPATH_NOT_FOUND, 8, 3, 2},
    {DOS_ETOO_MANY_OPEN, 1, 4, 1},  {DOS_EACCESS, 3, 3, 2},      {DOS_EBAD_HANDLE, 7, 4, 1},
    {DOS_ENO_MEMORY, 1, 4, 5},      {DOS_EBAD_BLOCK, 7, 4, 5},   {DOS_EBAD_ACCESS_CODE, 7, 4, 1},
    {DOS_EBAD_DRIVE, 8, 3, 2},      {DOS_ECURRENT_DIR, 3, 3, 2}, {DOS_ENOT_SAME_DEVICE, 13, 3, 2},
    {DOS_ENO_MORE_FILES, 8, 3, 2},  {DOS_EWRITE_PROTECT, 11, 7, 2}, {DOS_ENOT_READY, 5, 7, 2},
    {DOS_ESEEK, 11, 1, 2},          {DOS_EWRITE_FAULT, 11, 4, 2}, {DOS_EREAD_FAULT, 11, 4, 2},
    {DOS_EGENERAL, 13, 4, 1},       {DOS_ESHARING, 10, 2, 2},    {DOS_EDISK_FULL, 1, 4, 2},
    {DOS_EFILE_EXISTS, 12, 3, 2},   {DOS_ECANNOT_MAKE, 1, 4, 2},
};

void record(Error code, std::uint8_t error_class, std::uint8_t action, std::uint8_t locus) {
  g_extended = ExtendedError{code, error_class, action, locus};
}

// Receives only what critical_of_errno turned down, so EROFS, EIO or EBUSY do not end up in the
// default here.
Error plain_dos_error(int err) {
  switch (err) {
    case ENOENT: return DOS_ENOT_FOUND;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return DOS_EPATH_NOT_FOUND;
    case EEXIST: return DOS_EFILE_EXISTS;
    case EMFILE: case ENFILE: return DOS_ETOO_MANY_OPEN;
    case EXDEV: return DOS_ENOT_SAME_DEVICE;
    case ENOSPC: case EDQUOT: case EFBIG: return DOS_EDISK_FULL;
    case EBADF: return DOS_EBAD_HANDLE;
    case ENOMEM: return DOS_ENO_MEMORY;
    default: return DOS_EACCESS;  // EACCES, EPERM, EISDIR, ENOTEMPTY and the rest
  }
}

}  // namespace

BreakHandler set_break_handler(BreakHandler handler) {
  BreakHandler old = g_break_handler;
  g_break_handler = handler;
  return old;
}

KeyBreakHandler set_key_break_handler(KeyBreakHandler handler) {
  KeyBreakHandler old = g_key_break_handler;
  g_key_break_handler = handler;
  return old;
}

CriticalHandler set_critical_handler(CriticalHandler handler) {
  CriticalHandler old = g_critical_handler;
  g_critical_handler = handler;
  return old;
}

void check_break() {
  if (g_break_flag == 0) return;
  // Cleared before the handlers run: a DOS call made by a handler would otherwise enter this
  // function again for the same break. A break that arrives meanwhile stays pending for the next
  // call.
  g_break_flag = 0;
  bool terminating = g_terminate_flag != 0;
  if (g_key_break_handler != nullptr) g_key_break_handler();
  if (g_break_handler != nullptr) {
    g_break_handler();
    // For an ordinary break, a 23h handler that returns lets the program go on; after a
    // termination request it only gets its turn before the exit.
    if (!terminating) return;
  }
  exit_program(2);
}

bool break_pending() { return g_break_flag != 0; }
void clear_break() { g_break_flag = 0; }
void raise_break() { g_break_flag = 1; }

ExtendedError get_extended_error() { return g_extended; }

// ---- Layer-internal --------------------------------------------------

void enter_call() { check_break(); }

bool request_termination() {
  if (g_terminate_flag != 0) return false;
  // Raised before the break flag, so whoever sees the break raised here also finds the
  // termination.
  g_terminate_flag = 1;
  g_break_flag = 1;
  return true;
}

Error fail(Error code) {
  for (const ErrorInfo& info : ERROR_INFO) {
    if (info.code == code) {
      record(code, info.error_class, info.action, info.locus);
      return code;
    }
  }
  // Codes without a table entry get the same class, action and locus as DOS_EGENERAL.
  record(code, 13, 4, 1);
  return code;
}

bool critical_of_errno(int err, bool writing, std::uint8_t* code_ret, std::uint8_t* class_ret,
                       std::uint8_t* locus_ret) {
  // Class 11 and locus 2 hold unless a case changes them. Code 0x0C serves two groups, and only
  // the class tells them apart: 3 makes raise_critical report a sharing error. The outputs are
  // written only when the result is true.
  std::uint8_t code, cls = 11, locus = 2;
  switch (err) {
    case EROFS: code = 0x00; break;
    case ENXIO: case ENODEV: case ENOMEDIUM: code = 0x02; cls = 5; break;
    case EIO: code = writing ? 0x0A : 0x0B; break;
    case ESTALE: case ENOTCONN: code = 0x0C; cls = 13; locus = 3; break;
    case EBUSY: case ETXTBSY: code = 0x0C; cls = 3; break;
    default: return false;
  }
  *code_ret = code;
  *class_ret = cls;
  *locus_ret = locus;
  return true;
}

Error raise_critical(std::uint8_t drive, std::uint8_t code, bool writing, std::uint8_t error_class,
                     std::uint8_t locus, bool ignore_allowed) {
  // Without a handler (or from inside one) DOS's own answer is "fail",
  // which leaves the plain error; sharing has its own code.
  Error plain = error_class == 3 ? DOS_ESHARING : static_cast<Error>(19 + code);
  // With no handler the plain code is the answer: not ready, 0x02, gives 19 + 2 = 21. A failure
  // inside a running handler takes the same way out, so the handler is not entered twice.
  if (g_critical_handler == nullptr || g_in_critical) {
    record(plain, error_class, 4, locus);
    return plain;
  }
  // The handler may ask for the extended error, as DOS's 24h handlers do.
  record(plain, error_class, 4, locus);
  CriticalError ce{};
  ce.drive = drive;
  ce.code = code;
  ce.writing = writing;
  ce.character_device = false;
  ce.error_class = error_class;
  ce.locus = locus;
  g_in_critical = true;
  CriticalAction action = g_critical_handler(ce);
  g_in_critical = false;
  switch (action) {
    // Not a DOS error: retrying() sees this value and runs the attempt again.
    case CRITICAL_RETRY: return HOST_RETRY;
    case CRITICAL_IGNORE:
      // Where ignoring is not allowed, the answer is treated as fail and reaches the code below
      // the switch.
      if (ignore_allowed) return HOST_IGNORED;
      break;
    case CRITICAL_ABORT: exit_program(2);
    case CRITICAL_FAIL: break;
  }
  // The offset tells a failure the handler decided on from the plain code, and it replaces the
  // record made before the handler ran.
  Error failed = static_cast<Error>(DOS_CRITICAL_BASE + code);
  record(failed, error_class, 4, locus);
  return failed;
}

Error host_error(int err, std::uint8_t drive, bool writing, bool ignore_allowed) {
  std::uint8_t code, cls, locus;
  if (critical_of_errno(err, writing, &code, &cls, &locus))
    return raise_critical(drive, code, writing, cls, locus, ignore_allowed);
  return fail(plain_dos_error(err));
}

Error injected_critical(std::uint8_t drive, bool writing, bool ignore_allowed) {
  std::uint8_t code;
  // DOS_OK means that no fault is planned and the caller goes on with the real operation.
  if (!fault_critical(drive, &code)) return DOS_OK;
  std::uint8_t cls = 11, locus = 2;
  if (code == 0x02) cls = 5;
  // Class 13, not 3, so an injected 0x0C is reported as 19 + 12 = 31 without a handler and not as
  // a sharing error.
  if (code == 0x0C) cls = 13;
  return raise_critical(drive, code, writing, cls, locus, ignore_allowed);
}

}  // namespace dos
