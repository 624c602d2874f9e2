// The parents' tool's Linux services on folders of the test's own: the accounts, their
// language settings and the usage file all lie in a temporary folder, and the checks of
// who may store into the file run against accounts that exist only there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/qt/linux_admin_services.h"

namespace nm::qt {
namespace {

namespace fs = std::filesystem;

// The real services, seen by an en_US parent on 5 December 2026.
class ParentOnTheFifth : public LinuxAdminServices {
  public:
    using LinuxAdminServices::LinuxAdminServices;
    // Today is pinned so that whether a stored day counts as today does not depend on the clock of
    // the machine running the test.
    DateValue today() override { return DateValue::from_ymd(2026, 12, 5); }
    // The parent's format reads days month-first, which is what makes a child's day-first entry
    // read wrongly if the child's own locale were ignored.
    LocaleFormat locale() override { return LocaleFormat::us(); }
};

// Each test gets a private tree with an accounts folder, two home folders, a usage folder and a
// passwd-style file; the services look up accounts and language files only there.
class LinuxAdminServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep parallel runs and different tests out of each
        // other's folders.
        root_ = fs::temp_directory_path() /
                ("nm admin services " + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier, aborted run of the same test left behind.
        fs::remove_all(root_);
        for (const char* dir : {"accounts", "home/kind/.config", "home/lisa/.config", "usage"}) {
            fs::create_directories(root_ / dir);
        }
        // Two accounts, uids 4242 and 4243, whose home fields point into the tree; a child's
        // locale.conf is therefore looked for under root_/home/<name>/.config.
        write("passwd", "kind:x:4242:4242::" + (root_ / "home/kind").string() +
                            ":/bin/sh\nlisa:x:4243:4243::" + (root_ / "home/lisa").string() +
                            ":/bin/sh\n");
        // Account settings come from the accounts folder, and the system default from a single
        // file that each test writes only when it needs one.
        places_.language = {(root_ / "accounts").string(), {(root_ / "default-locale").string()}};
        places_.accounts_file = (root_ / "passwd").string();
        // Only the path is set here; each test writes the usage file itself.
        ini_ = (root_ / "usage" / "Nubrix.ini").string();
        // As the package makes it: every user may write.
        fs::permissions(root_ / "usage", fs::perms(0777));
    }
    void TearDown() override {
        // Gives the owner full rights on the usage folder again, whatever mode the test left it
        // in, before the tree is removed.
        fs::permissions(root_ / "usage", fs::perms::owner_all);
        fs::remove_all(root_);
    }
    // The mode is set explicitly so that other accounts may read the file whatever the umask is;
    // the storage checks depend on that.
    void write(const fs::path& relative, const std::string& text) {
        std::ofstream(root_ / relative, std::ios::binary) << text;
        fs::permissions(root_ / relative, fs::perms(0644));
    }
    // Runs the status command, since no command word is given, on the temporary usage file with
    // English messages; stdout and stderr share one stream so that a failure shows both, and the
    // exit code is kept in exit_.
    std::string status(admin::Services& services) {
        std::istringstream in;
        std::ostringstream out;
        exit_ = admin::run({"--file", ini_}, services, admin::Language::English, in, out, out);
        return out.str();
    }
    fs::path root_;
    AdminPlaces places_;
    std::string ini_;
    // Stays -1 until status() has run.
    int exit_ = -1;
};

// kind's language comes from its account file, lisa's from her own locale.conf and tom's, who has
// no account, from the system default, so each row reads its day in a different order.
TEST_F(LinuxAdminServicesTest, EachChildsDayIsReadInTheChildsOwnLocale) {
    write("accounts/kind", "[User]\nLanguage=de_DE.UTF-8\n");
    write("home/lisa/.config/locale.conf", "LANG=en_US.UTF-8\n");
    write("default-locale", "LANG=de_DE.UTF-8\n");
    write("usage/Nubrix.ini",
          "[Nu-Morvane]\nkind Dauer=20\nkind Datum=05.12.2026\nkind genehmigt=60\n"
          "lisa Dauer=7\nlisa Datum=12/05/2026\ntom Dauer=3\ntom Datum=05.12.2026\n");
    ParentOnTheFifth services(places_);
    const auto kind = services.user_locale("kind");
    // Without the German locale installed on the machine, format is empty and the rest of the test
    // would say nothing useful.
    ASSERT_TRUE(kind && kind->format) << "de_DE.UTF-8 must be installed (scripts/install-deps.sh)";
    EXPECT_EQ(kind->name, "de_DE.UTF-8");
    EXPECT_EQ(fs::path(kind->source), root_ / "accounts/kind");
    EXPECT_EQ(kind->format->date_order, DateOrder::DMY);

    const std::string out = status(services);
    EXPECT_EQ(exit_, 0) << out;
    // In the parent's own order 05.12.2026 would be 12 May, and every count today 0.
    EXPECT_NE(out.find("kind     20       60    40  05.12.2026"), std::string::npos) << out;
    // lisa's month-first day matches today in her US order, so 7 counted, 30 is the default
    // allowance marked with *, and 30 - 7 leaves 23.
    EXPECT_NE(out.find("lisa      7      30*    23  12/05/2026"), std::string::npos) << out;
    // No account here: the system default applies.
    EXPECT_NE(out.find("tom       3      30*    27  05.12.2026"), std::string::npos) << out;
    // Every child's language resolved, so no note about an unknown setting appears.
    EXPECT_EQ(out.find("not known"), std::string::npos) << out;
}

// kind names a locale that is not installed and lisa has no account, locale.conf or system
// default, so both fall back to the parent's month-first order.
TEST_F(LinuxAdminServicesTest, AnUnknownOrMissingLocaleFallsBackToTheParentsAndSaysSo) {
    write("accounts/kind", "[User]\nLanguage=xx_YY.UTF-8\n");
    write("usage/Nubrix.ini",
          "[Nu-Morvane]\nkind Dauer=20\nkind Datum=12/05/2026\n"
          "lisa Dauer=4\nlisa Datum=12/05/2026\n");
    ParentOnTheFifth services(places_);
    const std::string out = status(services);
    // Read month-first, kind's day is today, so the 20 minutes count against the default 30,
    // leaving 10.
    EXPECT_NE(out.find("kind     20      30*    10  12/05/2026"), std::string::npos) << out;
    EXPECT_NE(out.find("The language setting of lisa is not known here"), std::string::npos) << out;
    EXPECT_NE(out.find("The language setting of kind (xx_YY.UTF-8 etc.) is not installed"),
              std::string::npos)
        << out;
}

// nobody-here is in the usage file but not in the passwd file.
TEST_F(LinuxAdminServicesTest, RightsThatKeepAChildsProgramFromStoringAreFound) {
    write("usage/Nubrix.ini", "[Nu-Morvane]\nkind Dauer=1\nlisa Dauer=2\nnobody-here Dauer=3\n");
    LinuxAdminServices services(places_);
    const std::vector<std::string> users = {"kind", "lisa", "nobody-here"};
    using admin::StorageProblem;

    // With 0755 the folder is writable only by the test's own user, so both children are named and
    // nobody-here, having no account, is not.
    fs::permissions(root_ / "usage", fs::perms(0755));
    auto problems = services.storage_problems(ini_, users);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, StorageProblem::FolderNotWritable);
    // The users are listed in the order the caller passed them.
    EXPECT_EQ(problems[0].users, (std::vector<std::string>{"kind", "lisa"}));

    fs::permissions(root_ / "usage", fs::perms(0777));
    // 0600 keeps the file from being read by the children, which is reported for the file itself
    // rather than the folder.
    fs::permissions(ini_, fs::perms(0600));
    problems = services.storage_problems(ini_, users);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, StorageProblem::FileNotReadable);
    EXPECT_EQ(problems[0].place, ini_);

    fs::permissions(ini_, fs::perms(0644));
    // Folder 0777 and file 0644 together leave nothing to report.
    EXPECT_TRUE(services.storage_problems(ini_, users).empty());

    // With the sticky bit only the file's owner (or the folder's) may replace it.
    fs::permissions(root_ / "usage", fs::perms(01777));
    // The file belongs to the test's user, so under the sticky bit the children may write into it
    // but cannot replace it.
    problems = services.storage_problems(ini_, users);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, StorageProblem::StickyFolder);
}

}  // namespace
}  // namespace nm::qt
