// Real documents through docpeek --text: each of the 25 converts, and the
// output holds the words of its reference text (where it has one), in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/docpeek/sample_words.h"
#include "tests/docpeek/convert/convert_test_util.h"

namespace docpeek {
namespace {

using docpeek_test::words_in_order;
using docpeek_test::words_of;

const std::string SAMPLES = std::string(ZD_SHARED_DIR) + "/samples/docs/";



struct Sample {
  const char* file;
  // The type to force where detection cannot tell (files without a
  // signature), "" for detection.
  const char* type;
  // Reference words the filter cannot show, with why.
  const char* allowed_missing = "";
};

const Sample SAMPLE_FILES[] = {
    {"wp5/fc_testWordPerfect_50.doc", ""},
    {"wp5/fc_testWordPerfect_51_52.doc", ""},
    {"wp5/ap_corel-wordperfect-5.0.wp", ""},
    {"wp5/ap_corel-wordperfect-5.1.wp", ""},
    // A 6.x body behind the 5.x signature: its codes are not 5.x codes, but
    // the Word filter, which drops control bytes, shows its text.
    {"wp5/fc_testWordPerfect_6_61.wpd", "word"},
    // No reference text: converted, words not compared.
    {"wp5/ap_corel-wordperfect-5.1-far-east.wp", ""},
    {"wp4/fc_testWordPerfect_42.doc", "wordperfect"},
    {"wp4/ap_corel-wordperfect-4.2.wp", "wordperfect"},
    {"wordstar/ws4_SAMPLE.WS", ""},
    {"wordstar/ws4_NEST.WS", ""},
    {"wordstar/ws4_WORDSTAR.WS", "wordstar"},
    {"wordstar/ws4_CENTER.WS", "wordstar"},
    {"wordstar/ws4_BOLD.WS", "wordstar"},
    {"wordstar/ws4_UNDERLN.WS", "wordstar"},
    // A chart object named outside the text area.
    {"works/wps_Works200A_DOS_SIMPLE.WPS", "", "include SIMPLE WKS Chart1"},
    {"works/wps_Works200A_DOS_LANDSCAP.WPS", ""},
    // Header, footer, footnotes and a bookmark name lie outside the text area.
    {"works/wps_Works200A_DOS_VARIOUS.WPS", "",
     "This is the header This is the footer This is the header This is the footer "
     "1 1 This is numbered footnote 1 X X This is footnote letter X namebookmark1"},
    {"works/wps_Works200A_DOS_BLANK.WPS", ""},
    {"works/wps_Works30Win_export_WorksDOS_various.wps", ""},
    {"works/ap_microsoft-works-word-processor-4.0.wps", "word"},
    {"write/wps_Works30Win_export_Write30_various.wri", ""},
    {"write/wps_Works30Win_export_Write31_various.wri", ""},
    {"write/fc_testWindowsWrite.wri", ""},
    {"word/fc_NEWSSLID.DOC", "word"},
    // The non-breaking hyphen is a control byte, dropped: the two words join.
    {"word/wps_Works30Win_export_WinWord20_various.doc", "word", "non breaking"},
};

TEST(ConvertSamples, OutputHoldsTheReferenceWordsInOrder) {
  if (!std::filesystem::exists(SAMPLES))
    GTEST_SKIP() << "the sample documents are not here: " << SAMPLES << " is absent";
  int compared = 0;
  for (const Sample& s : SAMPLE_FILES) {
    const std::string path = SAMPLES + s.file;
    const std::string ref_path = path + ".ref.txt";
    ASSERT_TRUE(std::filesystem::exists(path)) << "row: " << s.file;
    std::vector<std::string> args = {"--text", path};
    if (s.type[0] != '\0') args.push_back(std::string("--type=") + s.type);
    test::RunResult r = test::run_docpeek(args);
    EXPECT_EQ(r.status, 0) << "row: " << s.file << ": " << r.err;
    if (!std::filesystem::exists(ref_path)) {
      EXPECT_FALSE(words_of(r.out).empty()) << "row: " << s.file;
      continue;
    }
    const std::vector<std::string> ref = words_of(test::read_file(ref_path));
    std::vector<std::string> allowed = words_of(s.allowed_missing);
    std::string unexpected;
    std::vector<std::string> missing;
    words_in_order(ref, words_of(r.out), &missing);
    for (const std::string& w : missing) {
      auto it = std::find(allowed.begin(), allowed.end(), w);
      if (it == allowed.end()) unexpected += w + " ";
      else allowed.erase(it);
    }
    EXPECT_EQ(unexpected, "") << "row: " << s.file;
    ++compared;
  }
  EXPECT_EQ(compared, 24);
}

}  // namespace
}  // namespace docpeek
