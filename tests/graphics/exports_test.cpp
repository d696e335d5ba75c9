/*
 * Loads the built shared library at run time and looks up each listed name in it. The lookup
 * matches exact symbol names, so a function that is renamed or loses its C linkage fails here even
 * though code linked against its header still builds.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// The names other modules look the library's functions up by.
constexpr const char* kExportedNames[] = {
    "kbxHeapCreate",
    "kbxHeapDestroy",
    "kbxHeapAllocate",
    "kbxHeapFree",
    "kbxHeapReallocate",
    "kbxHeapGetLength",
    "kbxHeapLock",
    "kbxHeapUnlock",
    "kbxHeapDump",
    "kbxGetGlobalHeap",
    "kbxFreeGlobalHeap",
    "kbxStackHeapCreate",
    "kbxStackHeapDestroy",
    "kbxStackHeapAllocate",
    "kbxStackHeapFree",
    "rtwInitializeLibrary",
    "rtwCloseLibrary",
    "rtwInitializeTask",
    "rtwCloseTask",
    "rtwEnableProcessorType",
    "rtwDisableProcessorType",
    "rtwGetEnabledProcessorType",
};

TEST(Exports, TheSharedLibraryOffersEveryEntryPointByName) {
    static_assert(std::size(kExportedNames) == 22);
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // with a message from dlerror.
    void* library = dlopen(ZEK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : kExportedNames) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    dlclose(library);
}

} // namespace
