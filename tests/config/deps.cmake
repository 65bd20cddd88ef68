# The configuration tests read what the build staged (the enciphered configuration, the language
# files), run the enciphering tool, load the real plug-in, and load small test plug-ins built here
# from one source: too old, three-part version, an export missing, Init refusing, a version no number.
add_dependencies(${target} brandset recovery_data oemcrypt)
set(test_plugin_dir "${CMAKE_BINARY_DIR}/tests/plugins")
foreach(plugin IN ITEMS "old|TEST_VERSION=\"2.0.0.9\"" "three|TEST_VERSION=\"2.0.1\""
                        "noversion|TEST_VERSION=\"2.1.0.0\";TEST_NO_VERSION_EXPORT"
                        "nolib|TEST_VERSION=\"2.1.0.0\";TEST_NO_GETOEMLIB"
                        "refuse|TEST_VERSION=\"2.1.0.0\";TEST_INIT_RESULT=-1"
                        "badversion|TEST_VERSION=\"2.x.0.0\"" "current|TEST_VERSION=\"10.0.0.0\"")
    string(REPLACE "|" ";" parts "${plugin}")
    list(POP_FRONT parts name)
    add_library(testbrandset_${name} MODULE "${CMAKE_CURRENT_SOURCE_DIR}/config/plugins/TestBrandset.cpp")
    set_target_properties(testbrandset_${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY "${test_plugin_dir}"
                                                           CXX_VISIBILITY_PRESET hidden)
    target_include_directories(testbrandset_${name} PRIVATE "${CMAKE_SOURCE_DIR}")
    target_compile_definitions(testbrandset_${name} PRIVATE ${parts})
    target_link_libraries(testbrandset_${name} PRIVATE recovery_warnings)
    add_dependencies(${target} testbrandset_${name})
endforeach()
target_compile_definitions(${target} PRIVATE RECOVERY_TEST_PLUGIN_DIR="${test_plugin_dir}"
                                             RECOVERY_PLUGIN_SUFFIX="${CMAKE_SHARED_MODULE_SUFFIX}")
