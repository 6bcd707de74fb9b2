// Stable aliases on real folders: an entry's DOS name depends on its host
// name alone, within a run and across runs, whatever happens beside it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dos/dirview.h"
#include "dos/error.h"
#include "dos/file.h"
#include "dos/names.h"
#include "tests/dos/test_util.h"

namespace {

using dos_test::read_all;
using dos_test::TempTree;
using NameMap = std::map<std::string, std::string>;  // host name -> DOS name

// DOS names of every entry of a folder, through the layer.
NameMap dos_names(const TempTree& tree, const std::string& dos_dir) {
  NameMap out;
  dos::FindData dta{};
  std::string pattern = dos_dir + "\\*.*";
  for (dos::Error e = dos::find_first(pattern.c_str(), dos::ATTR_DIRECTORY | dos::ATTR_HIDDEN, &dta);
       e == dos::DOS_OK; e = dos::find_next(&dta)) {
    std::string name = dta.name;
    if (name == "." || name == "..") continue;
    char host[4096];
    if (dos::host_path((dos_dir + "\\" + name).c_str(), host, sizeof host) != dos::DOS_OK) continue;
    std::string h = host;
    out[h.substr(h.rfind('/') + 1)] = name;
  }
  return out;
}

// What the rules give for the folder's host names as they are now.
NameMap rule_names(const std::string& host_dir) {
  std::vector<std::string> hosts;
  if (DIR* d = opendir(host_dir.c_str())) {
    while (dirent* de = readdir(d)) {
      std::string n = de->d_name;
      if (n != "." && n != "..") hosts.push_back(n);
    }
    closedir(d);
  }
  std::sort(hosts.begin(), hosts.end());
  std::vector<std::string> names;
  dos::assign_dos_names(dos::CODE_PAGE_866, hosts, &names);
  NameMap out;
  for (std::size_t i = 0; i < hosts.size(); ++i) out[hosts[i]] = names[i];
  return out;
}

dos::Error write_all(const std::string& path, const std::string& data) {
  dos::Handle h;
  dos::Error e = dos::create_file(path.c_str(), 0, &h);
  if (e != dos::DOS_OK) return e;
  std::uint32_t n = 0;
  e = dos::write_file(h, data.data(), static_cast<std::uint32_t>(data.size()), &n);
  dos::Error c = dos::close_file(h);
  return e != dos::DOS_OK ? e : c;
}

// Every name of `before` that still exists has the same DOS name after.
void expect_kept(const NameMap& before, const NameMap& after, const std::string& what) {
  for (const auto& [host, name] : before) {
    auto it = after.find(host);
    if (it != after.end()) {
      EXPECT_EQ(it->second, name) << what << ": " << host;
    }
  }
}

// A folder of ordinary Linux names, long ones among them.
void make_linux_folder(const TempTree& tree, const std::string& rel) {
  tree.mkdir_host(rel);
  for (const char* n : {"aspeed-lpc-ctrl.h", "aspeed-p2a-ctrl.h", "netfilter_ipv4.h", "if_ether.h",
                        "Kbuild", "README", "sched.h", "virtio_ring.h", "привет мир.txt", "日本.txt"})
    tree.write(rel + "/" + n, n);
  tree.mkdir_host(rel + "/netfilter_a");
  tree.mkdir_host(rel + "/netfilter_b");
  tree.write(rel + "/netfilter_a/x.h", "a");
  tree.write(rel + "/netfilter_b/x.h", "b");
}

TEST(StableAliases, SiblingsComingAndGoingChangeNoName) {
  struct Step {
    const char* title;
    void (*change)(const TempTree&);
  } steps[] = {
      {"add siblings outside", [](const TempTree& t) {
         t.write("lin/aspeed-abc.h", "new");
         t.write("lin/aaa first of all.h", "new");
         t.mkdir_host("lin/netfilter_0");
       }},
      {"delete siblings outside", [](const TempTree& t) {
         unlink(t.host("lin/aspeed-p2a-ctrl.h").c_str());
         unlink(t.host("lin/if_ether.h").c_str());
       }},
      {"rename a sibling outside", [](const TempTree& t) {
         rename(t.host("lin/sched.h").c_str(), t.host("lin/a-scheduler-header.h").c_str());
       }},
      {"add and delete through the layer", [](const TempTree&) {
         EXPECT_EQ(write_all("LIN\\NEW.H", "n"), dos::DOS_OK);
         EXPECT_EQ(dos::delete_file("LIN\\KBUILD"), dos::DOS_OK);
         EXPECT_EQ(dos::make_directory("LIN\\NEWDIR"), dos::DOS_OK);
       }},
      {"rename through the layer", [](const TempTree&) {
         EXPECT_EQ(dos::rename_file("LIN\\NEW.H", "LIN\\OTHER.H"), dos::DOS_OK);
       }},
  };
  TempTree tree;
  make_linux_folder(tree, "lin");
  NameMap first = dos_names(tree, "LIN");
  ASSERT_EQ(first.size(), 12u);
  EXPECT_EQ(first, rule_names(tree.host("lin")));
  for (const Step& s : steps) {
    s.change(tree);
    NameMap now = dos_names(tree, "LIN");
    expect_kept(first, now, s.title);
    // Nothing handed out earlier bends the rules here: the names are what
    // a fresh look at the folder gives.
    EXPECT_EQ(now, rule_names(tree.host("lin"))) << s.title;
    // Every name still leads to its own file.
    for (const auto& [host, name] : now) {
      struct stat st{};
      if (stat(tree.host("lin/" + host).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        EXPECT_EQ(read_all("LIN\\" + name), tree.read("lin/" + host)) << s.title << ": " << name;
      }
    }
  }
}

// Two runs of a separate program over the same tree, siblings changed
// between them, see every remaining entry under the same DOS name.
TEST(StableAliases, TheSameInTwoSeparateRuns) {
  std::string helper = std::string(ZD_BINARY_DIR) + "/tests/dos/dos_names_run";
  if (access(helper.c_str(), X_OK) != 0) GTEST_SKIP() << "helper not built: " << helper;
  TempTree tree;
  make_linux_folder(tree, "lin");
  auto run = [&]() {
    std::map<std::string, std::string> by_host;  // host path -> DOS path
    std::string cmd = "'" + helper + "' '" + tree.root() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    if (p == nullptr) return by_host;
    char line[8192];
    while (std::fgets(line, sizeof line, p) != nullptr) {
      std::string l = line;
      if (!l.empty() && l.back() == '\n') l.pop_back();
      std::size_t tab = l.find('\t');
      if (tab != std::string::npos) by_host[l.substr(tab + 1)] = l.substr(0, tab);
    }
    EXPECT_EQ(pclose(p), 0);
    return by_host;
  };
  auto first = run();
  ASSERT_EQ(first.size(), 15u);  // the folder, its 12 entries, the files of its subfolders
  EXPECT_EQ(first, run());
  tree.write("lin/aspeed-abc.h", "new");
  tree.mkdir_host("lin/netfilter_0");
  tree.write("lin/netfilter_0/x.h", "0");
  unlink(tree.host("lin/aspeed-p2a-ctrl.h").c_str());
  rename(tree.host("lin/README").c_str(), tree.host("lin/README.md").c_str());
  auto second = run();
  EXPECT_EQ(second.size(), 17u);
  for (const auto& [host, dos_path] : first) {
    auto it = second.find(host);
    if (it != second.end()) {
      EXPECT_EQ(it->second, dos_path) << host;
    }
  }
  // And in this process, which has handed out nothing yet, the same.
  for (const auto& [host, dos_path] : second) {
    std::string got;
    ASSERT_EQ(dos::host_path_to_dos(host.c_str(), &got), dos::DOS_OK) << host;
    EXPECT_EQ(got, dos_path) << host;
  }
}

TEST(StableAliases, CollidingNamesStayApartAndKeepTheirFiles) {
  // Both hash to PA~SZ2ZD.TXT (worked out by hand).
  TempTree tree;
  tree.mkdir_host("c");
  tree.write("c/pair-96086.txt", "second");
  EXPECT_EQ(dos_names(tree, "C"), (NameMap{{"pair-96086.txt", "PA~SZ2ZD.TXT"}}));
  EXPECT_EQ(read_all("C\\PA~SZ2ZD.TXT"), "second");
  // A colliding name earlier in byte order appears: the name handed out
  // stays with its file for the rest of the run; the newcomer takes the
  // continued hash.
  tree.write("c/pair-63459.txt", "first");
  NameMap both = dos_names(tree, "C");
  EXPECT_EQ(both, (NameMap{{"pair-63459.txt", "PA~SKGZS.TXT"}, {"pair-96086.txt", "PA~SZ2ZD.TXT"}}));
  EXPECT_EQ(read_all("C\\PA~SZ2ZD.TXT"), "second");
  EXPECT_EQ(read_all("C\\PA~SKGZS.TXT"), "first");
  // A fresh look (another run) goes by byte order: the first keeps it.
  dos::view_forget_all();
  TempTree other;
  other.mkdir_host("c");
  other.write("c/pair-63459.txt", "first");
  other.write("c/pair-96086.txt", "second");
  EXPECT_EQ(dos_names(other, "C"), (NameMap{{"pair-63459.txt", "PA~SZ2ZD.TXT"}, {"pair-96086.txt", "PA~0FJ7S.TXT"}}));
  EXPECT_EQ(read_all("C\\PA~SZ2ZD.TXT"), "first");
  EXPECT_EQ(read_all("C\\PA~0FJ7S.TXT"), "second");
  // Deleting one collider renames neither in this run.
  ASSERT_EQ(dos::delete_file("C\\PA~SZ2ZD.TXT"), dos::DOS_OK);
  EXPECT_EQ(dos_names(other, "C"), (NameMap{{"pair-96086.txt", "PA~0FJ7S.TXT"}}));
  EXPECT_EQ(read_all("C\\PA~0FJ7S.TXT"), "second");
}

TEST(StableAliases, DeletedAndMadeAgainGetsTheOldHostName) {
  struct Case {
    const char* title;
    const char* host;   // made outside, handed out, then deleted
    bool outside;       // deleted outside the layer instead of by delete_file
    bool by_rename;     // made again by renaming another file onto the name
  } cases[] = {
      {"long name", "aspeed-lpc-ctrl.h", false, false},
      {"long name deleted outside", "aspeed-lpc-ctrl.h", true, false},
      {"mixed-case 8.3 name", "Makefile", false, false},
      {"name the code page lacks", "日本.txt", false, false},
      {"made again by a rename", "Long Name.text", false, true},
  };
  for (const Case& c : cases) {
    TempTree tree;
    tree.write(c.host, "old");
    tree.write("tmp.tmp", "new");
    NameMap names = dos_names(tree, "C:");
    ASSERT_EQ(names.count(c.host), 1u) << c.title;
    std::string name = names[c.host];
    if (c.outside) {
      ASSERT_EQ(unlink(tree.host(c.host).c_str()), 0) << c.title;
    } else {
      ASSERT_EQ(dos::delete_file(name.c_str()), dos::DOS_OK) << c.title;
    }
    if (c.by_rename) {
      ASSERT_EQ(dos::rename_file("TMP.TMP", name.c_str()), dos::DOS_OK) << c.title;
    } else {
      ASSERT_EQ(write_all(name, "new"), dos::DOS_OK) << c.title;
    }
    EXPECT_EQ(tree.read(c.host), "new") << c.title;
    NameMap after = dos_names(tree, "C:");
    EXPECT_EQ(after[c.host], name) << c.title;
    EXPECT_EQ(after.size(), c.by_rename ? 1u : 2u) << c.title;
  }
  // A directory too.
  TempTree tree;
  tree.mkdir_host("netfilter_a");
  std::string name = dos_names(tree, "C:")["netfilter_a"];
  ASSERT_EQ(dos::remove_directory(name.c_str()), dos::DOS_OK);
  ASSERT_EQ(dos::make_directory(name.c_str()), dos::DOS_OK);
  EXPECT_TRUE(tree.exists("netfilter_a"));
  // A name never handed out is made in lower case, as any new name.
  ASSERT_EQ(write_all("ZZ~ABCDE.TXT", "x"), dos::DOS_OK);
  EXPECT_EQ(tree.read("zz~abcde.txt"), "x");
}

// A restore over case twins deletes each file and makes it again by its
// DOS name: the twin must neither take the freed name nor be written.
TEST(StableAliases, CaseTwinsDeletedAndMadeAgainKeepTheirFiles) {
  struct Case {
    const char* title;
    const char* first;   // the real 8.3 name (first in byte order)
    const char* second;  // its twin, under an alias
  } cases[] = {
      {"upper first", "xt_DSCP.h", "xt_dscp.h"},
      {"mixed case", "Makefile", "makefile"},
  };
  for (const Case& c : cases) {
    TempTree tree;
    tree.write(c.first, "first");
    tree.write(c.second, "second");
    NameMap names = dos_names(tree, "C:");
    std::string real = names[c.first], alias = names[c.second];
    ASSERT_NE(real, alias) << c.title;
    for (const std::string& name : {real, alias}) {
      const std::string& host = name == real ? c.first : c.second;
      std::string before = tree.read(host);
      ASSERT_EQ(dos::delete_file(name.c_str()), dos::DOS_OK) << c.title << ": " << name;
      EXPECT_EQ(read_all(name), "<open failed>") << c.title << ": " << name;  // not the twin
      ASSERT_EQ(write_all(name, before + " again"), dos::DOS_OK) << c.title << ": " << name;
    }
    EXPECT_EQ(tree.read(c.first), "first again") << c.title;
    EXPECT_EQ(tree.read(c.second), "second again") << c.title;
    EXPECT_EQ(dos_names(tree, "C:"), names) << c.title;
  }
}

TEST(StableAliases, WritingOverAnEntryKeepsItsHostName) {
  TempTree tree;
  tree.write("aspeed-lpc-ctrl.h", "old");
  std::string name = dos_names(tree, "C:")["aspeed-lpc-ctrl.h"];
  ASSERT_EQ(write_all(name, "new"), dos::DOS_OK);
  EXPECT_EQ(tree.read("aspeed-lpc-ctrl.h"), "new");
  EXPECT_EQ(dos_names(tree, "C:").size(), 1u);
}

}  // namespace
