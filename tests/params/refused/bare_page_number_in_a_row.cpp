// Refused at compile time: a command's row that names its page by number.
#include "params/commands.cpp"

constexpr CommandDescriptor kRow = Row(cmd::New, File, "&New").Pages(37);
