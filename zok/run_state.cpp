#include "zok/run_state.h"

#include <cstring>

#include "zok/archive_open.h"
#include "zok/blocks.h"
#include "zok/cmdline.h"
#include "zok/extract.h"
#include "zok/update.h"
#include "zok/update_file.h"
#include "zok/select.h"

namespace zok {

RunState g_run;

void reset_run_state() {
  std::memset(&g_run, 0, sizeof g_run);
  g_unfinished = UnfinishedOutput{};
  reset_console();
  g_run.fragment_read = -1;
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
  free_interned();
}

void note_problem() {
  if (g_run.exit_status < EXIT_PROBLEM) g_run.exit_status = EXIT_PROBLEM;
}

}  // namespace zok
