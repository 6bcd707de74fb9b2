/*
 * Keeps one colour set and one attribute current in the toolkit's shared state record, the set
 * being read from a table by display mode and screen role. A box brackets its drawing with
 * push_colours and pop_colours; push_attribute and pop_attribute bracket a shorter change inside
 * one set. Pending output is flushed before the attribute changes, so queued text does not take
 * the new colours. Select the mode first, since that empties both stacks.
 */
#include "docpeek/toolkit/colours.h"

#include "docpeek/toolkit/screen.h"
#include "docpeek/toolkit/toolkit_state.h"

namespace docpeek {
namespace {

// [mode][set]: normal, highlight, marker, fourth.
constexpr ColourSet SETS[3][6] = {
    {{0x07, 0x70, 0x0F, 0x7F}, {0x07, 0x70, 0x00, 0x00}, {0x07, 0x70, 0x0F, 0x70},
     {0x07, 0x70, 0x0F, 0x09}, {0x07, 0x70, 0x0F, 0x09}, {0x70, 0x07, 0x07, 0x00}},
    {{0x07, 0x70, 0x0F, 0x7F}, {0x07, 0x70, 0x00, 0x00}, {0x07, 0x70, 0x0F, 0x70},
     {0x07, 0x70, 0x0F, 0x7F}, {0x07, 0x70, 0x0F, 0x0F}, {0x70, 0x07, 0x07, 0x00}},
    {{0x1B, 0x30, 0x1E, 0x3E}, {0x07, 0x30, 0x00, 0x00}, {0x70, 0x30, 0x7E, 0x3E},
     {0x4F, 0x70, 0x4E, 0x7F}, {0x30, 0x0F, 0x3F, 0x3E}, {0x5F, 0x0F, 0x5E, 0x00}},
};

static_assert(SETS[2][0].normal == 0x1B && SETS[2][0].highlight == 0x30, "ColourState starts with the viewer set");

ColourState& colours() { return toolkit_state().colours; }

int clamp_mode(int mode) { return mode < 0 || mode > 2 ? 2 : mode; }

}  // namespace

const ColourSet& colour_set(int display_mode, ColourSetId id) {
  // An id past the last set falls back to the viewer set, so neither index can leave the table.
  return SETS[clamp_mode(display_mode)][id <= COLOURS_LIST_MENU ? id : 0];
}

void select_display_mode(int mode) {
  ColourState& c = colours();
  flush_output();
  c.mode = clamp_mode(mode);
  c.current = COLOURS_VIEWER;
  c.set = colour_set(c.mode, c.current);
  c.attribute = c.set.normal;
  c.depth = 0;
  c.attribute_depth = 0;
}

int display_mode() { return colours().mode; }

const ColourSet& current_colours() { return colours().set; }

void push_colours(ColourSetId id) {
  ColourState& c = colours();
  flush_output();
  // A full stack drops its oldest entry: after twelve nested pushes the twelfth pop finds nothing,
  // and the set installed by the first push stays.
  if (c.depth == COLOUR_STACK_DEPTH) {
    for (int i = 1; i < COLOUR_STACK_DEPTH; ++i) c.stack[i - 1] = c.stack[i];
    --c.depth;
  }
  c.stack[c.depth++] = SavedColourSet{c.current, c.attribute};
  c.current = id;
  c.set = colour_set(c.mode, id);
  c.attribute = c.set.normal;
}

void pop_colours() {
  ColourState& c = colours();
  if (c.depth == 0) return;
  flush_output();
  const SavedColourSet& saved = c.stack[--c.depth];
  c.current = saved.id;
  // Of the set just the id was saved, so its values are read again from the table.
  c.set = colour_set(c.mode, saved.id);
  c.attribute = saved.attribute;
}

void set_attribute(std::uint8_t attribute) {
  ColourState& c = colours();
  if (attribute == c.attribute) return;
  flush_output();
  c.attribute = attribute;
}

std::uint8_t current_attribute() { return colours().attribute; }

void push_attribute() {
  ColourState& c = colours();
  if (c.attribute_depth == ATTRIBUTE_STACK_DEPTH) return;
  c.attributes[c.attribute_depth++] = SavedAttribute{c.attribute, c.set.highlight};
}

void pop_attribute() {
  ColourState& c = colours();
  if (c.attribute_depth == 0) return;
  const SavedAttribute& saved = c.attributes[--c.attribute_depth];
  set_attribute(saved.attribute);
  // Done even when set_attribute returned early. A push_colours made since the matching
  // push_attribute must be popped first, or this alters the wrong set.
  c.set.highlight = saved.highlight;
}

}  // namespace docpeek
