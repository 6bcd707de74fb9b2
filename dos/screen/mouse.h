// Mouse driver (interrupt 33h) over the terminal's mouse reports.
//
// Positions are in pixels, the cell's column and row times 8. The driver
// keeps its own show counter (hidden after reset; visible while it is 0)
// and draws the text cursor on the screen as (cell AND screen mask) XOR
// cursor mask, so the default masks invert the cell's attribute.
#pragma once
#include <cstdint>

namespace dos {

// 00h: resets the driver: cursor hidden (counter -1) at the screen's
// centre, default text masks (FFFFh, 7700h), full ranges. Returns whether
// a mouse is present (the terminal reports the mouse); *buttons_ret := 2.
bool mouse_reset(std::uint16_t* buttons_ret = nullptr);

// 01h / 02h: show (counter + 1, visible at 0) and hide (counter - 1).
void mouse_show();
void mouse_hide();

// 03h: position in pixels and the buttons held (bit 0 left, bit 1 right,
// bit 2 middle; left and right together give 3).
void mouse_get_state(std::uint16_t* x_ret, std::uint16_t* y_ret, std::uint16_t* buttons_ret);

// 08h: vertical range in pixels; the position is kept inside it.
void mouse_set_vertical_range(std::uint16_t min_y, std::uint16_t max_y);

// 0Ah with BX = 0: software text cursor masks.
void mouse_set_text_cursor(std::uint16_t screen_mask, std::uint16_t cursor_mask);

// Wheel steps turned since the last call, taken out: negative towards the
// top of a document (wheel up), positive towards its end (wheel down).
int mouse_take_wheel();

// The driver's show counter (for tests and the backend).
int mouse_show_counter();

}  // namespace dos
