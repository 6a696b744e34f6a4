#pragma once
// How the parameter blocks of the settings record are described: each block has its own
// header in params/blocks/, and params/blocks.h gathers them. The record is written to
// "zep.ini" and into program steps byte for byte, so every block is a file format: each
// member sits at a fixed offset (checked in its header), little-endian, and every byte of
// a block is a member (padding included), so that a record built from zeroed memory has no
// undefined bytes.
//
// Each block is described once, as a list of rows
//   X(B, type, member, offset, default, accepted values, role, label)
// from which come the members themselves, the checks of their offsets, the block's
// defaults routine (blocks.cpp), the member table that the properties pages and the
// readers of "zep.ini" and program files use (fields.cpp) and the labels of the pages'
// rows. The offset is the record offset, or the offset within the block for the blocks
// whose layout is given that way. The default is a value, kKeep for bytes that keep what
// they held (padding, a few tails of arrays), or one of the fills of defaults.h. The
// accepted values are those of fields.h (the choice lists and rules are fields.cpp's), or
// IsFlag() for a byte that is a flag and kUnlisted for padding and unused words, which are
// not in the member table. The role (fields.h: Role) says what the value does to the commands
// that read it: kWork for a count, size, radius or window whose value the work grows with,
// kWorkDown for a step whose smaller values make more work, kMode for a choice, flag or short
// range that chooses a command's method or mode, kPlain for anything else; the cancel tests
// and the poll-gap script take these, and a row without one does not compile. An array's
// label names its element by "%d", counted from 1.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

static_assert(std::endian::native == std::endian::little,
              "the settings record is stored as the little-endian memory image");

// Checks a member's offset: a block member against its record offset, or against its
// offset within the block for the blocks whose layout is given that way.
#define ZEP_RECORD_AT(Block, member, offset) \
  static_assert(Block::kOffset + offsetof(Block, member) == (offset), #member)
#define ZEP_BLOCK_AT(Block, member, offset) \
  static_assert(offsetof(Block, member) == (offset), #member)

// A member's offset within its block, looked up by the member (MemberOffset<&Block::member>
// ::value): code that names one member by its bytes (a program step that keeps one
// setting) takes them from here rather than from an offset worked out by hand. Only a row
// of the member table defines its member's: a pad, an unused word or a member no row
// names has none, and naming it does not compile.
template <auto Member>
struct MemberOffset;
#define ZEP_MEMBER_OFFSET(Block, member)                       \
  template <>                                                  \
  struct MemberOffset<&Block::member> {                        \
    static constexpr uint32_t value = offsetof(Block, member); \
  };

// Whether a row's accepted values put it in the member table: 1 unless they are kUnlisted.
// The rule's first token is pasted onto a probe that only kUnlisted turns into two
// arguments, so any other rule, with or without arguments of its own, reads as listed.
#define ZEP_UNLISTED_PROBE_kUnlisted ~, 0
#define ZEP_SECOND_ARGUMENT(a, b, ...) b
#define ZEP_SECOND_OF(...) ZEP_SECOND_ARGUMENT(__VA_ARGS__)
#define ZEP_LISTED(rule) ZEP_SECOND_OF(ZEP_UNLISTED_PROBE_##rule, 1, ~)
#define ZEP_JOIN(a, b) ZEP_JOIN_(a, b)
#define ZEP_JOIN_(a, b) a##b
#define ZEP_MEMBER_OFFSET_IF_0(Block, member)
#define ZEP_MEMBER_OFFSET_IF_1(Block, member) ZEP_MEMBER_OFFSET(Block, member)

// What a block's rows expand to: the member (an array type needs type_identity to be
// declared from its name), the check of its offset and, for a listed row, its offset by
// the member.
#define ZEP_DECLARE_MEMBER(B, type, member, ...) std::type_identity_t<type> member;
#define ZEP_RECORD_OFFSET(B, type, member, offset, value, rule, ...) \
  ZEP_RECORD_AT(B, member, offset);                                  \
  ZEP_JOIN(ZEP_MEMBER_OFFSET_IF_, ZEP_LISTED(rule))(B, member)
#define ZEP_BLOCK_OFFSET(B, type, member, offset, value, rule, ...) \
  ZEP_BLOCK_AT(B, member, offset);                                  \
  ZEP_JOIN(ZEP_MEMBER_OFFSET_IF_, ZEP_LISTED(rule))(B, member)

struct Settings;
// The process's live record (settings.h), and one block of it. Code that reads only its
// own block includes that block's header and uses LiveBlock, not the whole record, so that
// the rows of the other blocks do not rebuild it.
Settings& LiveSettings();
template <class Block>
Block& LiveBlock();
// One block of the default record (DefaultSettings()), for such code.
template <class Block>
const Block& DefaultBlock();
// One block of a given record (a copy, a dialog's target).
template <class Block>
Block& BlockOf(Settings& record);
template <class Block>
const Block& BlockOf(const Settings& record);
// LiveSettings().SetDefaults(), for such code.
void SetLiveDefaults();
// Whether conditional operations (F12) are on in the live record.
bool LiveConditional();
