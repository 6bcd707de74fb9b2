/*
 * Holds a pointer, never null, to the record that callers share; a record handed in must outlive
 * its use.
 */
#include "docpeek/toolkit/toolkit_state.h"

namespace docpeek {
namespace {

ToolkitState own_state;
ToolkitState* in_use = &own_state;

}  // namespace

ToolkitState& toolkit_state() { return *in_use; }

void use_toolkit_state(ToolkitState* state) { in_use = state != nullptr ? state : &own_state; }

}  // namespace docpeek
