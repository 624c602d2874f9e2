#pragma once
// One copy of the program per user per machine. Two copies of one user would each count
// the same minutes and write over each other's count (the later one sets it back), and
// each would bring up its own time-over screen.
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/desktop.h"

namespace nm::win32 {

// The user name as start-up reads it: the 8-bit name of the user-name call.
std::string program_user_name(SystemServices& system);

// The name of the mutex that marks a user's running copy: in the Global namespace, so
// that it spans all of that user's sessions. ASCII letters are lowered, as user names and
// the usage file's keys ignore their case.
std::string one_copy_mutex_name(std::string_view title, std::string_view user);

// Takes the user's mutex at start, before the usage file is read, and holds it until the
// process ends. A copy that finds the mutex already there ends at once.
class OneCopyPerUser {
  public:
    OneCopyPerUser(std::string_view title, std::string_view user);
    ~OneCopyPerUser();
    OneCopyPerUser(const OneCopyPerUser&) = delete;
    OneCopyPerUser& operator=(const OneCopyPerUser&) = delete;

    // True when another copy of the same user holds the mutex. When the mutex cannot be
    // made or opened for another reason, the copy runs: counting is what it is for.
    [[nodiscard]] bool another_copy_runs() const { return another_copy_runs_; }

  private:
    HANDLE mutex_ = nullptr;
    bool another_copy_runs_ = false;
};

}  // namespace nm::win32
