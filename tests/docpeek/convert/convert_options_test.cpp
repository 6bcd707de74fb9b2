// The converter's command line: what it accepts, what it refuses, and
// which command lines go to the converter at all.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "docpeek/convert/convert_options.h"

namespace docpeek {
namespace {

// A parse with the words it points into, kept alive together.
struct Parsed {
  // options.files points into the characters of these strings, so they must stay unchanged while
  // the options are in use.
  std::vector<std::string> words;
  int result = -1;
  ConvertOptions options;
  std::string error;
};

std::unique_ptr<Parsed> parse(const std::vector<std::string>& args) {
  auto p = std::make_unique<Parsed>();
  p->words = args;
  // The program name goes in before any pointer is taken, because inserting it later would move
  // the strings and leave argv pointing at the old places.
  p->words.insert(p->words.begin(), "docpeek");
  std::vector<char*> argv;
  for (std::string& a : p->words) argv.push_back(a.data());
  // Starts as an empty text, not null, because a std::string is built from it below even when the
  // parse succeeds and reports no error.
  const char* error = "";
  const char* argument = nullptr;
  p->result = parse_convert_command_line(static_cast<int>(argv.size()), argv.data(), &p->options,
                                         &error, &argument);
  p->error = error;
  return p;
}

TEST(ConvertOptions, ModeOptionsSendTheCommandLineToTheConverter) {
  // A mode option counts wherever it stands, even after a file name. Neither --type nor --help is
  // enough by itself, and after "--" the word -t is a file name.
  const struct {
    std::vector<std::string> args;
    bool convert;
  } cases[] = {
      {{"--text", "a"}, true},       {{"-t", "a"}, true},           {{"a", "--detect"}, true},
      {{"--wrap", "-t", "a"}, true}, {{"a"}, false},                {{"--help"}, false},
      {{"--", "-t"}, false},         {{"--type=word", "a"}, false},
  };
  for (const auto& c : cases) {
    // A copy, since the cases are const and argv needs pointers to writable characters.
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "docpeek");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    std::string row;
    for (const std::string& a : c.args) row += a + " ";
    EXPECT_EQ(is_convert_command_line(static_cast<int>(argv.size()), argv.data()), c.convert)
        << "row: " << row;
  }
}

TEST(ConvertOptions, OptionsAndFilesInAnyOrder) {
  // --type takes the next word, wordstar, as its value, and a lone "-" is a file. After "--" both
  // --text and -w are files, which makes four; wrap comes from the earlier --wrap.
  auto p = parse({"a.wp", "--wrap", "-t", "--type", "wordstar", "-", "--", "--text", "-w"});
  ASSERT_EQ(p->result, PARSE_OK) << p->error;
  EXPECT_EQ(p->options.mode, CONVERT_TEXT);
  EXPECT_TRUE(p->options.wrap);
  EXPECT_EQ(p->options.reading, READ_FORCED);
  EXPECT_EQ(p->options.forced_type, VIEWER_WORDSTAR);
  ASSERT_EQ(p->options.files.size(), 4u);
  EXPECT_STREQ(p->options.files[0], "a.wp");
  EXPECT_STREQ(p->options.files[1], "-");
  EXPECT_STREQ(p->options.files[2], "--text");
  EXPECT_STREQ(p->options.files[3], "-w");

  // Two mode options together are no error; in both pairs tried here the later one decides.
  p = parse({"--text", "--detect", "x"});
  ASSERT_EQ(p->result, PARSE_OK);
  EXPECT_EQ(p->options.mode, CONVERT_DETECT);
  p = parse({"--text", "--help"});
  ASSERT_EQ(p->result, PARSE_OK);
  EXPECT_EQ(p->options.mode, CONVERT_HELP);
}

TEST(ConvertOptions, EveryTypeNameIsAccepted) {
  // Runs over the parser's own table, so a name added there is tested without a change here.
  for (std::size_t i = 0; i < TYPE_NAME_COUNT; ++i) {
    auto p = parse({"-t", std::string("--type=") + TYPE_NAMES[i].name, "f"});
    ASSERT_EQ(p->result, PARSE_OK) << "row: " << TYPE_NAMES[i].name;
    EXPECT_EQ(p->options.reading, TYPE_NAMES[i].reading) << "row: " << TYPE_NAMES[i].name;
    EXPECT_EQ(p->options.forced_type, TYPE_NAMES[i].type) << "row: " << TYPE_NAMES[i].name;
  }
  // The names --detect prints are names --type takes.
  for (int t = 0; t < VIEWER_TYPE_COUNT; ++t) {
    // Goes the other way, from type to name and back through the parser, which must return the
    // type it started from.
    const char* name = type_name(static_cast<ViewerType>(t), false);
    auto p = parse({"-t", std::string("--type=") + name, "f"});
    EXPECT_EQ(p->result, PARSE_OK) << "row: " << name;
    EXPECT_EQ(p->options.forced_type, static_cast<ViewerType>(t)) << "row: " << name;
  }
}

// The type is missing in the fifth case although a file is named, because --type is the last word
// and has nothing to take. In the last case "--" ends the options with no file after it.
TEST(ConvertOptions, BadCommandLinesAreRefused) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"-t"}, "no file named"},
      {{"-t", "--bogus", "f"}, "unknown option"},
      {{"-t", "-x", "f"}, "unknown option"},
      {{"-t", "--type=wordprocessor", "f"}, "unknown document type"},
      {{"-t", "f", "--type"}, "option needs a type"},
      {{"--detect", "--"}, "no file named"},
  };
  for (const auto& c : cases) {
    auto p = parse(c.args);
    std::string row;
    for (const std::string& a : c.args) row += a + " ";
    EXPECT_EQ(p->result, PARSE_EUSAGE) << "row: " << row;
    EXPECT_EQ(p->error, c.error) << "row: " << row;
  }
}

}  // namespace
}  // namespace docpeek
