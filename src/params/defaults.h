#pragma once
// The defaults of the settings record's descriptions (blocks.h): what a row's default may
// be, and how each kind is stored. Used by the defaults routines alone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace settings_defaults {

inline void SetText(char* text, size_t size, const char* value) {
  std::memset(text, 0, size);
  std::strncpy(text, value, size - 1);
}

struct Keep {};
constexpr Keep kKeep;
template <class V>
struct FillAll {
  V value;
};
template <class V>
FillAll<V> Fill(V value) {
  return {value};
}
// The first count elements; the rest keep what they held.
template <class V>
struct FillFront {
  int count;
  V value;
};
template <class V>
FillFront<V> FillFirst(int count, V value) {
  return {count, value};
}
struct Colour {
  uint8_t red, green, blue;
};
constexpr Colour Rgb(uint8_t red, uint8_t green, uint8_t blue) { return {red, green, blue}; }

template <class Block, class M, class V>
requires std::is_assignable_v<M&, const V&>
void SetDefault(Block&, M& member, const V& value) { member = value; }
template <class Block, class M>
void SetDefault(Block&, M&, Keep) {}
template <class Block, class T, size_t N, class V>
void SetDefault(Block&, T (&member)[N], FillAll<V> fill) {
  for (T& v : member) v = fill.value;
}
template <class Block, class T, size_t N, class V>
void SetDefault(Block&, T (&member)[N], FillFront<V> fill) {
  for (int i = 0; i < fill.count; ++i) member[i] = fill.value;
}
template <class Block, size_t N>
void SetDefault(Block&, char (&member)[N], const char* text) {
  SetText(member, N, text);
}
template <class Block>
void SetDefault(Block&, uint8_t (&member)[3], Colour colour) {
  member[0] = colour.red;
  member[1] = colour.green;
  member[2] = colour.blue;
}
// The text and its terminator written into each text of an array; the bytes after them
// keep what they held.
struct EachTextOf {
  const char* text;
};
inline EachTextOf EachText(const char* text) { return {text}; }
template <class Block, size_t N, size_t Size>
void SetDefault(Block&, char (&member)[N][Size], EachTextOf each) {
  const size_t bytes = std::strlen(each.text) + 1;
  for (char* text : member) std::memcpy(text, each.text, bytes < Size ? bytes : Size);
}
// A default worked out from members set before it.
template <class Block, class M>
void SetDefault(Block& block, M&, void (*derive)(Block&)) {
  derive(block);
}

}  // namespace settings_defaults

// A row's default stored into its member of the object whose routine this is.
#define ZEP_SET_DEFAULT(B, type, member, offset, value, ...) \
  settings_defaults::SetDefault(*this, member, value);
