#include "zok/language.h"

#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <system_error>

namespace zok {
namespace {

constexpr const char* DOMAIN = "zok";
#ifndef ZOK_LOCALE_DIR
#define ZOK_LOCALE_DIR "/usr/local/share/locale"
#endif
constexpr const char* INSTALLED_CATALOGS = ZOK_LOCALE_DIR;

bool g_selected = false;
std::string g_catalog_dir;

// The executable's ../share/locale when that directory exists, else the
// install prefix's: an installed tree and the build tree both have it
// beside bin/ and zok/, and a copied executable still finds the install.
std::string default_catalog_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    std::filesystem::path beside = exe.parent_path().parent_path() / "share" / "locale";
    if (std::filesystem::is_directory(beside, ec)) return beside.string();
  }
  return INSTALLED_CATALOGS;
}

}  // namespace

void select_language(const char* catalog_dir) {
  // Only the messages category: numbers and character classes stay as the
  // program has always had them.
  (void)std::setlocale(LC_MESSAGES, "");
  g_catalog_dir = catalog_dir != nullptr ? catalog_dir : default_catalog_dir();
  // Binding again also makes the catalog library forget translations it
  // looked up under an earlier environment.
  (void)bindtextdomain(DOMAIN, g_catalog_dir.c_str());
  (void)bind_textdomain_codeset(DOMAIN, "CP866");
  g_selected = true;
}

const char* translate(Phrase phrase) {
  if (!g_selected) select_language(nullptr);
  const char* text = dgettext(DOMAIN, phrase.key);
  // Not in the catalog: the key comes back, and the original is its CP866 form.
  return text == phrase.key ? phrase.original : text;
}

const char* help_language() {
  // The catalog names the help text that matches it.
  return translate("language\004ru"_phrase);
}

}  // namespace zok
