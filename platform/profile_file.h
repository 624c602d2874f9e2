#pragma once
// The profile-file service on disk (POSIX). Reads see either the old or the new file;
// every write is a locked read-modify-write of the whole file, written to a temporary
// file in the same directory, synced and renamed over the old one, so a crash leaves
// the old or the new file and two processes writing at once lose nothing. A write that
// would leave the content as it is does not touch the file. A link planted in place of
// the file is never followed: a read then gives the default and a write fails. A write
// waits a few seconds at most for another process's write. A failed write changes
// nothing and is reported only by the return value, which the program ignores.
#include <cstddef>
#include <string>
#include <string_view>

namespace nm::profile {

std::string read_file_value(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view default_text, std::size_t size);

bool write_file_value(const std::string& path, std::string_view section, std::string_view key,
                      std::string_view value);

}  // namespace nm::profile
