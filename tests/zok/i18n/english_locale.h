// Whether this machine has the English locale the language tests use.
#pragma once
#include <clocale>
#include <string>

inline bool english_locale_exists() {
  const char* was = std::setlocale(LC_MESSAGES, nullptr);
  std::string saved = was != nullptr ? was : "C";
  bool exists = std::setlocale(LC_MESSAGES, "en_US.UTF-8") != nullptr;
  std::setlocale(LC_MESSAGES, saved.c_str());
  return exists;
}
