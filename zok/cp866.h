// Code page 866 text from UTF-8 source literals, converted at compile time.
//
// Every Russian text of zok is written in the source as readable UTF-8 and
// turned into its code page 866 bytes by the literal operator _866, so the
// program itself only ever handles CP866 bytes:
//
//   const char* text = "Архив"_866;   // bytes 0x80 0xE0 0xE5 0xA8 0xA2
//
// Only ASCII and the Russian letters (with Ё/ё) are accepted; anything else
// fails to compile.
#pragma once
#include <cstddef>

namespace zok {

namespace cp866_detail {
void character_not_in_code_page();  // never defined: calling it in a
                                    // constant evaluation stops the build
}  // namespace cp866_detail

template <std::size_t N>
struct Cp866Text {
  char text[N] = {};
  std::size_t length = 0;

  // constexpr, not consteval: it runs only in constant evaluation all the
  // same (as a template argument, or inside a consteval constructor),
  // where clang 14 refuses a nested consteval call on a parameter.
  constexpr Cp866Text(const char (&utf8)[N]) {
    std::size_t out = 0;
    for (std::size_t i = 0; i + 1 < N;) {
      unsigned char c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) {
        text[out++] = static_cast<char>(c);
        i += 1;
        continue;
      }
      if ((c & 0xE0) != 0xC0 || i + 2 >= N) cp866_detail::character_not_in_code_page();
      unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      unsigned char b = 0;
      if (cp >= 0x410 && cp <= 0x43F) {
        b = static_cast<unsigned char>(0x80 + (cp - 0x410));
      } else if (cp >= 0x440 && cp <= 0x44F) {
        b = static_cast<unsigned char>(0xE0 + (cp - 0x440));
      } else if (cp == 0x401) {
        b = 0xF0;
      } else if (cp == 0x451) {
        b = 0xF1;
      } else {
        cp866_detail::character_not_in_code_page();
      }
      text[out++] = static_cast<char>(b);
      i += 2;
    }
    text[out] = 0;
    length = out;
  }
};

// "..."_866: pointer to the zero-ended CP866 bytes (static storage). The
// conversion is done at compile time all the same; the operator is not
// constexpr because clang 14 crashes when it tries to evaluate, as a
// constant, a variable's initializer that holds such a call.
template <Cp866Text S>
const char* operator""_866() {
  return S.text;
}

}  // namespace zok
