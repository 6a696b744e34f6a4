#pragma once
// A row's name as a template argument, for the compile-time checks over a table: a check
// that fails inside a template taking the row's name shows that name where the compiler
// says which instantiation failed ("with RowName<...auto...> row = RowName<7>{"Median"}"),
// beside the check's own message, so the build names the row to mend.
#include <cstddef>

template <std::size_t N>
struct RowName {
  char text[N]{};
  constexpr RowName(const char* name) {
    for (std::size_t i = 0; i + 1 < N; ++i) text[i] = name[i];
  }
};

// The bytes a name takes with its terminator: RowName<NameBytes(name)>(name).
constexpr std::size_t NameBytes(const char* name) {
  std::size_t n = 0;
  while (name[n] != '\0') ++n;
  return n + 1;
}
