// Real documents: each opens with the type its bytes give and shows the
// words of its reference text, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "docpeek/viewer/detect.h"
#include "docpeek/viewer/display_line.h"
#include "tests/docpeek/sample_words.h"
#include "tests/docpeek/viewer/viewer_test_util.h"

namespace docpeek {
namespace {

using docpeek_test::words_in_order;
using docpeek_test::words_of;


std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}


struct Sample {
  const char* file;
  ViewerType type;
  // Reference words the filter cannot show, with why; nullptr: the words
  // are not compared at all.
  const char* allowed_missing = "";
};

const Sample SAMPLE_FILES[] = {
    {"wp5/fc_testWordPerfect_50.doc", VIEWER_WORDPERFECT5},
    {"wp5/fc_testWordPerfect_51_52.doc", VIEWER_WORDPERFECT5},
    // A 6.x body behind the 5.x signature: its codes are not 5.x codes.
    {"wp5/fc_testWordPerfect_6_61.wpd", VIEWER_WORDPERFECT5, nullptr},
    {"wp5/ap_corel-wordperfect-5.0.wp", VIEWER_WORDPERFECT5},
    {"wp5/ap_corel-wordperfect-5.1.wp", VIEWER_WORDPERFECT5},
    {"wp5/ap_corel-wordperfect-5.1-far-east.wp", VIEWER_WORDPERFECT5},
    {"wp4/fc_testWordPerfect_42.doc", VIEWER_TEXT},
    {"wp4/ap_corel-wordperfect-4.2.wp", VIEWER_TEXT},
    {"wordstar/ws4_SAMPLE.WS", VIEWER_WORDSTAR},
    {"wordstar/ws4_NEST.WS", VIEWER_WORDSTAR},
    {"wordstar/ws4_WORDSTAR.WS", VIEWER_TEXT},
    {"wordstar/ws4_CENTER.WS", VIEWER_TEXT},
    {"wordstar/ws4_BOLD.WS", VIEWER_TEXT},
    {"wordstar/ws4_UNDERLN.WS", VIEWER_TEXT},
    // A chart object named outside the text area.
    {"works/wps_Works200A_DOS_SIMPLE.WPS", VIEWER_WORD, "include SIMPLE WKS Chart1"},
    {"works/wps_Works200A_DOS_LANDSCAP.WPS", VIEWER_WORD},
    // Header, footer, footnotes and a bookmark name lie outside the text area.
    {"works/wps_Works200A_DOS_VARIOUS.WPS", VIEWER_WORD,
     "This is the header This is the footer This is the header This is the footer "
     "1 1 This is numbered footnote 1 X X This is footnote letter X namebookmark1"},
    {"works/wps_Works200A_DOS_BLANK.WPS", VIEWER_WORD},
    {"works/wps_Works30Win_export_WorksDOS_various.wps", VIEWER_WORD},
    {"works/ap_microsoft-works-word-processor-4.0.wps", VIEWER_TEXT},
    {"write/wps_Works30Win_export_Write30_various.wri", VIEWER_WORD},
    {"write/wps_Works30Win_export_Write31_various.wri", VIEWER_WORD},
    {"write/fc_testWindowsWrite.wri", VIEWER_WORD},
    {"word/fc_NEWSSLID.DOC", VIEWER_TEXT},
    // The non-breaking hyphen is a control byte, dropped: the two words join.
    {"word/wps_Works30Win_export_WinWord20_various.doc", VIEWER_TEXT, "non breaking"},
};

// Display lines of a document under a type (as the menu would set it).
std::vector<std::string> lines_as(Viewer* viewer, ViewerType type) {
  Document* doc = &viewer->doc;
  doc->type = type;
  if (type == doc->detected_type) {
    doc->text_start = doc->detected_start;
    doc->text_end = doc->detected_end;
  } else {
    doc->text_start = 0;
    doc->text_end = doc->file_size;
  }
  doc->wrap = !(type == VIEWER_WORDPERFECT4 || type == VIEWER_WORDSTAR);
  doc->line_width = doc->wrap ? LINE_WIDTH_WRAP : LINE_WIDTH_NOWRAP;
  doc->block_index = 0;
  reader_move(&doc->reader, doc->text_start);
  return test::read_lines(doc);
}


TEST(Samples, OpenWithTheirTypeAndShowTheirWords) {
  const std::string SAMPLES = test::sample_documents_dir();
  if (SAMPLES.empty()) GTEST_SKIP() << "needs the sample documents in " ZD_SHARED_DIR "/samples/docs (absent here)";
  test::TempDrive drive;
  for (const Sample& s : SAMPLE_FILES) {
    std::string bytes = slurp(SAMPLES + s.file);
    ASSERT_FALSE(bytes.empty()) << s.file;
    auto viewer = test::make_viewer();
    test::open_as(viewer.get(), drive, bytes, VIEWER_TEXT, "SAMPLE.DOC");
    detect_document(&viewer->doc);
    EXPECT_EQ(viewer->doc.type, s.type) << "row: " << s.file;

    std::string ref_path = SAMPLES + s.file + ".ref.txt";
    if (!std::filesystem::exists(ref_path) || s.allowed_missing == nullptr) {
      reader_close(&viewer->doc.reader);
      continue;
    }
    std::vector<std::string> ref = words_of(slurp(ref_path));
    // The words must show under the document's own filter: the detected
    // one when its signature names the format, else the menu's choice for
    // the folder's word processor.
    ViewerType filter = s.type;
    std::string file = s.file;
    if (s.type == VIEWER_TEXT) {
      if (file.rfind("wp4/", 0) == 0) filter = VIEWER_WORDPERFECT4;
      if (file.rfind("wordstar/", 0) == 0) filter = VIEWER_WORDSTAR;
      if (file.rfind("works/", 0) == 0 || file.rfind("word/", 0) == 0) filter = VIEWER_WORD;
    }
    std::string shown_text;
    for (const std::string& l : lines_as(viewer.get(), filter)) shown_text += l + "\n";
    std::vector<std::string> shown = words_of(shown_text);
    std::vector<std::string> missing;
    std::size_t found = words_in_order(ref, shown, &missing);
    std::vector<std::string> allowed = words_of(s.allowed_missing);
    std::string unexpected;
    for (const std::string& w : missing) {
      auto it = std::find(allowed.begin(), allowed.end(), w);
      if (it == allowed.end()) unexpected += w + " ";
      else allowed.erase(it);
    }
    EXPECT_EQ(unexpected, "") << "row: " << s.file << ": " << found << " of " << ref.size()
                              << " words shown in order";
    if (!ref.empty()) {
      EXPECT_GT(found, 0u) << "row: " << s.file;
    }
    reader_close(&viewer->doc.reader);
  }
}

}  // namespace
}  // namespace docpeek
