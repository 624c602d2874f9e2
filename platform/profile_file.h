#pragma once
// The profile-file service on disk (POSIX).
//
// Reads see either the old or the new file, and a read that sees the file change while
// it reads reads again. Every write is a read-modify-write of the whole file: written to
// a temporary file in the same directory, synced, and swapped in for the file it was
// made from only if that file is still there unchanged. If anyone changed or replaced
// the file in between (another copy of the program, or an editor saving in place or by
// renaming), their file is put back and the write starts again from it, a few times
// at most. So a crash leaves the old or the new file, and nobody's change is written
// over with an older content. Writers of this service also take a lock on
// <file>.lock; a write waits a quarter of a second at most for it and then goes on
// without it (the swap check keeps it safe; the lock only spares retries), so a held
// lock can neither stall the program nor stop its writes. A write that would leave the
// content as it is does not touch the file. A link planted in place of the file is
// never followed: a read then gives the default and a write fails. A failed write
// changes nothing and is reported only by the return value, which the program ignores.
// Temporary files carry the writer's process id; a write removes the ones of its own
// user whose process is gone (left by a killed write).
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nm::profile {

std::string read_file_value(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view default_text, std::size_t size);

bool write_file_value(const std::string& path, std::string_view section, std::string_view key,
                      std::string_view value);

struct Edit {
    std::string section;
    std::string key;
    std::string value;
};

// Applies the edits in order and puts the result on disk in one replacement: after a
// crash the file holds all of them or none. False if any edit could not be written.
bool write_file_values(const std::string& path, const std::vector<Edit>& edits);

// The profile service as the program uses it: a write is held back until the next
// write of the same file, and the two reach the disk together in one replacement (the
// minute tick's count and day: a kill between them leaves both old or both new). A
// held write is also written before any read, when a write of another file comes, on
// commit() and at destruction. When a write is held, request_commit is called, so the
// owner can call commit() once the current event is over.
class HeldWrites {
  public:
    explicit HeldWrites(std::function<void()> request_commit)
        : request_commit_(std::move(request_commit)) {}
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;
    ~HeldWrites() { commit(); }

    std::string read(const std::string& path, std::string_view section, std::string_view key,
                     std::string_view default_text, std::size_t size);
    void write(const std::string& path, std::string_view section, std::string_view key,
               std::string_view value);
    void commit();

  private:
    struct Held {
        std::string path;
        std::vector<Edit> edits;
    };
    std::function<void()> request_commit_;
    std::optional<Held> held_;
};

}  // namespace nm::profile
