#include "system/win/library_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "system/win/win_env.h"
#include "tests/support/temp_dir.h"

namespace diduriza::win {
namespace {

using diduriza::testing::BinDir;

using AnswerFunction = int (*)();

TEST(LibraryLoaderTest, LinuxModuleNames) {
    struct Case {
        const char* windows;
        const char* linux_name;
    };
    // Only the file name is put in lower case and given its "lib" and ".so"; the folder keeps its
    // case, because Linux paths depend on it. Only the DLL ending is removed, so the inner dot of
    // "a.b.DLL" stays.
    const Case cases[] = {
        {"TUTIL32.DLL", "libtutil32.so"},
        {"tutil32.dll", "libtutil32.so"},
        {"Plain", "libplain.so"},
        {"a.b.DLL", "liba.b.so"},
        {"/opt/Mods/TESTMOD.DLL", "/opt/Mods/libtestmod.so"},
    };
    for (const Case& c : cases) EXPECT_EQ(LinuxModuleName(c.windows), c.linux_name);
}

// The test build puts libtestmod.so beside the test program.
TEST(LibraryLoaderTest, WindowsNameLoadsTheModuleBesideTheProgram) {
    const HMODULE module = LoadLibrary("TESTMOD.DLL");
    // By the old Windows convention, values up to 32 are error codes and not handles.
    ASSERT_GT(module, 32) << LastLoadError();
    auto answer =
        reinterpret_cast<AnswerFunction>(GetProcAddress(module, "DidurizaTestModuleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(module, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    // A second load gives the same handle; each load is dropped on its own.
    EXPECT_EQ(LoadLibrary("testmod.dll"), module);
    EXPECT_EQ(LoadLibrary(BinDir() + "/libtestmod.so"), module);
    // Three loads came before, so two frees leave the module usable and the third makes the handle
    // invalid.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_NE(GetProcAddress(module, "DidurizaTestModuleAnswer"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetProcAddress(module, "DidurizaTestModuleAnswer"), nullptr);
}

TEST(LibraryLoaderTest, ModuleFolderTakesThePlaceOfTheProgramsFolder) {
    diduriza::testing::TempDir empty;
    SetModuleFolder(empty.path());
    // The temporary folder holds no module, so the load fails even though one lies beside the
    // program.
    EXPECT_EQ(LoadLibrary("TESTMOD.DLL"), 0);
    SetModuleFolder("");
    const HMODULE module = LoadLibrary("TESTMOD.DLL");
    EXPECT_GT(module, 32) << LastLoadError();
    EXPECT_TRUE(FreeLibrary(module));
}

// A module of the library's name in the current directory is never loaded
// unless that directory is the program's (or the one set): the loader's path,
// where an empty entry stands for the current directory, is not searched.
TEST(LibraryLoaderTest, TheCurrentDirectoryIsNotSearched) {
    diduriza::testing::TempDir current, empty;
    for (const char* name : {"TESTMOD.DLL", "libtestmod.so"}) {
        std::filesystem::copy_file(BinDir() + "/libtestmod.so", current.file(name));
    }
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(current.path());
    SetModuleFolder(empty.path());
    EXPECT_EQ(LoadLibrary("TESTMOD.DLL"), 0);
    EXPECT_EQ(LoadLibrary("libtestmod.so"), 0);
    // Named as the current directory's, it is that folder's module.
    SetModuleFolder(current.path());
    const HMODULE module = LoadLibrary("TESTMOD.DLL");
    EXPECT_GT(module, 32) << LastLoadError();
    EXPECT_TRUE(FreeLibrary(module));
    SetModuleFolder("");
    std::filesystem::current_path(previous);
}

TEST(LibraryLoaderTest, MissingModuleGivesZero) {
    for (const char* name : {"NOSUCHMODULE.DLL", "", "/nowhere/TESTMOD.DLL"}) {
        // Cleared so that an error left by an earlier round cannot pass for this one's.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(LoadLibrary(name), 0) << name;
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << name;
        EXPECT_FALSE(LastLoadError().empty());
    }
    EXPECT_EQ(GetProcAddress(0, "DidurizaTestModuleAnswer"), nullptr);
}

}  // namespace
}  // namespace diduriza::win
