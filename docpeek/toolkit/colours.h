// Colour sets: four attributes per role of the screen, one table per
// display mode, and the two stacks that boxes use to install a set and
// get the previous one back.
#pragma once
#include <cstdint>

namespace docpeek {

struct ColourSet {
  std::uint8_t normal;
  std::uint8_t highlight;
  std::uint8_t marker;
  std::uint8_t fourth;
};

enum ColourSetId : std::uint8_t {
  COLOURS_VIEWER = 0,
  COLOURS_KEY_BAR = 1,
  COLOURS_DIALOG = 2,
  COLOURS_ERROR = 3,
  COLOURS_HELP = 4,
  COLOURS_LIST_MENU = 5,
};

// Display modes: 0 monochrome adapter, 1 black and white, 2 colour.
constexpr int DISPLAY_MODE_MONO = 0;
constexpr int DISPLAY_MODE_BW = 1;
constexpr int DISPLAY_MODE_COLOUR = 2;

constexpr int COLOUR_STACK_DEPTH = 11;
constexpr int ATTRIBUTE_STACK_DEPTH = 4;

// The colour state: display mode, current set and attribute, and the two
// stacks (part of the toolkit's record, toolkit_state.h).
struct SavedColourSet {
  ColourSetId id;
  std::uint8_t attribute;
};
struct SavedAttribute {
  std::uint8_t attribute;
  std::uint8_t highlight;
};
struct ColourState {
  int mode = DISPLAY_MODE_COLOUR;
  ColourSetId current = COLOURS_VIEWER;
  ColourSet set = {0x1B, 0x30, 0x1E, 0x3E};  // the viewer set in colour
  std::uint8_t attribute = 0x1B;
  SavedColourSet stack[COLOUR_STACK_DEPTH] = {};
  int depth = 0;
  SavedAttribute attributes[ATTRIBUTE_STACK_DEPTH] = {};
  int attribute_depth = 0;
};

// The table entry of a set for a display mode (modes outside 0-2 are 2).
const ColourSet& colour_set(int display_mode, ColourSetId id);

// Selects the display mode for the sets and makes the viewer set current
// (current attribute := its normal). Empties both stacks.
void select_display_mode(int display_mode);
int display_mode();

// The current set; and the attributes of its roles.
const ColourSet& current_colours();

// Saves the current set and installs `id`; the current attribute becomes
// the new set's normal. Beyond COLOUR_STACK_DEPTH the set is still
// installed but the oldest saved one is lost.
void push_colours(ColourSetId id);

// Restores the set saved by the matching push_colours and its current
// attribute; without a saved set nothing changes.
void pop_colours();

// Current attribute for the put_* operations (flushes pending output
// first when it changes).
void set_attribute(std::uint8_t attribute);
std::uint8_t current_attribute();

// Saves and restores the current attribute with the set's highlight
// (the pair) around a short drawing sequence.
void push_attribute();
void pop_attribute();

}  // namespace docpeek
