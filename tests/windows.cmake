# The Windows tree's tests: GoogleTest built from the sources the distribution ships, and one program of
# the core's tests that need no Linux-only fixture. make test runs it under wine (tools/wine-tests.sh);
# the FAT tests read the images the Linux tests made, from the folder RECOVERY_TEST_IMAGES names.
set(RECOVERY_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources for the Windows tests")
if(NOT EXISTS "${RECOVERY_GTEST_SOURCE_DIR}/CMakeLists.txt")
    message(STATUS "No GoogleTest sources in ${RECOVERY_GTEST_SOURCE_DIR}: the Windows tests are not built")
    return()
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${RECOVERY_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

# The support the chosen tests need (no child processes, no fake sysfs tree).
add_library(recovery_test_support STATIC
    support/TempDir.cpp support/TestMain.cpp support/ScriptedInteraction.cpp support/FaultyDevice.cpp
    support/ImageBuilder.cpp support/FatFixtures.cpp support/EmulatedScsi.cpp support/ExFATBuilder.cpp
    support/GPTBuilder.cpp support/NtfsRecords.cpp support/CdFixtures.cpp
    support/ItemTree.cpp)
target_link_libraries(recovery_test_support PUBLIC recovery_core gtest)
target_include_directories(recovery_test_support PUBLIC "${CMAKE_SOURCE_DIR}")
# The tests run under wine, where drive Z: is the build machine's root folder.
target_compile_definitions(recovery_test_support PUBLIC
    RECOVERY_TEST_PROGRAM_DIR="Z:${RECOVERY_PROGRAM_DIR}"
    RECOVERY_TEST_SOURCE_DIR="Z:${CMAKE_SOURCE_DIR}"
    RECOVERY_TEST_BUILD_DIR="Z:${CMAKE_BINARY_DIR}")

set(windows_tests
    startup/FormatTest.cpp startup/ProgressModelTest.cpp startup/CommandLineTest.cpp
    startup/NativeTextTest.cpp
    config/HashTableTest.cpp config/HashTable64Test.cpp config/WideMemIniFileTest.cpp
    config/TranslationTest.cpp config/ConfigFixtures.cpp config/RegistryBackendTest.cpp
    config/LanguageFilesTest.cpp
    diskio/ByteReaderTest.cpp diskio/SessionStreamTest.cpp diskio/DeviceTest.cpp diskio/DriveInfoTest.cpp
    diskio/IoctlScsiTest.cpp diskio/QuickScanTest.cpp diskio/FullScanTest.cpp diskio/CdTocTest.cpp
    config/OEMIniTest.cpp
    model/SaveFilesTest.cpp model/SaveDriverTest.cpp model/SessionFileTest.cpp model/DosTimeTest.cpp
    model/CustomDirectoryTest.cpp model/DriveListTest.cpp model/ImageProbeTest.cpp model/FindCriteriaTest.cpp
    model/ItemEditTest.cpp model/ItemPropertiesTest.cpp model/LostDriveSearchTest.cpp
    fat/FATDirectoryTest.cpp ntfs/NTFSAttrTest.cpp ntfs/EfsRawTest.cpp
    view/HyperParseTest.cpp view/HtmlTest.cpp view/RtfReaderTest.cpp view/ViewPlanTest.cpp view/OpenRuleTest.cpp
    view/ViewTextTest.cpp view/SvgCheckTest.cpp
    model/WizardFlowTest.cpp model/WelcomeTasksTest.cpp)
add_executable(test_windows ${windows_tests})
target_link_libraries(test_windows PRIVATE recovery_test_support recovery_warnings)
set_target_properties(test_windows PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
