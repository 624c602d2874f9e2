#include "platform/win32/one_copy.h"

#include <sddl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace nm::win32 {

namespace {

struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// "D:P(A;;GA;;;<the user's SID>)(A;;GA;;;SY)": the user and the system alone, whatever
// the token's default says. An elevated copy's default would grant the Administrators
// group only, and the same user's copy without elevation could then not open the mutex
// and would count beside it. Empty when the token cannot be read.
std::string user_only_sddl() {
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return {};
    const std::unique_ptr<void, HandleCloser> token(raw_token);
    DWORD size = 0;
    GetTokenInformation(raw_token, TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(raw_token, TokenUser, buffer.data(), size, &size)) return {};
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    char* raw_sid = nullptr;
    if (!ConvertSidToStringSidA(user->User.Sid, &raw_sid)) return {};
    const std::unique_ptr<char, LocalFreeDeleter> sid(raw_sid);
    return std::string("D:P(A;;GA;;;") + sid.get() + ")(A;;GA;;;SY)";
}

}  // namespace

std::string program_user_name(SystemServices& system) {
    std::array<char, 255> buffer;
    buffer.fill(' ');
    std::uint32_t length = buffer.size();
    system.user_name(buffer.data(), length);
    if (length == 0) return {};
    return std::string(buffer.data(), std::min<std::size_t>(length - 1, buffer.size()));
}

std::string one_copy_mutex_name(std::string_view title, std::string_view user) {
    std::string name = "Global\\" + std::string(title) + " one copy of ";
    for (const char c : user) {
        // A backslash would name a further namespace; Windows user names hold none.
        name += c == '\\' ? '/' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return name;
}

OneCopyPerUser::OneCopyPerUser(std::string_view title, std::string_view user) {
    const std::string name = one_copy_mutex_name(title, user);
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
    const std::string sddl = user_only_sddl();
    if (!sddl.empty()) {
        ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                             &raw_descriptor, nullptr);
    }
    const std::unique_ptr<void, LocalFreeDeleter> descriptor(raw_descriptor);
    attributes.lpSecurityDescriptor = raw_descriptor;
    // Not owned: the mutex only marks that a copy runs, and it goes when the process ends
    // however it ends.
    mutex_ = CreateMutexA(raw_descriptor != nullptr ? &attributes : nullptr, FALSE, name.c_str());
    const DWORD error = GetLastError();
    if (mutex_ != nullptr && error == ERROR_ALREADY_EXISTS) {
        another_copy_runs_ = true;
    }
    // Anything else, above all access denied (another account made a mutex of this name),
    // leaves no handle or a fresh one, and the copy runs. Another account logged on at the
    // same time could still make the name first and let everyone open it: this user's
    // copies would then end at start until it lets go.
}

OneCopyPerUser::~OneCopyPerUser() {
    if (mutex_ != nullptr) CloseHandle(mutex_);
}

}  // namespace nm::win32
