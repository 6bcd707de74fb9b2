/*
 * Decides which file calls are made to fail, by counting them against a plan. The plan comes as a
 * struct through set_fault_plan or as text from DOS_FAULTS, and installing one sets all counters
 * to zero. Each hook counts its call and reports whether it is the planned one. Short writes take
 * two steps: fault_write_room says how much may be stored, and fault_note_written must then be
 * told how much was.
 */
#include "dos/test_faults.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/fault_hooks.h"

namespace dos {
namespace {

FaultPlan g_plan;
FaultCounters g_counters;

bool parse_number(const std::string& text, std::uint64_t* value_ret) {
  if (text.empty()) return false;
  char* end = nullptr;
  // Base 0 takes the base from the prefix: "10" is 10, "0x10" is 16 and "010" is 8.
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // strtoull accepts a minus sign and wraps the value round, so "-1" would become a huge number.
  if (*end != '\0' || text[0] == '-') return false;
  *value_ret = v;
  return true;
}

// Changes the plan only when it returns true, so a rejected item leaves no trace.
bool parse_item(const std::string& item, FaultPlan* plan) {
  std::size_t eq = item.find('=');
  if (eq == std::string::npos) return false;
  std::string key = item.substr(0, eq);
  std::string value = item.substr(eq + 1);
  std::uint64_t n = 0;
  if (key == "critical") {
    // The value is a drive letter, a colon and a code: "critical=d:2" plans code 2 for D:.
    if (value.size() < 3 || value[1] != ':') return false;
    char d = static_cast<char>(value[0] & ~0x20);
    if (d < 'A' || d > 'Z' || !parse_number(value.substr(2), &n) || n > 0xFF) return false;
    plan->critical_drive = d;
    plan->critical_code = static_cast<std::uint8_t>(n);
    return true;
  }
  if (!parse_number(value, &n)) return false;
  // The flag is needed because 0 is a real limit, under which no byte may be stored.
  if (key == "write-short-after") {
    plan->write_short_after = n;
    plan->write_short_set = true;
    return true;
  }
  if (n > 0xFFFFFFFFULL) return false;
  std::uint32_t v = static_cast<std::uint32_t>(n);
  if (key == "write-fail") plan->write_fail = v;
  else if (key == "read-fail") plan->read_fail = v;
  else if (key == "open-fail") plan->open_fail = v;
  else if (key == "create-fail") plan->create_fail = v;
  else if (key == "seek-fail") plan->seek_fail = v;
  else return false;
  return true;
}

// Counts from 1 and fails once: with fail_at 3 only the third call fails, and 0 plans no failure.
// The call is counted either way.
bool count_and_check(std::uint32_t* counter, std::uint32_t fail_at) {
  ++*counter;
  return fail_at != 0 && *counter == fail_at;
}

}  // namespace

void set_fault_plan(const FaultPlan& plan) {
  g_plan = plan;
  g_counters = FaultCounters{};
}

void clear_faults() { set_fault_plan(FaultPlan{}); }

int parse_fault_plan(const char* text, FaultPlan* plan_ret) {
  FaultPlan plan;
  int unknown = 0;
  std::string all = text == nullptr ? "" : text;
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t comma = all.find(',', start);
    if (comma == std::string::npos) comma = all.size();
    std::string item = all.substr(start, comma - start);
    if (!item.empty() && !parse_item(item, &plan)) ++unknown;
    start = comma + 1;
  }
  *plan_ret = plan;
  return unknown;
}

FaultCounters fault_counters() { return g_counters; }

bool fault_on_open() { return count_and_check(&g_counters.opens, g_plan.open_fail); }
bool fault_on_create() { return count_and_check(&g_counters.creates, g_plan.create_fail); }
bool fault_on_read() { return count_and_check(&g_counters.reads, g_plan.read_fail); }
bool fault_on_write() { return count_and_check(&g_counters.writes, g_plan.write_fail); }
bool fault_on_seek() { return count_and_check(&g_counters.seeks, g_plan.seek_fail); }

std::uint32_t fault_write_room(std::uint32_t count) {
  if (!g_plan.write_short_set) return count;
  // Must come before the unsigned subtraction, which would wrap if more than the limit were
  // already written. With a limit of 100 and 90 written, a write of 20 gets 10.
  if (g_counters.bytes_written >= g_plan.write_short_after) return 0;
  std::uint64_t room = g_plan.write_short_after - g_counters.bytes_written;
  return room < count ? static_cast<std::uint32_t>(room) : count;
}

void fault_note_written(std::uint32_t bytes) { g_counters.bytes_written += bytes; }

bool fault_critical(std::uint8_t drive, std::uint8_t* code_ret) {
  // The plan holds a letter and the caller passes a number, so 'C' matches drive 2.
  if (g_plan.critical_drive == 0 || g_plan.critical_drive - 'A' != drive) return false;
  *code_ret = g_plan.critical_code;
  return true;
}

void load_faults_from_environment() {
  // Unset leaves a plan that a test installed through the API in force.
  const char* text = std::getenv("DOS_FAULTS");
  if (text == nullptr) return;
  FaultPlan plan;
  if (parse_fault_plan(text, &plan) > 0) {
    // Name each unknown item so a mistyped plan is noticed.
    std::string all = text;
    std::size_t start = 0;
    while (start <= all.size()) {
      std::size_t comma = all.find(',', start);
      if (comma == std::string::npos) comma = all.size();
      std::string item = all.substr(start, comma - start);
      // Takes the parsed values and is thrown away; only the verdict on the item matters here.
      FaultPlan scratch;
      if (!item.empty() && !parse_item(item, &scratch))
        std::fprintf(stderr, "DOS_FAULTS: unknown item '%s' ignored\n", item.c_str());
      start = comma + 1;
    }
  }
  // The items that were understood take effect even when others were unknown.
  set_fault_plan(plan);
}

}  // namespace dos
