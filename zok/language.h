// The language zok speaks: its Russian originals, or their translation
// from a message catalog chosen by the user's locale.
//
// Every text that zok shows is written in the source once, in Russian, as
// a UTF-8 literal. That literal is the catalog's key; its code page 866
// bytes, made at compile time, are what the program shows when no catalog
// translates it. The catalog is chosen by the usual rules of the host's
// message catalogs (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG): the C and
// POSIX locales, Russian locales and languages without a catalog keep the
// originals. Translations come out in code page 866, like the originals.
//
//   const char* shown = "Длина"_tr;             // translated where it is used
//   constexpr Phrase p = "Длина"_phrase;        // kept in a table ...
//   const char* later = translate(p);           // ... translated when shown
//
// A key may carry a context, "answer\004Д": the part before the \004 tells
// two uses of one text apart in the catalog and is never shown.
//
// Catalogs are looked for beside the executable first (its directory's
// ../share/locale: the install tree, and the build tree, where the build
// puts them), then under the install prefix the program was built for.
#pragma once
#include <cstddef>

#include "zok/cp866.h"

namespace zok {

// A translatable text: the catalog key (UTF-8, maybe with a context) and
// the CP866 original without the context.
struct Phrase {
  const char* key;
  const char* original;
};

template <std::size_t N>
struct PhraseText {
  char key[N] = {};
  char original[N] = {};

  consteval PhraseText(const char (&utf8)[N]) {
    for (std::size_t i = 0; i < N; ++i) key[i] = utf8[i];
    Cp866Text<N> all(utf8);
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.length; ++i)
      if (all.text[i] == '\004') start = i + 1;
    for (std::size_t i = start; i <= all.length; ++i) original[i - start] = all.text[i];
  }
};

// The text of a phrase in the chosen language (CP866, static storage).
// Chooses the language on first use (select_language(nullptr)).
[[nodiscard]] const char* translate(Phrase phrase);

// Chooses the language again from the environment, with the catalogs in
// `catalog_dir` (nullptr: beside the executable, else the install prefix).
// For the start of a run and for tests that change the environment.
void select_language(const char* catalog_dir);

// "..."_phrase: a Phrase for tables (constant).
template <PhraseText S>
constexpr Phrase operator""_phrase() {
  return {S.key, S.original};
}

// "..."_tr: the text translated now.
template <PhraseText S>
const char* operator""_tr() {
  return translate({S.key, S.original});
}

// The language whose help text the run shows: "ru" for the originals, or
// the code the catalog names for its translation ("en").
[[nodiscard]] const char* help_language();

}  // namespace zok
