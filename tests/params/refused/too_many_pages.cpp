// Refused at compile time: a command's row that names more pages than a row holds.
#include "params/commands.cpp"

constexpr CommandDescriptor kRow =
    Row(cmd::New, File, "&New")
        .Pages(page::kLanczos, page::kLanczos, page::kLanczos, page::kLanczos, page::kLanczos);
