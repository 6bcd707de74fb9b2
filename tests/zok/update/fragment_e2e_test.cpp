// Archives split into fragments: the cut of a file at a full fragment, its
// continuation, the questions for the next fragment's directory, and the
// update of one fragment of a set.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/zok/update/update_test_fixture.h"

namespace update_test {
namespace {

using zok::RECORD_CONTINUED;

class Fragments : public UpdateTest {
 protected:
  // Host names of arc.zok, arc.001, ... that exist in `where`.
  std::vector<std::string> fragment_files(const std::string& where) {
    std::vector<std::string> names;
    for (int n = 0; n < 100; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, n == 0 ? "arc.zok" : "arc.%03d", n);
      if (!file_exists(where + "/" + name)) break;
      names.push_back(name);
    }
    return names;
  }

  // Reads every piece of `path` in the set and checks that the pieces
  // follow each other; returns the data put together.
  std::string whole_file(const std::vector<ArchiveView>& set, const std::string& path) {
    std::string data;
    bool open = false;
    for (std::size_t k = 0; k < set.size(); ++k) {
      for (const ViewRecord& r : set[k].records) {
        if (r.path != path) continue;
        EXPECT_EQ(r.rec.piece_offset, data.size()) << path << " in fragment " << k;
        EXPECT_EQ(open, r.rec.piece_offset != 0) << path << " in fragment " << k;
        data += r.data;
        open = (r.rec.flags & RECORD_CONTINUED) != 0;
      }
    }
    EXPECT_FALSE(open) << path << " never ends";
    return data;
  }

  std::vector<ArchiveView> read_set(const std::string& where, const std::string& password = "") {
    std::vector<ArchiveView> set;
    std::vector<std::string> names = fragment_files(where);
    for (std::size_t k = 0; k < names.size(); ++k) {
      ArchiveView v = read_archive(where + "/" + names[k], password);
      EXPECT_TRUE(v.ok) << names[k] << ": " << v.error;
      EXPECT_EQ(v.header.fragment, k) << names[k];
      EXPECT_EQ(v.more_fragments(), k + 1 < names.size()) << names[k];
      set.push_back(v);
    }
    return set;
  }
};

TEST_F(Fragments, FileLargerThanAFragmentIsCutAndContinued) {
  std::string big = make_bytes(21, 30000, false);
  put("big.bin", big);
  put("note.txt", "a small file before it\n");
  RunResult r = zok({"a", "ARC", "/f10", "/y"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<ArchiveView> set = read_set(dir);
  ASSERT_GE(set.size(), 3u);
  for (std::size_t k = 0; k < set.size(); ++k) EXPECT_LE(set[k].file_size, 10240u) << k;
  EXPECT_TRUE(whole_file(set, "BIG.BIN") == big);
  // The first piece ends the first fragment, and message 28 says where the
  // next one starts.
  const ViewRecord& first = set[0].records.back();
  ASSERT_EQ(first.path, "BIG.BIN");
  EXPECT_EQ(first.rec.flags & RECORD_CONTINUED, RECORD_CONTINUED);
  std::string line = "Фрагмент ARC.ZOK завершен файлом BIG.BIN(" + std::to_string(first.rec.length) + ")";
  EXPECT_TRUE(contains(r.out, line)) << r.out;
  EXPECT_TRUE(contains(r.out, "Создание фрагмента C:\\ARC.001")) << r.out;
  EXPECT_EQ(set[1].records.size(), 1u);
  EXPECT_EQ(set[1].records[0].rec.piece_offset, first.rec.length);
}

TEST_F(Fragments, StoredMethodCutsExactlyAtTheLimit) {
  std::string big = make_bytes(22, 25000, false);
  put("big.bin", big);
  ok({"a", "ARC", "/f10", "/y", "/m4"});
  std::vector<ArchiveView> set = read_set(dir);
  ASSERT_GE(set.size(), 3u);
  EXPECT_TRUE(whole_file(set, "BIG.BIN") == big);
  for (const ArchiveView& v : set) {
    for (const ViewRecord& r : v.records) EXPECT_EQ(r.rec.block_stored, r.rec.length);
  }
}

TEST_F(Fragments, ManyFilesSpreadOverFragmentsKeepTheirData) {
  for (int i = 0; i < 12; ++i) put("f" + std::to_string(i) + ".dat", make_bytes(30 + i, 2500 + 331 * i, false));
  ok({"a", "ARC", "/f10", "/y", "/u3"});
  std::vector<ArchiveView> set = read_set(dir);
  ASSERT_GE(set.size(), 3u);
  for (int i = 0; i < 12; ++i) {
    std::string name = "f" + std::to_string(i) + ".dat";
    std::string path = "F" + std::to_string(i) + ".DAT";
    EXPECT_TRUE(whole_file(set, path) == read_file(dir + "/" + name)) << path;
  }
}

// Rebuilding an archive into fragments cuts old blocks: the next fragment
// decodes such a block again from its start and drops what was stored.
TEST_F(Fragments, RebuildIntoFragmentsResumesCutOldBlocks) {
  struct Row {
    const char* name;
    const char* block_switch;              // of the original archive
    std::vector<std::string> command;      // the rebuild
    const char* password;                  // of the result
    const char* dropped;                   // member that must be gone, or ""
  } rows[] = {
      {"Y, small blocks", "/u3", {"y", "ARC", "/f10", "/y"}, "", ""},
      {"Y, large blocks", "/u2", {"y", "ARC", "/f10", "/y"}, "", ""},
      {"Y, one block", "/u1", {"y", "ARC", "/f10", "/y"}, "", ""},
      {"Y with a password", "/u2", {"y", "ARC", "/f10", "/y", "/g=PW"}, "PW", ""},
      {"Y to stored", "/u3", {"y", "ARC", "/f10", "/y", "/m4"}, "", ""},
      {"D of one member", "/u3", {"d", "ARC", "M3.TXT", "/f10", "/y"}, "", "M3.TXT"},
      {"U with a newer file", "/u2", {"u", "ARC", "/f10", "/y"}, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    remove_tree(dir);
    dir = make_scratch();
    for (int i = 0; i < 9; ++i) put("m" + std::to_string(i) + ".txt", make_bytes(100 + i, 4000 + 3100 * i, i % 2 == 0));
    ok({"a", "ARC", row.block_switch});
    put("m5.txt", make_bytes(200, 9000, true), BASE_TIME + 100);
    ok(row.command);
    std::vector<ArchiveView> set = read_set(dir, row.password);
    ASSERT_GE(set.size(), 3u);
    for (std::size_t k = 0; k < set.size(); ++k) EXPECT_LE(set[k].file_size, 10240u) << k;
    for (int i = 0; i < 9; ++i) {
      std::string path = "M" + std::to_string(i) + ".TXT";
      if (path == row.dropped) {
        for (const ArchiveView& v : set) EXPECT_EQ(v.find(path), nullptr);
        continue;
      }
      std::string want = read_file(dir + "/m" + std::to_string(i) + ".txt");
      if (path == "M5.TXT" && row.command[0] != "u") want = make_bytes(105, 4000 + 3100 * 5, false);
      EXPECT_TRUE(whole_file(set, path) == want) << path;
    }
    for (const auto& [name, data] : read_tree(dir)) EXPECT_NE(name.rfind("zoktemp", 0), 0u) << name;
  }
}

// With the work directory on another drive, the finished copies are copied
// into the archive's directory.
TEST_F(Fragments, WorkDirectoryOnAnotherDriveIsCopiedIntoPlace) {
  for (int i = 0; i < 4; ++i) put("m" + std::to_string(i) + ".txt", make_bytes(300 + i, 9000, false));
  ok({"a", "ARC"});
  mkdir((dir + "/work").c_str(), 0755);
  RunOptions o;
  o.drives = "C=" + dir + ";D=" + dir + "/work";
  RunResult r = zok({"y", "ARC", "/wD:", "/f10", "/y"}, o);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Создание архива C:\\ARC.ZOK")) << r.out;
  EXPECT_TRUE(read_tree(dir + "/work").empty());
  std::vector<ArchiveView> set = read_set(dir);
  ASSERT_GE(set.size(), 3u);
  for (int i = 0; i < 4; ++i) {
    std::string path = "M" + std::to_string(i) + ".TXT";
    EXPECT_TRUE(whole_file(set, path) == read_file(dir + "/m" + std::to_string(i) + ".txt")) << path;
  }
}

// A catalog counts its records in 16 bits: a file with that many records
// ends as if it were full, and the rest goes on in the next fragment.
TEST_F(Fragments, FragmentEndsAtTheMostRecordsACatalogCounts) {
  const int files = 65536 + 3;
  for (int d = 0; d < 256; ++d) {
    std::string sub = dir + "/d" + std::to_string(d);
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    for (int f = 0; f < files / 256 + 1 && d * 257 + f < files; ++f) {
      FILE* out = std::fopen((sub + "/f" + std::to_string(f)).c_str(), "wb");
      ASSERT_NE(out, nullptr);
      std::fputc('a' + f % 26, out);
      std::fclose(out);
    }
  }
  RunResult r = zok({"a", "ARC", "/r", "/y"});
  ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
  // The count of the run is not cut to 16 bits.
  EXPECT_TRUE(contains(r.out, "Обработано " + std::to_string(files) + " файлов"))
      << r.out.substr(r.out.size() > 500 ? r.out.size() - 500 : 0);
  RunResult listed = zok({"l", "ARC", "/y"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_TRUE(contains(listed.out, std::to_string(files) + " файлов"))
      << listed.out.substr(listed.out.size() > 500 ? listed.out.size() - 500 : 0);
  std::vector<ArchiveView> set = read_set(dir);
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[0].records.size(), 65535u);
  EXPECT_TRUE(set[0].more_fragments());
  EXPECT_EQ(set[1].records.size(), static_cast<std::size_t>(files) - 65535u);
  EXPECT_EQ(set[1].records[0].rec.piece_offset, 0u);
}

// Fragment names have three digits: the run ends before a thousandth
// fragment would take the first one's name.
TEST_F(Fragments, NoThousandthFragment) {
  put("big.bin", make_bytes(28, 9500000, false));
  RunResult r = zok({"a", "ARC", "/f10", "/y", "/m4"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.out, "Превышено число фрагментов архива C:\\ARC.ZOK")) << r.out.substr(r.out.size() - 500);
  ArchiveView first = view("arc.zok");
  EXPECT_EQ(first.header.fragment, 0);
  EXPECT_TRUE(file_exists(dir + "/arc.999"));
}

// Each limit of the format is reported by what it is, not as an error of
// some file: the run's text names the cause and the status stays as it was.
TEST_F(Fragments, EachLimitIsReportedByItsCause) {
  struct Row {
    const char* what;
    std::function<bool(const std::string&)> prepare;  // in the scratch dir; false: not here
    std::vector<std::string> args;
    int status;
    std::string shown;      // consecutive output text naming the cause
    std::string not_shown;  // the misleading text shown before
  };
  const std::vector<Row> rows = {
      {"a thousandth fragment",
       [](const std::string& where) {
         write_file(where + "/big.bin", make_bytes(28, 9500000, false), BASE_TIME);
         return true;
       },
       {"a", "ARC", "/f10", "/y", "/m4"}, 2, "Превышено число фрагментов архива C:\\ARC.ZOK\n",
       "Ошибка при создании файла"},
      {"a file of 4 GiB",
       [](const std::string& where) {
         write_file(where + "/small.txt", "small\n", BASE_TIME);
         std::string huge = where + "/huge.bin";
         FILE* f = std::fopen(huge.c_str(), "wb");
         if (f == nullptr) return false;
         std::fclose(f);
         return truncate(huge.c_str(), 4294967296LL) == 0;
       },
       {"a", "ARC"}, 1, "Файл HUGE.BIN слишком велик для архива\n", "Ошибка в файле"},
      {"a file of 65535 records",
       [](const std::string& where) {
         for (int d = 0; d < 256; ++d) {
           std::string sub = where + "/d" + std::to_string(d);
           if (mkdir(sub.c_str(), 0755) != 0) return false;
           for (int f = 0; f < 257; ++f) {
             FILE* out = std::fopen((sub + "/f" + std::to_string(f)).c_str(), "wb");
             if (out == nullptr) return false;
             std::fputc('a', out);
             std::fclose(out);
           }
         }
         return true;
       },
       {"a", "ARC", "/r", "/y"}, 0, "В файле архива не более 65535 записей\nФрагмент ARC.ZOK завершен файлом ",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    remove_tree(dir);
    dir = make_scratch();
    ASSERT_FALSE(dir.empty());
    if (!row.prepare(dir)) {
      std::printf("skipped: %s cannot be made here\n", row.what);
      continue;
    }
    RunResult r = zok(row.args);
    std::string tail = r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
    EXPECT_EQ(r.status, row.status) << tail;
    EXPECT_TRUE(contains(r.out, row.shown)) << tail;
    if (!row.not_shown.empty()) {
      EXPECT_FALSE(contains(r.out, row.not_shown)) << tail;
    }
  }
}

TEST_F(Fragments, UpdatingAMiddleFragmentKeepsItChainedAndWhole) {
  put("big.bin", make_bytes(23, 40000, false));
  ok({"a", "ARC", "/f10", "/y"});
  std::vector<std::string> before = fragment_files(dir);
  ASSERT_GE(before.size(), 3u);
  std::string third = read_file(dir + "/arc.002");
  put("new.bin", make_bytes(24, 30000, false));
  RunResult r = zok({"a", "ARC.001", "NEW.BIN", "/f10", "/y"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Обновление фрагмента")) << r.out;
  ArchiveView middle = view("arc.001");
  EXPECT_TRUE(middle.more_fragments());
  EXPECT_EQ(middle.header.fragment, 1);
  EXPECT_GT(middle.file_size, 10240u);  // never split further
  const ViewRecord* n = middle.find("NEW.BIN");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->rec.flags & RECORD_CONTINUED, 0);
  EXPECT_TRUE(n->data == read_file(dir + "/new.bin"));
  // The piece of BIG.BIN it holds is still there, at its offset.
  const ViewRecord* piece = middle.find("BIG.BIN");
  ASSERT_NE(piece, nullptr);
  EXPECT_GT(piece->rec.piece_offset, 0u);
  EXPECT_TRUE(read_file(dir + "/arc.002") == third);
  EXPECT_EQ(fragment_files(dir), before);
}

TEST_F(Fragments, QuestionForTheNextFragmentAndTheYesSwitch) {
  struct Row {
    const char* yes;         // the /y switch, or nullptr
    int status;
    bool asked;              // the next-fragment question was shown
    const char* made;        // a file the run must leave, or nullptr
    const char* not_made;    // a file it must not, or nullptr
  };
  const Row rows[] = {
      // Without /y the first question meets the end of input, which ends
      // the run after the first fragment.
      {nullptr, 2, true, "/arc.zok", "/arc.001"},
      {"/y", 0, false, "/arc.002", nullptr},
      // /yf presets only the fragment answer.
      {"/yf", 0, false, "/arc.002", nullptr},
  };
  for (const Row& r : rows) {
    remove_tree(dir);
    dir = make_scratch();
    put("big.bin", make_bytes(25, 30000, false));
    std::vector<std::string> args = {"a", "ARC", "/f10"};
    if (r.yes != nullptr) args.push_back(r.yes);
    RunResult run = zok(args);
    const char* row = r.yes != nullptr ? r.yes : "(no /y)";
    EXPECT_EQ(run.status, r.status) << row << ": " << run.out;
    if (r.asked) {
      EXPECT_TRUE(contains(run.out, "Cоздать следующий фрагмент в каталоге C:\\ ?")) << row << ": " << run.out;
    } else {
      EXPECT_FALSE(contains(run.out, "фрагмент в каталоге")) << row << ": " << run.out;
    }
    if (r.made != nullptr) {
      EXPECT_TRUE(file_exists(dir + r.made)) << row;
    }
    if (r.not_made != nullptr) {
      EXPECT_FALSE(file_exists(dir + r.not_made)) << row;
    }
  }
}

TEST_F(Fragments, AnotherDriveTakesTheNextFragments) {
  std::string big = make_bytes(26, 30000, false);
  put("big.bin", big);
  mkdir((dir + "/floppy").c_str(), 0755);
  RunOptions o;
  o.drives = "C=" + dir + ";A=" + dir + "/floppy";
  o.input = "НA:\nДДДДДДДДДДДД";
  RunResult r = zok({"a", "ARC", "/f10"}, o);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Введите имя другого диска/каталога")) << r.out;
  EXPECT_TRUE(contains(r.out, "Cоздать следующий фрагмент в каталоге A:\\ ?")) << r.out;
  EXPECT_TRUE(file_exists(dir + "/arc.zok"));
  EXPECT_FALSE(file_exists(dir + "/arc.001"));
  ASSERT_TRUE(file_exists(dir + "/floppy/arc.001"));
  ASSERT_TRUE(file_exists(dir + "/floppy/arc.002"));
  // Put together again, the set holds the file.
  std::vector<ArchiveView> set;
  set.push_back(view("arc.zok"));
  for (int n = 1; n < 100; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "arc.%03d", n);
    if (!file_exists(dir + "/floppy/" + name)) break;
    set.push_back(read_archive(dir + "/floppy/" + name));
    EXPECT_TRUE(set.back().ok) << name << ": " << set.back().error;
  }
  EXPECT_FALSE(set.back().more_fragments());
  std::string data;
  for (const ArchiveView& v : set)
    for (const ViewRecord& rec : v.records) data += rec.data;
  EXPECT_TRUE(data == big);
}

TEST_F(Fragments, ExistingNextFragmentIsOverwrittenOnlyWhenAllowed) {
  put("big.bin", make_bytes(27, 30000, false));
  put("arc.001", "an old file in the way");
  // Н at the overwrite question, then ВН: back to the directory question,
  // where З ends the run; the file in the way stays.
  RunOptions keep;
  keep.input = "ДНДЗ";
  RunResult r = zok({"a", "ARC", "/f10"}, keep);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_TRUE(contains(r.out, "C:\\ARC.001 уже существует")) << r.out;
  EXPECT_EQ(read_file(dir + "/arc.001"), "an old file in the way");

  remove_tree(dir);
  dir = make_scratch();
  put("big.bin", make_bytes(27, 30000, false));
  put("arc.001", "an old file in the way");
  ok({"a", "ARC", "/f10", "/y"});
  ArchiveView second = view("arc.001");
  EXPECT_EQ(second.header.fragment, 1);
}

}  // namespace
}  // namespace update_test
