/*
 * Hands the reset and the release of the run's shared records to the units that keep them.
 * Resetting overwrites pointers without freeing, so between runs in one process release_run_memory
 * comes first.
 */
#include "zok/run_state.h"

#include <cstring>

#include "zok/archive_open.h"
#include "zok/blocks.h"
#include "zok/driver.h"
#include "zok/cmdline.h"
#include "zok/extract.h"
#include "zok/update.h"
#include "zok/update_file.h"
#include "zok/select.h"

namespace zok {

void reset_run_state() {
  reset_driver();
  reset_reading_archive();
  g_unfinished = UnfinishedOutput{};
  reset_console();
  reset_output_files();
  reset_selection();
  reset_options();
}

void release_run_memory() {
  close_archive();
  release_extraction();
  abandon_block(&g_update.w);
  abandon_block(&g_update.r);
  free_selection();
  free_entry_list(g_selection.new_files);
  g_selection.new_files = nullptr;
  free_entry_list(g_selection.replacements);
  g_selection.replacements = nullptr;
  free_entry_list(g_output.catalog);
  g_output.catalog = nullptr;
  // Last, because the patterns freed above point at interned directories.
  free_interned();
}

}  // namespace zok
